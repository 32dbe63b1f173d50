/*
 * Paces requests with a token bucket plus a hold time shared by all callers. acquire() loops:
 * under the mutex it either lets the request go or works out a wait, then sleeps unlocked and
 * checks again. retryAfterWait() keeps no state and turns a header value into a duration of the
 * kind holdFor() takes.
 */
#include "apiclient/request_gate.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <thread>

#include "apiclient/curl_library.h"

namespace apiclient {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {
// Far beyond any cap a caller applies, and small enough to stay in range as
// nanoseconds.
constexpr std::chrono::seconds kLongestWait{24 * 3600};
}  // namespace

// Members initialise in declaration order: burst_ reads the clamped per_second_, and now() needs
// clock_ already set. The bucket starts full.
RequestGate::RequestGate(double per_second, Clock clock, Sleep sleep)
    : per_second_(per_second > 0 ? per_second : 0),
      burst_(std::max(1.0, per_second_)),
      clock_(std::move(clock)),
      sleep_(std::move(sleep)),
      tokens_(burst_),
      refilled_(now()) {}

SteadyTime RequestGate::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void RequestGate::acquire() {
  for (;;) {
    nanoseconds wait{0};
    {
      std::lock_guard<std::mutex> lock(mu_);
      const SteadyTime t = now();
      // The hold is tested before the bucket, so a held request spends no token.
      if (t < held_until_) {
        wait = held_until_ - t;
      } else if (per_second_ == 0) {
        return;
      } else {
        const double elapsed = std::chrono::duration<double>(t - refilled_).count();
        if (elapsed > 0) {
          tokens_ = std::min(burst_, tokens_ + elapsed * per_second_);
          refilled_ = t;
        }
        if (tokens_ >= 1) {
          tokens_ -= 1;
          return;
        }
        // Time until one whole token exists: at 2 per second with 0.5 tokens left, (1 - 0.5) / 2 =
        // 0.25 s.
        wait =
            duration_cast<nanoseconds>(std::chrono::duration<double>((1 - tokens_) / per_second_));
        // The cast truncates, and a zero wait would not advance a clock driven by sleep_.
        wait = std::max(wait, nanoseconds(1));
      }
    }
    // The lock is released by now, so others can proceed; another thread may take the token
    // meanwhile, hence the loop.
    if (sleep_) {
      sleep_(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
  }
}

void RequestGate::holdFor(nanoseconds wait) {
  std::lock_guard<std::mutex> lock(mu_);
  // A thread already sleeping sees a longer hold only when it wakes and loops.
  held_until_ = std::max(held_until_, now() + wait);
}

std::optional<std::chrono::seconds> retryAfterWait(std::string_view value, std::time_t now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    long long seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // An absurdly large number still asks for a long wait; callers cap it.
    if (ec == std::errc::result_out_of_range || seconds > kLongestWait.count()) return kLongestWait;
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return std::chrono::seconds(seconds);
  }
  // libcurl's parser reads the HTTP date forms (and a few more).
  base::Result<const CurlLibrary*> curl = curlLibrary();
  if (!curl) return std::nullopt;
  // getdate needs a terminated string, which a string_view does not promise; -1 means unparsable.
  const std::time_t when = (*curl)->getdate(std::string(value).c_str(), nullptr);
  if (when == -1) return std::nullopt;
  if (when <= now) return std::chrono::seconds(0);
  return std::min(kLongestWait, std::chrono::seconds(when - now));
}

}  // namespace apiclient
