// The simulator's rate-limit mode: at most N API requests per second per
// token (a bucket of N each); beyond that a request is answered 429 with a
// Retry-After of the whole seconds until the token's next request may go.
#ifndef SIM_RATE_LIMIT_H_
#define SIM_RATE_LIMIT_H_

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace sim {

class RateLimit {
 public:
  explicit RateLimit(double per_second) : per_second_(per_second) {}

  bool enabled() const { return per_second_ > 0; }
  // 0 when the request may be served; otherwise the Retry-After seconds (>= 1).
  int admit(const std::string& token);
  double perSecond() const { return per_second_; }

 private:
  struct Bucket {
    double tokens;
    std::chrono::steady_clock::time_point refilled;
  };
  const double per_second_;
  std::mutex mu_;
  std::map<std::string, Bucket, std::less<>> buckets_;
};

}  // namespace sim

#endif  // SIM_RATE_LIMIT_H_
