// Metric clusters: named sets of metric streams chosen by queries.
#ifndef APICLIENT_METRIC_CLUSTER_H_
#define APICLIENT_METRIC_CLUSTER_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// Type is the operation on the matching streams, Query the search that selects them.
struct MetricQuery {
  std::string Query;
  std::string Type;

  bool operator==(const MetricQuery&) const = default;
};

struct MetricCluster {
  std::string CID;
  std::string Description;
  // Filled only when fetched with extras "metrics" or "uuids".
  std::vector<std::string> MatchingMetrics;
  std::map<std::string, std::vector<std::string>> MatchingUUIDMetrics;
  std::string Name;
  std::optional<std::vector<MetricQuery>> Queries;
  std::optional<std::vector<std::string>> Tags;

  bool operator==(const MetricCluster&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const MetricQuery*) {
  using R = MetricQuery;
  return recordFields("MetricQuery",
      field("query", &R::Query),
      field("type", &R::Type));
}

constexpr auto jsonRecord(const MetricCluster*) {
  using R = MetricCluster;
  return recordFields("MetricCluster",
      field("_cid", &R::CID, kOmitEmpty),
      field("description", &R::Description),
      field("_matching_metrics", &R::MatchingMetrics, kOmitEmpty),
      field("_matching_uuid_metrics", &R::MatchingUUIDMetrics, kOmitEmpty),
      field("name", &R::Name),
      field("queries", &R::Queries),
      field("tags", &R::Tags));
}
// clang-format on

// extras: "metrics" asks the service to fill MatchingMetrics, "uuids"
// MatchingUUIDMetrics; any other text asks for nothing more.
base::Result<MetricCluster> FetchMetricCluster(API& api, const CIDType& cid,
                                               std::string_view extras);
base::Result<std::vector<MetricCluster>> FetchMetricClusters(API& api, std::string_view extras);
base::Result<MetricCluster> CreateMetricCluster(API& api, const MetricCluster* cfg);
base::Result<MetricCluster> UpdateMetricCluster(API& api, const MetricCluster* cfg);
base::Result<bool> DeleteMetricCluster(API& api, const MetricCluster* cfg);
base::Result<bool> DeleteMetricClusterByCID(API& api, const CIDType& cid);
base::Result<std::vector<MetricCluster>> SearchMetricClusters(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_METRIC_CLUSTER_H_
