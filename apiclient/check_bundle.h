// Check bundles: the service's configuration of one check, run by one or more
// collectors (brokers); its per-collector instances are checks.
#ifndef APICLIENT_CHECK_BUNDLE_H_
#define APICLIENT_CHECK_BUNDLE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// The type-specific settings: configuration key (config/consts.h) to text.
using CheckBundleConfig = std::map<std::string, std::string>;

// One metric of a check bundle.
struct CheckBundleMetric {
  std::string Name;
  std::optional<std::string> Result;  // a value reported by the service
  std::string Status;                 // "active" or "available"
  std::optional<std::vector<std::string>> Tags;
  std::string Type;  // "numeric", "text", "histogram", "composite" or "quelm"
  std::optional<std::string> Units;

  bool operator==(const CheckBundleMetric&) const = default;
};

struct CheckBundle {
  std::optional<std::vector<std::string>> Brokers;  // broker CIDs
  std::vector<std::string> Checks;                  // CIDs of the per-broker checks
  std::vector<std::string> CheckUUIDs;
  std::string CID;
  CheckBundleConfig Config;
  uint32_t Created = 0;
  std::string DisplayName;
  std::string LastModifedBy;
  uint32_t LastModified = 0;
  std::vector<std::vector<std::string>> MetricFilters;
  int32_t MetricLimit = 0;  // -1: all metrics, 0: no new metrics, n: up to n
  std::optional<std::vector<CheckBundleMetric>> Metrics;
  std::optional<std::string> Notes;
  uint32_t Period = 0;  // seconds between two runs
  std::vector<std::string> ReverseConnectURLs;
  std::string Status;  // "active" or "disabled"
  std::vector<std::string> Tags;
  std::string Target;
  float Timeout = 0;  // seconds before a run gives up
  std::string Type;

  bool operator==(const CheckBundle&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const CheckBundleMetric*) {
  using R = CheckBundleMetric;
  return recordFields("CheckBundleMetric",
      field("name", &R::Name),
      field("result", &R::Result, kOmitEmpty),
      field("status", &R::Status, kOmitEmpty),
      field("tags", &R::Tags),
      field("type", &R::Type),
      field("units", &R::Units, kOmitEmpty));
}

constexpr auto jsonRecord(const CheckBundle*) {
  using R = CheckBundle;
  return recordFields("CheckBundle",
      field("brokers", &R::Brokers),
      field("_checks", &R::Checks, kOmitEmpty),
      field("_check_uuids", &R::CheckUUIDs, kOmitEmpty),
      field("_cid", &R::CID, kOmitEmpty),
      field("config", &R::Config),
      field("_created", &R::Created, kOmitEmpty),
      field("display_name", &R::DisplayName),
      field("_last_modifed_by", &R::LastModifedBy, kOmitEmpty),
      field("_last_modified", &R::LastModified, kOmitEmpty),
      field("metric_filters", &R::MetricFilters, kOmitEmpty),
      field("metric_limit", &R::MetricLimit, kOmitEmpty),
      field("metrics", &R::Metrics),
      field("notes", &R::Notes, kOmitEmpty),
      field("period", &R::Period, kOmitEmpty),
      field("_reverse_connection_urls", &R::ReverseConnectURLs, kOmitEmpty),
      field("status", &R::Status, kOmitEmpty),
      field("tags", &R::Tags, kOmitEmpty),
      field("target", &R::Target),
      field("timeout", &R::Timeout, kOmitEmpty),
      field("type", &R::Type));
}
// clang-format on

base::Result<CheckBundle> FetchCheckBundle(API& api, const CIDType& cid);
base::Result<std::vector<CheckBundle>> FetchCheckBundles(API& api);
base::Result<CheckBundle> CreateCheckBundle(API& api, const CheckBundle* cfg);
base::Result<CheckBundle> UpdateCheckBundle(API& api, const CheckBundle* cfg);
base::Result<bool> DeleteCheckBundle(API& api, const CheckBundle* cfg);
base::Result<bool> DeleteCheckBundleByCID(API& api, const CIDType& cid);
base::Result<std::vector<CheckBundle>> SearchCheckBundles(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_CHECK_BUNDLE_H_
