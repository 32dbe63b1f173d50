#include "apiclient/graph.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kGraphs{.name = "graph", .plural = "graphs", .path = "/graph"};

}  // namespace

base::Result<Graph> FetchGraph(API& api, const CIDType& cid) {
  return family::fetch<Graph>(api, kGraphs, cid);
}

base::Result<std::vector<Graph>> FetchGraphs(API& api) {
  return family::fetchAll<Graph>(api, kGraphs);
}

base::Result<Graph> CreateGraph(API& api, const Graph* cfg) {
  return family::create(api, kGraphs, cfg);
}

base::Result<Graph> UpdateGraph(API& api, const Graph* cfg) {
  return family::update(api, kGraphs, cfg);
}

base::Result<bool> DeleteGraph(API& api, const Graph* cfg) {
  return family::deleteRecord(api, kGraphs, cfg);
}

base::Result<bool> DeleteGraphByCID(API& api, const CIDType& cid) {
  return family::deleteByCID(api, kGraphs, cid);
}

base::Result<std::vector<Graph>> SearchGraphs(API& api, const std::optional<SearchQueryType>& query,
                                              const std::optional<SearchFilterType>& filter) {
  return family::search<Graph>(api, kGraphs, query, filter);
}

}  // namespace apiclient
