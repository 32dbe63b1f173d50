// The provider-side wrapper of one metric cluster: built from resource data or
// fetched, sent, and dropped when the operation ends.
#ifndef NIVORA_METRIC_CLUSTER_H_
#define NIVORA_METRIC_CLUSTER_H_

#include <string>

#include "apiclient/metric_cluster.h"
#include "base/error.h"
#include "sdk/resource_data.h"

namespace nivora {

struct providerContext;  // provider_context.h

// Attributes of nivora_metric_cluster and of its query block.
inline constexpr char metricClusterDescriptionAttr[] = "description";
inline constexpr char metricClusterNameAttr[] = "name";
inline constexpr char metricClusterQueryAttr[] = "query";
inline constexpr char metricClusterTagsAttr[] = "tags";
inline constexpr char metricClusterDefinitionAttr[] = "definition";
inline constexpr char metricClusterTypeAttr[] = "type";

struct nivoraMetricCluster {
  apiclient::MetricCluster MetricCluster;

  // Fills the record from the configuration (description, name, queries,
  // tags), then Validate.
  base::Status ParseConfig(const sdk::Data& d);
  // Fails when the record holds no query.
  base::Status Validate() const;

  // Sends the record and keeps the CID the service assigned.
  base::Status Create(const providerContext& ctx);
  // Sends the record to its CID; the answer is dropped.
  base::Status Update(const providerContext& ctx);
};

// Fetches a cluster by its CID, asking for no matching-metric members; the
// client's error unchanged.
// The record of d's identifier: the one the existence test of the same
// refresh kept, else fetched.
base::Result<nivoraMetricCluster> loadMetricCluster(const providerContext& ctx, sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_METRIC_CLUSTER_H_
