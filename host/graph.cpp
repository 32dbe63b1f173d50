/*
 * Orders the nodes of a graph so that dependencies come first. dependencyOrder starts visit from
 * each node in map order, and the marks and the result are shared between these searches, so a
 * finished node is not walked again.
 */
#include "host/graph.h"

#include <algorithm>

#include "base/format.h"

namespace host {
namespace {

enum class Mark { kNone, kVisiting, kDone };

// Depth-first search; the stack holds the path, so a back edge names the cycle.
bool visit(const Graph& graph, const std::string& node, std::map<std::string, Mark>& marks,
           std::vector<std::string>& stack, std::vector<std::string>& order, std::string& cycle) {
  // A node met for the first time is inserted as kNone, the zero enumerator.
  Mark& mark = marks[node];
  if (mark == Mark::kDone) return true;
  if (mark == Mark::kVisiting) {
    // With the stack x, a, b and node a, x is left out and the text is a -> b -> a.
    auto start = std::find(stack.begin(), stack.end(), node);
    for (auto it = start; it != stack.end(); ++it)
      cycle += *it + " -> ";
    cycle += node;
    return false;
  }
  mark = Mark::kVisiting;
  stack.push_back(node);
  if (auto it = graph.find(node); it != graph.end()) {
    for (const auto& dependency : it->second) {
      if (!visit(graph, dependency, marks, stack, order, cycle)) return false;
    }
  }
  stack.pop_back();
  marks[node] = Mark::kDone;
  // Reached only when the dependencies are already in order, so the node lands after them.
  order.push_back(node);
  return true;
}

}  // namespace

base::Result<std::vector<std::string>> dependencyOrder(const Graph& graph) {
  std::map<std::string, Mark> marks;
  std::vector<std::string> stack, order;
  for (const auto& [node, _] : graph) {
    std::string cycle;
    if (!visit(graph, node, marks, stack, order, cycle)) {
      return base::fail(base::format("dependency cycle: %s", cycle));
    }
  }
  return order;
}

}  // namespace host
