// A plan: what would change for each declared or recorded object, and its
// rendering in the usual form: "+" create, "~" update in place, "-/+"
// replace, "-" destroy, with old and new values per attribute.
#ifndef HOST_PLAN_H_
#define HOST_PLAN_H_

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/address.h"
#include "host/schema.h"
#include "host/state.h"
#include "host/value.h"

namespace host {

enum class Action { kNoop, kCreate, kUpdate, kReplace, kDelete, kRead };

struct Change {
  Address address;
  Action action = Action::kNoop;
  std::optional<ResourceState> prior;  // as refreshed
  // As compact JSON text: the configuration with references resolved as far
  // as they are known, and the planned state; "null" for a destroy.
  std::string config = "null";
  std::string planned = "null";
  std::vector<std::string> forces;  // attribute paths that force the replacement ("type")
  bool tainted = false;             // replaced because its create failed
  // Held back: an earlier create of it may have reached the service.
  bool held = false;
  // Its configuration refers to values known only after apply: it is
  // planned again when they are.
  bool deferred = false;
  std::vector<std::string> dependencies;
  // Attribute paths ("http[0].url") whose values came from a sensitive
  // variable or another sensitive value: shown hidden, and recorded with the
  // object's state.
  std::set<std::string> hidden;
};

struct PlanCounts {
  int add = 0, change = 0, destroy = 0, held = 0;
  bool any() const { return add + change + destroy + held > 0; }
};

// The paths a change shows hidden: those of its configuration and those
// recorded with its prior state.
std::set<std::string> hiddenPaths(const Change& change);

// The planned state as dependents and the plan see it: a new object's
// identifier, which the plug-in plans as "", is not known before apply.
Json plannedWithUnknowns(const Change& change);
// The same as compact text, without parsing the planned state when it is in
// the compact form already.
std::string plannedTextWithUnknowns(const Change& change);

PlanCounts countChanges(const std::vector<Change>& changes);

// The part of the plan that shows one change; empty for none.
std::string renderChange(const Change& change, const ProviderSchema& schema);
// The body of the plan (empty when nothing changes), without the summary.
std::string renderChanges(const std::vector<Change>& changes, const ProviderSchema& schema);

// "Plan: 1 to add, 0 to change, 2 to destroy."
std::string summaryLine(const PlanCounts& counts);

// The attributes of a state, sensitive values hidden, as `show` prints them.
std::string renderState(const ResourceState& resource, const ProviderSchema& schema);

}  // namespace host

#endif  // HOST_PLAN_H_
