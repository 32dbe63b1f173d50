#include "apiclient/check_bundle_metrics.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// The family has no plural: it offers neither fetch all nor search.
constexpr Family kCheckBundleMetrics{.name = "check bundle metrics",
                                     .plural = "check bundle metrics",
                                     .path = "/check_bundle_metrics"};

}  // namespace

base::Result<CheckBundleMetrics> FetchCheckBundleMetrics(API& api, const CIDType& cid) {
  return family::fetch<CheckBundleMetrics>(api, kCheckBundleMetrics, cid);
}

base::Result<CheckBundleMetrics> UpdateCheckBundleMetrics(API& api, const CheckBundleMetrics* cfg) {
  return family::update(api, kCheckBundleMetrics, cfg);
}

}  // namespace apiclient
