// The simulator's HTTP(S) server: API requests under "/v2", test control
// under "/_sim/", one log line per request.
#ifndef SIM_SERVER_H_
#define SIM_SERVER_H_

#include "sim/options.h"

namespace sim {

// Serves until SIGINT or SIGTERM; returns the process's exit status.
int run(const Options& options);

}  // namespace sim

#endif  // SIM_SERVER_H_
