// Metrics: the metric streams of the service's checks.
#ifndef APICLIENT_METRIC_H_
#define APICLIENT_METRIC_H_

#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// One metric stream of a check. Only Link, Notes, Tags and Units are the
// caller's; the service sets the rest.
struct Metric {
  // Both flags read as false when their keys are missing, and a false one is in turn left out when
  // the record is written.
  bool Active = false;
  bool CheckActive = false;
  std::string CheckBundleCID;
  std::string CheckCID;
  std::vector<std::string> CheckTags;
  std::string CheckUUID;
  std::string CID;
  std::string Histogram;
  // An optional text tells absent from empty: without a value the key is omitted, while an empty
  // text is written as "link":"". A null reads as absent. Notes and Units work alike.
  std::optional<std::string> Link;
  std::string MetricName;
  std::string MetricType;
  std::optional<std::string> Notes;
  // A plain list has no such distinction, so an empty one is never written.
  std::vector<std::string> Tags;
  std::optional<std::string> Units;

  // A Link without a value differs from one holding "", and the same tags in another order make
  // two records unequal.
  bool operator==(const Metric&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const Metric*) {
  using R = Metric;
  // Keys with a leading underscore are the ones the service sets; encoding drops them only when
  // empty, so a fetched record encoded again still carries them.
  return recordFields("Metric",
      field("_active", &R::Active, kOmitEmpty),
      field("_check_active", &R::CheckActive, kOmitEmpty),
      field("_check_bundle", &R::CheckBundleCID, kOmitEmpty),
      field("_check", &R::CheckCID, kOmitEmpty),
      field("_check_tags", &R::CheckTags, kOmitEmpty),
      field("_check_uuid", &R::CheckUUID, kOmitEmpty),
      field("_cid", &R::CID, kOmitEmpty),
      field("_histogram", &R::Histogram, kOmitEmpty),
      field("link", &R::Link, kOmitEmpty),
      field("_metric_name", &R::MetricName, kOmitEmpty),
      field("_metric_type", &R::MetricType, kOmitEmpty),
      field("notes", &R::Notes, kOmitEmpty),
      field("tags", &R::Tags, kOmitEmpty),
      field("units", &R::Units, kOmitEmpty));
}
// clang-format on

base::Result<Metric> FetchMetric(API& api, const CIDType& cid);
base::Result<std::vector<Metric>> FetchMetrics(API& api);
base::Result<Metric> UpdateMetric(API& api, const Metric* cfg);
base::Result<std::vector<Metric>> SearchMetrics(API& api,
                                                const std::optional<SearchQueryType>& query,
                                                const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_METRIC_H_
