/*
 * Maps the metric cluster operations onto the shared family templates through one constant
 * descriptor. The two fetches also append a query, chosen by extras, to the path. A search whose
 * query and filter encode to nothing turns into a fetch of all clusters without extras.
 */
#include "apiclient/metric_cluster.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kMetricClusters{
    .name = "metric cluster", .plural = "metric clusters", .path = "/metric_cluster"};

// The query that asks for the matching-metrics members, or "".
std::string extrasQuery(std::string_view extras) {
  // Matching is exact and case-sensitive. The text returned already starts with "?", so it can
  // follow only a path that has no query yet.
  if (extras == "metrics") return "?extra=_matching_metrics";
  if (extras == "uuids") return "?extra=_matching_uuid_metrics";
  return "";
}

}  // namespace

base::Result<MetricCluster> FetchMetricCluster(API& api, const CIDType& cid,
                                               std::string_view extras) {
  // The CID is turned into a path first, so that a refused one returns its error before anything
  // is fetched.
  auto path = family::cidPath(kMetricClusters, cid);
  if (!path) return std::unexpected(path.error());
  return family::fetchPath<MetricCluster>(api, kMetricClusters, *path + extrasQuery(extras));
}

base::Result<std::vector<MetricCluster>> FetchMetricClusters(API& api, std::string_view extras) {
  // With "uuids" the path becomes /metric_cluster?extra=_matching_uuid_metrics.
  return family::fetchAll<MetricCluster>(api, kMetricClusters,
                                         std::string(kMetricClusters.path) + extrasQuery(extras));
}

base::Result<MetricCluster> CreateMetricCluster(API& api, const MetricCluster* cfg) {
  return family::create(api, kMetricClusters, cfg);
}

base::Result<MetricCluster> UpdateMetricCluster(API& api, const MetricCluster* cfg) {
  return family::update(api, kMetricClusters, cfg);
}

base::Result<bool> DeleteMetricCluster(API& api, const MetricCluster* cfg) {
  return family::deleteRecord(api, kMetricClusters, cfg);
}

base::Result<bool> DeleteMetricClusterByCID(API& api, const CIDType& cid) {
  return family::deleteByCID(api, kMetricClusters, cid);
}

base::Result<std::vector<MetricCluster>> SearchMetricClusters(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter) {
  std::string encoded = family::searchQuery(query, filter);
  if (encoded.empty()) return FetchMetricClusters(api, "");
  return family::searchWith<MetricCluster>(api, kMetricClusters, encoded,
                                           family::searchParseLabel(kMetricClusters));
}

}  // namespace apiclient
