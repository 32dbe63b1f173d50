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
#include "base/format.h"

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

// The service keeps a datapoint's derive as false or the name of a function;
// any other value is refused before the record is read.
Canonical graphCanonical() {
  return [records =
              through<apiclient::Graph>()](const nlohmann::json& doc) -> base::Result<std::string> {
    auto datapoints = doc.find("datapoints");
    if (datapoints != doc.end() && datapoints->is_array()) {
      for (size_t i = 0; i < datapoints->size(); ++i) {
        const nlohmann::json& dp = (*datapoints)[i];
        auto derive = dp.is_object() ? dp.find("derive") : dp.end();
        if (derive == dp.end() || derive->is_null() || derive->is_string() ||
            *derive == nlohmann::json(false)) {
          continue;
        }
        return base::fail(
            base::format("datapoints[%d].derive must be false or the name of a function, not %s", i,
                         derive->dump()));
      }
    }
    return records(doc);
  };
}

}  // namespace

std::vector<Kind> serviceKinds() {
  return {
      kind<apiclient::CheckBundle>("/check_bundle", "check bundle", true),
      kind<apiclient::ContactGroup>("/contact_group", "contact group", true),
      Kind{"/graph", "graph", true, graphCanonical()},
      kind<apiclient::MetricCluster>("/metric_cluster", "metric cluster", true),
      kind<apiclient::RuleSet>("/rule_set", "rule set", true),
      kind<apiclient::Worksheet>("/worksheet", "worksheet", true),
      kind<apiclient::Broker>(kBrokerPath, "broker", false),
      kind<apiclient::User>(kUserPath, "user", false),
  };
}

Canonical accountCanonical() {
  return through<apiclient::Account>();
}

}  // namespace sim
