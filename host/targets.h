// -target: the part of the declaration and the state a run is limited to.
#ifndef HOST_TARGETS_H_
#define HOST_TARGETS_H_

#include <set>
#include <string>
#include <vector>

#include "host/graph.h"
#include "host/state.h"

namespace host {

enum class TargetScope {
  kWithDependencies,  // plan and apply: a target needs what it refers to
  kWithDependents,    // destroy: what refers to a target goes first
};

struct TargetSelection {
  std::set<std::string> addresses;
  std::vector<std::string> problems;  // one per bad target, in the order given
};

// Each target and, transitively, what it depends on or what depends on it,
// by the declared references and the dependencies recorded in the state. A
// target must be a valid address that is declared or in the state.
TargetSelection selectTargets(const std::vector<std::string>& targets, const Graph& declared,
                              const State& state, TargetScope scope);

}  // namespace host

#endif  // HOST_TARGETS_H_
