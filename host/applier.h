// Carrying out a plan: each change becomes one operation, or two for a
// replacement (destroy, then create), run in parallel in dependency order
// (destroys in reverse order). Every result is recorded in the state store
// as it arrives; a create is recorded as pending, on disk, before it is sent.
#ifndef HOST_APPLIER_H_
#define HOST_APPLIER_H_

#include <map>
#include <string>
#include <vector>

#include "host/plan.h"
#include "host/session.h"
#include "host/state_store.h"

namespace host {

struct ApplyTally {
  int added = 0, changed = 0, destroyed = 0;
};

// True when every change was made. Errors are reported as they happen, each
// under its address. values, when given, receives the states of the
// referenced objects as the apply left them (compact text, by address).
bool applyChanges(Session& session, std::vector<Change>& changes,
                  const std::map<std::string, std::string>& data, StateStore& store,
                  ApplyTally& tally, std::map<std::string, std::string>* values = nullptr);

}  // namespace host

#endif  // HOST_APPLIER_H_
