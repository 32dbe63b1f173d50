#include "host/targets.h"

#include <map>

#include "base/format.h"
#include "host/address.h"

namespace host {
namespace {

// Every known address with what it depends on: the declared references
// and, for a recorded resource, what it referred to when last applied.
Graph links(const Graph& declared, const State& state) {
  Graph out = declared;
  for (const auto& [address, r] : state.resources)
    out[address].insert(r.dependencies.begin(), r.dependencies.end());
  return out;
}

Graph reversed(const Graph& graph) {
  Graph out;
  for (const auto& [node, deps] : graph) {
    out[node];
    for (const auto& d : deps)
      out[d].insert(node);
  }
  return out;
}

}  // namespace

TargetSelection selectTargets(const std::vector<std::string>& targets, const Graph& declared,
                              const State& state, TargetScope scope) {
  TargetSelection selection;
  const Graph forward = links(declared, state);
  const Graph graph = scope == TargetScope::kWithDependencies ? forward : reversed(forward);
  std::vector<std::string> todo;
  for (const auto& target : targets) {
    if (auto address = parseAddress(target); !address) {
      selection.problems.push_back(base::format("-target %s: %s", target, address.error().text));
    } else if (!declared.contains(target) && !state.resources.contains(target)) {
      selection.problems.push_back(
          base::format("-target %s: %s is neither declared nor in the state", target, target));
    } else {
      todo.push_back(target);
    }
  }
  while (!todo.empty()) {
    const std::string address = std::move(todo.back());
    todo.pop_back();
    // Recorded dependencies may name objects that are gone from both.
    if (!declared.contains(address) && !state.resources.contains(address)) continue;
    if (!selection.addresses.insert(address).second) continue;
    if (auto next = graph.find(address); next != graph.end())
      todo.insert(todo.end(), next->second.begin(), next->second.end());
  }
  return selection;
}

}  // namespace host
