// The nivora_metric_cluster resource: a named group of metric streams chosen
// by queries, each with the operation the service applies to what it matches.
#ifndef NIVORA_RESOURCE_NIVORA_METRIC_CLUSTER_H_
#define NIVORA_RESOURCE_NIVORA_METRIC_CLUSTER_H_

#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

sdk::Resource resourceMetricCluster();

base::Status metricClusterCreate(sdk::Data& d, const sdk::Context& meta);
base::Status metricClusterRead(sdk::Data& d, const sdk::Context& meta);
base::Status metricClusterUpdate(sdk::Data& d, const sdk::Context& meta);
base::Status metricClusterDelete(sdk::Data& d, const sdk::Context& meta);
base::Result<bool> metricClusterExists(sdk::Data& d, const sdk::Context& meta);

// The set hash of one query element: its definition followed by its type,
// unchanged and without a separator.
int metricClusterQueryChecksum(const sdk::Value& element);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_METRIC_CLUSTER_H_
