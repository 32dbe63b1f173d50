// What every request of a client passes before an attempt is made: a token
// bucket for a client-side request rate, and the hold that a service's
// Retry-After puts on all requests at once (it has said it is overloaded, so
// the other workers wait too instead of meeting the same answer in turn).
#ifndef APICLIENT_REQUEST_GATE_H_
#define APICLIENT_REQUEST_GATE_H_

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace apiclient {

class RequestGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sleep = std::function<void(std::chrono::nanoseconds)>;

  // per_second <= 0: no rate limit, only holds. The burst is the rate itself
  // (at least one request). Empty clock or sleep: the real ones.
  explicit RequestGate(double per_second, Clock clock = {}, Sleep sleep = {});

  // Blocks until a request may go: past every hold, and with a token when a
  // rate is set. Waiting here is not an attempt.
  void acquire();

  // Holds every request back for `wait` from now (a longer hold stays).
  void holdFor(std::chrono::nanoseconds wait);

  double perSecond() const { return per_second_; }

 private:
  std::chrono::steady_clock::time_point now() const;

  const double per_second_;
  const double burst_;
  Clock clock_;
  Sleep sleep_;

  std::mutex mu_;
  double tokens_;
  std::chrono::steady_clock::time_point refilled_;
  std::chrono::steady_clock::time_point held_until_{};
};

// The wait a Retry-After header value asks for: whole seconds ("120") or an
// HTTP date, counted from `now`; a date in the past gives 0. Anything else,
// or an empty value, gives nothing.
std::optional<std::chrono::seconds> retryAfterWait(std::string_view value, std::time_t now);

}  // namespace apiclient

#endif  // APICLIENT_REQUEST_GATE_H_
