// Members that a fetch adds only when asked for them with the "extra"
// parameter: the metrics that a metric cluster's queries match.
#ifndef SIM_EXTRAS_H_
#define SIM_EXTRAS_H_

#include <nlohmann/json.hpp>

#include "sim/api.h"

namespace sim {

// True when the parameters ask for the matching metrics ("extra" with
// "_matching_metrics" or "_matching_uuid_metrics").
bool wantsClusterExtras(const QueryParams* params);

// Adds to a metric cluster the members that the parameters ask for, from the
// metrics of the check bundles: "_matching_metrics" lists each match as the
// check's CID, "`" and the metric's name; "_matching_uuid_metrics" maps each
// check's UUID to the names of its matching metrics. A metric matches when
// its name fits the glob pattern ("*", "?", "[...]") of one of the queries.
void addClusterExtras(nlohmann::json& cluster, const QueryParams& params,
                      const nlohmann::json& bundles);

}  // namespace sim

#endif  // SIM_EXTRAS_H_
