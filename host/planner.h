// Planning: each declared object in dependency order, against the refreshed
// state. Data sources whose configuration is known are read now; values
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
  std::vector<Change> changes;       // every declared or recorded resource, by address
  std::map<std::string, Json> data;  // states of the data sources read while planning
};

// Plans the declaration against the state. False after reporting errors.
bool planDeclaration(Session& session, const State& state, PlanOutcome& outcome);

// Plans the destruction of everything in the state.
std::vector<Change> planDestroy(const State& state);

// Plans one resource: the action, the planned state and what forces a
// replacement. Used again at apply for a configuration that was not known.
bool planResource(Session& session, Change& change);

}  // namespace host

#endif  // HOST_PLANNER_H_
