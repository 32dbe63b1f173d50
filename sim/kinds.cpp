#include "sim/kinds.h"

#include "apiclient/account.h"
#include "apiclient/broker.h"
#include "apiclient/check_bundle.h"
#include "apiclient/contact_group.h"
#include "apiclient/graph.h"
#include "apiclient/metric_cluster.h"
#include "apiclient/record_codec.h"
#include "apiclient/rule_set.h"
#include "apiclient/user.h"
#include "apiclient/worksheet.h"

namespace sim {
namespace {

// JSON through the API client's record R: what the record does not know is
// dropped, members come in the record's order and exact byte form.
template <typename R>
Canonical through() {
  return [](const nlohmann::json& doc) -> base::Result<std::string> {
    auto record = apiclient::decodeJson<R>(doc);
    if (!record) return base::fail(record.error());
    return apiclient::encode(*record);
  };
}

template <typename R>
Kind kind(std::string path, std::string name, bool writable) {
  return Kind{std::move(path), std::move(name), writable, through<R>()};
}

}  // namespace

std::vector<Kind> serviceKinds() {
  return {
      kind<apiclient::CheckBundle>("/check_bundle", "check bundle", true),
      kind<apiclient::ContactGroup>("/contact_group", "contact group", true),
      kind<apiclient::Graph>("/graph", "graph", true),
      kind<apiclient::MetricCluster>("/metric_cluster", "metric cluster", true),
      kind<apiclient::RuleSet>("/rule_set", "rule set", true),
      kind<apiclient::Worksheet>("/worksheet", "worksheet", true),
      kind<apiclient::Broker>(kBrokerPath, "broker", false),
  };
}

Canonical accountCanonical() {
  return through<apiclient::Account>();
}
Canonical userCanonical() {
  return through<apiclient::User>();
}

}  // namespace sim
