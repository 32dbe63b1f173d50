// Planning: each declared object in dependency order, against its state
// as refreshed from the service. Data sources whose configuration is known are read now; values
// that are not known before apply flow into dependents as unknown.
#ifndef HOST_PLANNER_H_
#define HOST_PLANNER_H_

#include <map>
#include <string>
#include <vector>

#include "host/plan.h"
#include "host/session.h"
#include "host/state.h"

namespace host {

struct PlanOutcome {
  std::vector<Change> changes;  // every declared or recorded resource, by address
  // States of the data sources read while planning, as compact text.
  std::map<std::string, std::string> data;
};

// Refreshes each resource of the state (unless -refresh=false) and plans the declaration against
// it; the state is left refreshed (objects gone from the service leave it).
// False after reporting errors, with the state as it was.
bool planDeclaration(Session& session, State& state, PlanOutcome& outcome);

// Plans the destruction of everything in the state.
std::vector<Change> planDestroy(const State& state);

// Plans one resource: the action, the planned state and what forces a
// replacement. Used again at apply for a configuration that was not known.
bool planResource(Session& session, Change& change);

}  // namespace host

#endif  // HOST_PLANNER_H_
