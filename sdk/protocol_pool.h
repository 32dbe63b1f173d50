// The workers that serve one protocol channel, and the budget of request
// text they hold. There is no queue between reading and serving: each worker
// takes the next line from the reader itself and answers it, so a request
// goes from the pipe to the thread that serves it without a hand-off. Threads
// start as requests in flight need them, up to a bound (an operation may
// wait seconds on the service), and stay for the next ones.
#ifndef SDK_PROTOCOL_POOL_H_
#define SDK_PROTOCOL_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/protocol_framing.h"

namespace sdk {

// Bytes of request text held at once, in flight. The worker that reads a
// line takes its share before it lets the next worker read, and so holds
// reading back while the budget is spent; the share comes back once the
// line is answered. A line always fits when nothing else is held, so no
// line under the line cap is ever refused.
class TextBudget {
 public:
  explicit TextBudget(size_t bytes) : limit_(bytes) {}

  void acquire(size_t bytes);  // blocks while the bytes do not fit
  void release(size_t bytes);

 private:
  const size_t limit_;
  std::mutex mu_;
  std::condition_variable freed_;
  size_t held_ = 0;  // guarded by mu_
};

// What a worker does with what it read.
struct LineHandlers {
  // A whole line that is not blank.
  std::function<void(std::string line)> line;
  // The start of a line over the cap, and the line's full length.
  std::function<void(const std::string& prefix, size_t length)> too_long;
};

// Reads the channel with up to max_threads workers until the reader ends,
// and returns once every line read has been handled. The calling thread is
// the first worker; a worker that takes a line while no other is free to
// read starts one more, so the threads number at most the lines in flight
// plus one.
void serveLines(LineReader& reader, TextBudget& budget, size_t max_threads,
                const LineHandlers& handlers);

}  // namespace sdk

#endif  // SDK_PROTOCOL_POOL_H_
