// The metrics of one check bundle on their own (CIDs under
// "/check_bundle_metrics").
#ifndef APICLIENT_CHECK_BUNDLE_METRICS_H_
#define APICLIENT_CHECK_BUNDLE_METRICS_H_

#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/check_bundle.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

struct CheckBundleMetrics {
  std::string CID;
  std::optional<std::vector<CheckBundleMetric>> Metrics;

  bool operator==(const CheckBundleMetrics&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const CheckBundleMetrics*) {
  using R = CheckBundleMetrics;
  return recordFields("CheckBundleMetrics",
      field("_cid", &R::CID, kOmitEmpty),
      field("metrics", &R::Metrics));
}
// clang-format on

base::Result<CheckBundleMetrics> FetchCheckBundleMetrics(API& api, const CIDType& cid);
base::Result<CheckBundleMetrics> UpdateCheckBundleMetrics(API& api, const CheckBundleMetrics* cfg);

}  // namespace apiclient

#endif  // APICLIENT_CHECK_BUNDLE_METRICS_H_
