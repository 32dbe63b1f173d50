// Alerts: raised by the service when a rule set's rule matches; read only.
#ifndef APICLIENT_ALERT_H_
#define APICLIENT_ALERT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// Every member is set by the service.
struct Alert {
  // Check that it holds a value before dereferencing it; nullopt is distinct from an empty CID.
  std::optional<std::string> AcknowledgementCID;
  std::string AlertURL;
  std::string BrokerCID;
  std::string CheckCID;
  std::string CheckName;
  std::string CID;
  // Optional, while OccurredOn is plain, so an alert without a clearing time stays distinct from
  // one whose time is 0.
  std::optional<uint32_t> ClearedOn;
  std::optional<std::string> ClearedValue;
  std::vector<std::string> Maintenance;  // CIDs of the maintenance windows in force
  std::optional<std::string> MetricLinkURL;
  std::string MetricName;
  std::optional<std::string> MetricNotes;
  uint32_t OccurredOn = 0;
  std::string RuleSetCID;
  uint32_t Severity = 0;
  std::vector<std::string> Tags;
  // Held as text, so equality compares characters: "1.0" and "1" are different values.
  std::string Value;

  // Tags and Maintenance are compared in order, so the same tags in another order make two alerts
  // unequal.
  bool operator==(const Alert&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const Alert*) {
  using R = Alert;
  // Some keys are shorter than the member names: MetricLinkURL is "_metric_link" and RuleSetCID is
  // "_rule_set". Renaming a member is harmless to the JSON as long as its key string stays as it
  // is.
  return recordFields("Alert",
      field("_acknowledgement", &R::AcknowledgementCID, kOmitEmpty),
      field("_alert_url", &R::AlertURL, kOmitEmpty),
      field("_broker", &R::BrokerCID, kOmitEmpty),
      field("_check", &R::CheckCID, kOmitEmpty),
      field("_check_name", &R::CheckName, kOmitEmpty),
      field("_cid", &R::CID, kOmitEmpty),
      field("_cleared_on", &R::ClearedOn, kOmitEmpty),
      field("_cleared_value", &R::ClearedValue, kOmitEmpty),
      field("_maintenance", &R::Maintenance, kOmitEmpty),
      field("_metric_link", &R::MetricLinkURL, kOmitEmpty),
      field("_metric_name", &R::MetricName, kOmitEmpty),
      field("_metric_notes", &R::MetricNotes, kOmitEmpty),
      field("_occurred_on", &R::OccurredOn, kOmitEmpty),
      field("_rule_set", &R::RuleSetCID, kOmitEmpty),
      field("_severity", &R::Severity, kOmitEmpty),
      field("_tags", &R::Tags, kOmitEmpty),
      field("_value", &R::Value, kOmitEmpty));
}
// clang-format on

base::Result<Alert> FetchAlert(API& api, const CIDType& cid);
// A failure arrives as the error of the Result, not as an empty vector, so test the Result before
// reading the list.
base::Result<std::vector<Alert>> FetchAlerts(API& api);
// Query and filter are separate optionals, so a caller can give either one, both or neither.
base::Result<std::vector<Alert>> SearchAlerts(API& api, const std::optional<SearchQueryType>& query,
                                              const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_ALERT_H_
