// The duration text: an optional sign and one or more components, each a
// decimal number with an optional fraction and a unit (ns, us, µs, μs, ms, s,
// m, h), such as 90s, 1m30s or 1.5h; "0" alone is zero. A duration is a
// signed 64-bit count of nanoseconds.
#ifndef BASE_DURATION_H_
#define BASE_DURATION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

using Duration = int64_t;  // nanoseconds

inline constexpr Duration kNanosecond = 1;
inline constexpr Duration kMicrosecond = 1000 * kNanosecond;
inline constexpr Duration kMillisecond = 1000 * kMicrosecond;
inline constexpr Duration kSecond = 1000 * kMillisecond;
inline constexpr Duration kMinute = 60 * kSecond;
inline constexpr Duration kHour = 60 * kMinute;

// Errors: "time: invalid duration <text>", "time: missing unit in duration
// <text>", "time: unknown unit <unit> in duration <text>". A value beyond the
// 64-bit nanosecond range is an invalid duration.
Result<Duration> parseDuration(std::string_view text);

// Printed form: "0s"; below one second in ms, µs or ns with a fraction as
// needed (1.5ms, 100µs); otherwise h, m and s (1m10s, 5m0s, 1h0m0s, 2.5s).
// Fractions never end in a zero digit.
std::string formatDuration(Duration d);

}  // namespace base

#endif  // BASE_DURATION_H_
