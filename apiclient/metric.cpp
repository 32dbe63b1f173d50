/*
 * Offers metrics for fetching, updating and searching only, each call passing its arguments and
 * one constant descriptor to the shared family templates.
 */
#include "apiclient/metric.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kMetrics{.name = "metric", .plural = "metrics", .path = "/metric"};

}  // namespace

base::Result<Metric> FetchMetric(API& api, const CIDType& cid) {
  // The record type is spelled out because no argument carries it; UpdateMetric leaves it to be
  // deduced from cfg.
  return family::fetch<Metric>(api, kMetrics, cid);
}

base::Result<std::vector<Metric>> FetchMetrics(API& api) {
  return family::fetchAll<Metric>(api, kMetrics);
}

base::Result<Metric> UpdateMetric(API& api, const Metric* cfg) {
  return family::update(api, kMetrics, cfg);
}

base::Result<std::vector<Metric>> SearchMetrics(API& api,
                                                const std::optional<SearchQueryType>& query,
                                                const std::optional<SearchFilterType>& filter) {
  return family::search<Metric>(api, kMetrics, query, filter);
}

}  // namespace apiclient
