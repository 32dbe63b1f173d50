// JSON-RPC 2.0 dispatch of the plug-in protocol: one request line in, one
// answer line out. The methods and their params are described in
// docs/protocol.md.
#ifndef SDK_PROTOCOL_RPC_H_
#define SDK_PROTOCOL_RPC_H_

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sdk/lifecycle.h"
#include "sdk/protocol_json.h"
#include "sdk/schema.h"

namespace sdk {

inline constexpr int kProtocolVersion = 1;

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct RpcError {
  int code = kInternalError;
  std::string message;  // the standard short text of the code
  std::string detail;   // what exactly was wrong; never quotes the payload
};

class ProtocolHandler {
 public:
  // The JSON text of a result: answers carry whole states, which are
  // written straight to text rather than built into a document first.
  using Answer = std::expected<std::string, RpcError>;

  // definition_check is what checking the definition found; an error is reported
  // with every schema so that the host shows it.
  ProtocolHandler(std::shared_ptr<const Provider> definition, base::Status definition_check);

  // The answer to one request line, without its newline; empty for a
  // notification (a request without "id"), which gets no answer. Never throws.
  std::string handle(std::string_view line);

  // The error answer to a line that was over the size cap: the id is taken
  // from the part that was kept when it can be found there.
  std::string tooLong(std::string_view prefix, size_t length, size_t cap) const;

 private:
  Answer dispatch(const std::string& method, const Json& params);

  // One per method; params is the request's params object.
  Answer getSchema(const Json& params);
  Answer validateProviderConfig(const Json& params);
  Answer configureProvider(const Json& params);
  Answer validateResourceConfig(const Json& params);
  Answer validateDataSourceConfig(const Json& params);
  Answer planResourceChange(const Json& params);
  Answer applyResourceChange(const Json& params);
  Answer readResource(const Json& params);
  Answer importResourceState(const Json& params);
  Answer readDataSource(const Json& params);

  ProviderInstance instance_;
  base::Status definition_check_;
  std::once_flag schema_once_;
  std::string schema_;  // the GetSchema result, built once on first request
};

// The "id" member of a request, read from the start of its text without
// parsing the whole; null when it is not there.
Json requestIdFromPrefix(std::string_view prefix);

}  // namespace sdk

#endif  // SDK_PROTOCOL_RPC_H_
