/*
 * Answers the test control requests by acting directly on the store, journal and fault rules
 * passed in AdminState. The client's address is checked before the path is looked at, then a chain
 * of path branches picks the action. Refusals carry the same JSON error body as the API's own.
 */
#include "sim/admin.h"

#include "base/format.h"
#include "sim/api.h"
#include "sim/options.h"

namespace sim {
namespace {

constexpr std::string_view kPrefix = "/_sim";

constexpr std::string_view kObjects = "/objects/";

AdminReply refuse(int status, std::string_view message) {
  return {status, errorBody(status, message)};
}

// "/objects/<kind>/<n>": the stored object of that CID, read or staged as given.
AdminReply serveObject(const AdminRequest& request, std::string_view rest, Store& store) {
  // For "check_bundle/3" the last slash splits the kind path "/check_bundle" from "/3", which
  // keeps its slash because objectNumber expects one. A missing slash or an empty kind name leaves
  // kind null and ends in the 404.
  const size_t slash = rest.rfind('/');
  const Kind* kind = slash == std::string_view::npos || slash == 0
                         ? nullptr
                         : store.kind(base::format("/%s", rest.substr(0, slash)));
  std::optional<uint64_t> id =
      slash == std::string_view::npos ? std::nullopt : objectNumber(rest.substr(slash));
  if (kind == nullptr || !id) {
    return refuse(
        404, base::format("no stored object %q; want /_sim/objects/<kind>/<number>", request.path));
  }
  const std::string cid = cidOf(*kind, *id);
  if (request.method == "GET") {
    std::optional<std::string> bytes = store.fetch(*kind, *id);
    if (!bytes) return refuse(404, base::format("%s %s not found", kind->name, cid));
    return {200, std::move(*bytes)};
  }
  if (request.method == "PUT") {
    // Only JSON syntax is checked, not the kind's record rules, so objects that a create through
    // the API would refuse can be stored here.
    if (!nlohmann::json::accept(request.body)) {
      return refuse(400, base::format("the staged %s %s must be JSON", kind->name, cid));
    }
    WriteResult staged = store.stage(*kind, *id, std::string(request.body));
    if (staged.code != WriteResult::kOk) {
      return refuse(
          500, base::format("the staged %s %s was not kept: %s", kind->name, cid, staged.text));
    }
    return {200, std::move(staged.text)};
  }
  return refuse(405, base::format("method %s is not served on %s", request.method, request.path));
}

}  // namespace

// The prefix must end at a path boundary: "/_sim" and "/_sim/dump" match, "/_simple" does not.
bool isAdminPath(std::string_view path) {
  return path.starts_with(kPrefix) &&
         (path.size() == kPrefix.size() || path[kPrefix.size()] == '/');
}

// Expects a path that isAdminPath accepted, since the prefix is cut off by length alone. A branch
// that knows the path but not the method falls out of the chain to the 405 at the end.
AdminReply serveAdmin(const AdminRequest& request, const AdminState& state) {
  if (!isLoopbackAddress(request.remote_addr)) {
    return refuse(403, "test control is served to loopback clients only");
  }
  const std::string_view method = request.method;
  const std::string_view path = request.path.substr(kPrefix.size());
  if (path == "/journal") {
    if (method == "GET") return {200, state.journal.toJson()};
    if (method == "DELETE") {
      state.journal.clear();
      return {204, {}};
    }
  } else if (path == "/faults") {
    if (method == "GET") return {200, state.faults.toJson().dump()};
    if (method == "DELETE") {
      state.faults.clear();
      return {204, {}};
    }
    if (method == "POST") {
      // With exceptions turned off, malformed text gives a discarded value instead of a throw.
      nlohmann::json spec = nlohmann::json::parse(request.body, nullptr, false);
      if (spec.is_discarded()) return refuse(400, "fault rules must be JSON");
      auto ids = state.faults.add(spec);
      if (!ids) return refuse(400, ids.error().text);
      return {200, nlohmann::json{{"ids", *ids}}.dump()};
    }
  } else if (path.starts_with("/faults/")) {
    std::string_view digits = path.substr(8);
    uint64_t id = 0;
    // Up to 19 digits fit in 64 bits. Longer or non-digit text still runs through the loop, but
    // numeric is then false and id goes unused.
    bool numeric = !digits.empty() && digits.size() < 20;
    for (char c : digits) {
      numeric = numeric && c >= '0' && c <= '9';
      id = id * 10 + static_cast<uint64_t>(c - '0');
    }
    if (method == "DELETE") {
      if (numeric && state.faults.remove(id)) return {204, {}};
      return refuse(404, base::format("no fault rule %q", digits));
    }
  } else if (path == "/reset") {
    if (method == "POST") {
      // The store goes first: if its reset fails, the journal and the fault rules are still there
      // beside the 500.
      WriteResult reset = state.store.reset();
      if (reset.code != WriteResult::kOk) {
        return refuse(500, base::format("the reset was not kept: %s", reset.text));
      }
      state.journal.clear();
      state.faults.clear();
      return {204, {}};
    }
  } else if (path.starts_with(kObjects)) {
    return serveObject(request, path.substr(kObjects.size()), state.store);
  } else if (path == "/dump") {
    if (method == "GET") return {200, state.store.dump()};
  } else {
    return refuse(404, base::format("no such test control path %q", request.path));
  }
  return refuse(405, base::format("method %s is not served on %s", method, request.path));
}

}  // namespace sim
