#include "apiclient/client_retry.h"

#include <sys/random.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>

namespace apiclient {
namespace {

// A seed uniform in [0, 2^63 - 1), from the cryptographic source; the time in
// nanoseconds when that source fails.
uint64_t drawSeed() {
  constexpr uint64_t kBound = (uint64_t{1} << 63) - 1;
  for (int tries = 0; tries < 16; ++tries) {
    uint64_t v = 0;
    if (getrandom(&v, sizeof(v), 0) != static_cast<ssize_t>(sizeof(v))) break;
    v &= kBound;  // 63 random bits: [0, 2^63 - 1]; the one value 2^63 - 1 is drawn again
    if (v < kBound) return v;
  }
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

struct JitterSource {
  std::mutex mu;
  std::mt19937_64 engine{drawSeed()};
};

JitterSource& jitterSource() {
  static JitterSource source;
  return source;
}

// Seeded at program start, before any client exists, not on the first retry.
[[maybe_unused]] const bool kSeededAtStart = (jitterSource(), true);

}  // namespace

base::Duration attemptBackoff(base::Duration min_wait, base::Duration max_wait, int n) {
  double mult = std::pow(2.0, n) * static_cast<double>(min_wait);
  // Beyond the 64-bit range the product cannot be a duration at all.
  if (!(mult < 9.2e18)) return max_wait;
  auto wait = static_cast<base::Duration>(mult);
  if (static_cast<double>(wait) != mult || wait > max_wait) return max_wait;
  return wait;
}

int requestBackoffSeconds(int k, double r) {
  double base = k >= 5 ? 32 : std::pow(2.0, k);
  return static_cast<int>(std::floor(0.5 + 0.5 * (1 + r) * base));
}

double jitterFraction() {
  JitterSource& source = jitterSource();
  uint64_t bits;
  {
    std::lock_guard<std::mutex> lock(source.mu);
    bits = source.engine();
  }
  return static_cast<double>(bits >> 11) * 0x1.0p-53;  // 53 bits: [0, 1)
}

}  // namespace apiclient
