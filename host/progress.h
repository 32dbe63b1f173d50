// Lines that show an operation is still under way, as operators know them
// ("nivora_check.web: Still creating... [10s elapsed]"), one every interval
// for each operation that has not finished, from a thread of its own.
#ifndef HOST_PROGRESS_H_
#define HOST_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "host/console.h"

namespace host {

using SteadyTime = std::chrono::steady_clock::time_point;

struct ProgressSettings {
  // The clock the intervals are measured on; empty: the steady clock. Tests
  // give a fast one, so that no test waits ten real seconds.
  std::function<SteadyTime()> now;
  std::chrono::nanoseconds interval = std::chrono::seconds(10);
  // How often the thread looks at the clock, in real time.
  std::chrono::nanoseconds poll = std::chrono::milliseconds(250);
};

// "10s", "1m0s", "1h2m5s": whole seconds, as the progress lines show them.
std::string wholeSecondsText(std::chrono::nanoseconds elapsed);

class ProgressTicker {
 public:
  ProgressTicker(Console& console, ProgressSettings settings);
  ~ProgressTicker();  // stops the thread; no line is printed after it returns
  ProgressTicker(const ProgressTicker&) = delete;
  ProgressTicker& operator=(const ProgressTicker&) = delete;

  // Tracks one operation from construction to destruction.
  class Scope {
   public:
    Scope(ProgressTicker& ticker, uint64_t id) : ticker_(ticker), id_(id) {}
    ~Scope() { ticker_.finish(id_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ProgressTicker& ticker_;
    uint64_t id_;
  };

  // verb: "creating", "updating", "destroying", "reading".
  [[nodiscard]] Scope track(const std::string& address, const std::string& verb);

  // Prints the lines that are due now; the thread calls it every poll.
  void check();

 private:
  struct Under {
    std::string label;  // "nivora_check.web: Still creating..."
    SteadyTime started;
    int64_t reported = 0;  // intervals already shown
  };

  SteadyTime now() const;
  void finish(uint64_t id);
  void loop();

  Console& console_;
  const ProgressSettings settings_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;                // guarded by mu_
  uint64_t next_id_ = 0;                 // guarded by mu_
  std::map<uint64_t, Under> under_way_;  // guarded by mu_
  std::thread thread_;
};

}  // namespace host

#endif  // HOST_PROGRESS_H_
