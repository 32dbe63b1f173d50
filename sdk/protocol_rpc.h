// JSON-RPC 2.0 dispatch of the plug-in protocol: one request line in, one
// answer line out. The methods and their params are described in
// docs/protocol.md.
#ifndef SDK_PROTOCOL_RPC_H_
#define SDK_PROTOCOL_RPC_H_

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sdk/lifecycle.h"
#include "sdk/protocol_json.h"
#include "sdk/protocol_request.h"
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

  // Writes one message line (without its newline) to the host while a
  // request is under way; called on the request's threads.
  using Notify = std::function<void(std::string line)>;

  // The answer to one request line, without its newline; empty for a
  // notification (a request without "id"), which gets no answer. Never throws.
  // Once the host has asked for them (GetSchema with "progress": true), the
  // progress of a request under way goes to notify as "Progress"
  // notifications carrying its id.
  std::string handle(std::string_view line, const Notify& notify = {});

  // The error answer to a line that was over the size cap: the id is taken
  // from the part that was kept when it can be found there.
  std::string tooLong(std::string_view prefix, size_t length, size_t cap) const;

 private:
  Answer dispatch(const std::string& method, const Json& params, const ProgressFunc& progress);

  // The answer to a request read in one pass, written after out, or nullopt
  // when a member of it is not in the plain form (an unknown type among
  // them) and the document path decodes it; nothing has been done then.
  std::optional<Answer> dispatchLine(RequestLine& request, const ProgressFunc& progress,
                                     std::string out);

  // The progress function of a request with this id (kept by reference).
  ProgressFunc progressFor(const Json& id, const Notify& notify) const;

  // One per method; params is the request's params object, progress where
  // the request's progress goes.
  Answer getSchema(const Json& params, const ProgressFunc& progress);
  Answer validateProviderConfig(const Json& params, const ProgressFunc& progress);
  Answer configureProvider(const Json& params, const ProgressFunc& progress);
  Answer validateResourceConfig(const Json& params, const ProgressFunc& progress);
  Answer validateDataSourceConfig(const Json& params, const ProgressFunc& progress);
  Answer planResourceChange(const Json& params, const ProgressFunc& progress);
  Answer applyResourceChange(const Json& params, const ProgressFunc& progress);
  Answer readResource(const Json& params, const ProgressFunc& progress);
  Answer importResourceState(const Json& params, const ProgressFunc& progress);
  Answer lookUpResource(const Json& params, const ProgressFunc& progress);
  Answer readDataSource(const Json& params, const ProgressFunc& progress);

  // What the methods do once their params are decoded, whichever way; the
  // result is written after out (the answer's head, or nothing).
  Answer validateResource(std::string_view type, const Value::Map& config, std::string out);
  Answer plan(const Schema& schema, std::string_view type, const std::optional<State>& prior,
              const std::optional<Value::Map>& config, std::string out);
  Answer apply(const Schema& schema, std::string_view type, const std::optional<State>& prior,
               const std::optional<State>& planned, const std::optional<Value::Map>& config,
               const ProgressFunc& progress, std::string out);
  Answer read(const Schema& schema, std::string_view type, const State& state,
              const ProgressFunc& progress, std::string out);
  Answer readSource(const Schema& schema, std::string_view type, const Value::Map& config,
                    const ProgressFunc& progress, std::string out);

  ProviderInstance instance_;
  base::Status definition_check_;
  std::once_flag schema_once_;
  std::string schema_;                         // the GetSchema result, built once on first request
  std::atomic<bool> progress_wanted_ = false;  // the host takes Progress notifications
};

// The "Progress" notification of the request with this id.
std::string progressNotification(const Json& id, std::string_view message);

// The "id" member of a request, read from the start of its text without
// parsing the whole; null when it is not there.
Json requestIdFromPrefix(std::string_view prefix);

}  // namespace sdk

#endif  // SDK_PROTOCOL_RPC_H_
