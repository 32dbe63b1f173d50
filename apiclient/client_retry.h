// Wait times of the two retry strategies, and the process-wide generator
// behind the jitter of the request-level one.
#ifndef APICLIENT_CLIENT_RETRY_H_
#define APICLIENT_CLIENT_RETRY_H_

#include "base/duration.h"

namespace apiclient {

// The wait before retry number n (0 for the wait after the first attempt):
// min_wait times 2 to the n, or max_wait when that exceeds it or is not a
// whole number of nanoseconds.
base::Duration attemptBackoff(base::Duration min_wait, base::Duration max_wait, int n);

// The wait in whole seconds before the k-th repetition (k >= 1) of a failed
// call: half up to all of 2, 4, 8, 16, 32, 32, ... seconds, rounded half up,
// placed by r in [0, 1).
int requestBackoffSeconds(int k, double r);

// A draw uniform in [0, 1) from the process-wide generator, which is seeded
// once from the system's cryptographic source. Safe for concurrent use.
double jitterFraction();

}  // namespace apiclient

#endif  // APICLIENT_CLIENT_RETRY_H_
