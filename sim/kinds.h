// The object types that the simulated service serves, with their records.
#ifndef SIM_KINDS_H_
#define SIM_KINDS_H_

#include <vector>

#include "sim/kind.h"

namespace sim {

inline constexpr const char* kBrokerPath = "/broker";

// Check bundles, contact groups, graphs, metric clusters, rule sets and
// worksheets (created by clients), and brokers (served as configured).
std::vector<Kind> serviceKinds();

// The records of the account and the user, which are answered, not stored.
Canonical accountCanonical();
Canonical userCanonical();

}  // namespace sim

#endif  // SIM_KINDS_H_
