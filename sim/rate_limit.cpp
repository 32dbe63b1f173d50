/*
 * Meters requests with one bucket per API token, refilled from elapsed time on each call instead
 * of by a timer.
 */
#include "sim/rate_limit.h"

#include <algorithm>
#include <cmath>

namespace sim {

int RateLimit::admit(const std::string& token) {
  if (!enabled()) return 0;
  // At 0.5 per second a smaller cap would never hold the whole token a request costs.
  const double burst = std::max(1.0, per_second_);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mu_);
  auto [it, fresh] = buckets_.try_emplace(token, Bucket{burst, now});
  Bucket& b = it->second;
  if (!fresh) {
    const double elapsed = std::chrono::duration<double>(now - b.refilled).count();
    b.tokens = std::min(burst, b.tokens + elapsed * per_second_);
    b.refilled = now;
  }
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return 0;
  }
  return std::max(1, static_cast<int>(std::ceil((1 - b.tokens) / per_second_)));
}

}  // namespace sim
