// The dependency graph of declared objects: an object depends on every
// object it refers to.
#ifndef HOST_GRAPH_H_
#define HOST_GRAPH_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"

namespace host {

// Node -> the nodes it depends on. Every dependency must be a node too.
using Graph = std::map<std::string, std::set<std::string>>;

// The nodes with every dependency before its dependents (ties in name
// order). A cycle is an error that names it: "a -> b -> a".
base::Result<std::vector<std::string>> dependencyOrder(const Graph& graph);

}  // namespace host

#endif  // HOST_GRAPH_H_
