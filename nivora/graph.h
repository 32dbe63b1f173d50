// The provider-side wrapper of one graph: built from resource data or
// fetched, sent, and dropped when the operation ends.
#ifndef NIVORA_GRAPH_H_
#define NIVORA_GRAPH_H_

#include <string>

#include "apiclient/graph.h"
#include "base/error.h"
#include "nivora/provider_context.h"
#include "sdk/resource_data.h"

namespace nivora {

struct nivoraGraph {
  apiclient::Graph Graph;

  // Fills the record from the resource data (axes, graph-level texts, one
  // datapoint per metric element, one entry per metric_cluster element, style,
  // tags), then runs Validate. The record is ready to be sent only on success.
  base::Status ParseConfig(const sdk::Data& d);
  // The first series, in list order, that breaks a rule the attribute
  // validators cannot express (alpha on a line graph, check and metric_name
  // apart, quelm with either, function on a text metric, a cluster without
  // a color).
  base::Status Validate() const;

  // Sends the record and keeps the CID the service assigned.
  base::Status Create(const providerContext& ctx);
  // Sends the record to its CID; the answer is dropped.
  base::Status Update(const providerContext& ctx);
};

// Fetches one graph by its CID or bare identifier; the client's error unchanged.
// The record of d's identifier: the one the existence test of the same
// refresh kept, else fetched.
base::Result<nivoraGraph> loadGraph(const providerContext& ctx, sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_GRAPH_H_
