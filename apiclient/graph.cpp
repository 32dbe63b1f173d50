/*
 * Defines the seven graph operations by instantiating the shared family templates for the "/graph"
 * path.
 */
#include "apiclient/graph.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kGraphs{.name = "graph", .plural = "graphs", .path = "/graph"};

}  // namespace

APICLIENT_DEFINE_FAMILY_OPERATIONS(Graph, Graphs, Graph, kGraphs)

}  // namespace apiclient
