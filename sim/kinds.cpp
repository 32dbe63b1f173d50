#include "sim/kinds.h"

#include "base/format.h"

namespace sim {
namespace {

// Until every record type has its codec: any JSON object passes unchanged.
Canonical anyObject(std::string name) {
  return [name](const nlohmann::json& doc) -> base::Result<std::string> {
    if (!doc.is_object()) return base::fail(base::format("a %s must be a JSON object", name));
    return doc.dump();
  };
}

Kind kind(std::string path, std::string name, bool writable) {
  Kind k;
  k.path = std::move(path);
  k.canonical = anyObject(name);
  k.name = std::move(name);
  k.writable = writable;
  return k;
}

}  // namespace

std::vector<Kind> serviceKinds() {
  return {
      kind("/check_bundle", "check bundle", true),
      kind("/contact_group", "contact group", true),
      kind("/graph", "graph", true),
      kind("/metric_cluster", "metric cluster", true),
      kind("/rule_set", "rule set", true),
      kind("/worksheet", "worksheet", true),
      kind(kBrokerPath, "broker", false),
  };
}

Canonical accountCanonical() {
  return anyObject("account");
}
Canonical userCanonical() {
  return anyObject("user");
}

}  // namespace sim
