// The REST API of the simulated service, below "/v2": routing of a request to
// the store, the token check, search and filters, and the answers' bodies.
// Independent of the HTTP server so that every answer is one function call.
#ifndef SIM_API_H_
#define SIM_API_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/store.h"

namespace sim {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct ApiRequest {
  std::string_view method;
  std::string_view path;  // below "/v2", without the query
  const QueryParams* params = nullptr;
  std::string_view body;
};

struct ApiReply {
  int status = 200;
  std::string body;
};

// The parameters of a query in form encoding ("+" is a blank), in their order.
QueryParams parseQuery(std::string_view query);

// The number at the end of an object path ("/12" -> 12): "/" and 1 to 19
// decimal digits.
std::optional<uint64_t> objectNumber(std::string_view rest);

// {"code":status,"message":message}: the body of every refusal.
std::string errorBody(int status, std::string_view message);

// True when the record matches the "search" text (a case-insensitive part of
// its display name, title or name) and every other parameter, taken as a
// filter on the top-level member of that name ("f_" in front is allowed).
bool matchesQuery(const nlohmann::json& record, const QueryParams& params);

class Api {
 public:
  // tokens empty accepts every non-empty token.
  Api(Store& store, std::vector<std::string> tokens);

  bool tokenAccepted(std::string_view token) const;
  ApiReply serve(const ApiRequest& request) const;

 private:
  ApiReply serveKind(const Kind& kind, std::string_view rest, const ApiRequest& request) const;
  ApiReply serveSingle(const nlohmann::json& record, const Canonical& canonical,
                       std::string_view name, std::string_view rest,
                       const ApiRequest& request) const;

  // The stored cluster (or list of clusters) with the members that the
  // "extra" parameters ask for.
  ApiReply withClusterExtras(const Kind& kind, const std::string& stored,
                             const QueryParams& params) const;

  Store& store_;
  std::vector<std::string> tokens_;
  Canonical account_;
};

}  // namespace sim

#endif  // SIM_API_H_
