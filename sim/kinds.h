// The object types that the simulated service serves, with their records.
#ifndef SIM_KINDS_H_
#define SIM_KINDS_H_

#include <vector>

#include "sim/kind.h"

namespace sim {

inline constexpr const char* kBrokerPath = "/broker";
inline constexpr const char* kUserPath = "/user";

// Check bundles, contact groups, graphs, metric clusters, rule sets and
// worksheets (created by clients), and brokers and users (served as configured).
std::vector<Kind> serviceKinds();

// The record of the account, which is answered, not stored.
Canonical accountCanonical();

}  // namespace sim

#endif  // SIM_KINDS_H_
