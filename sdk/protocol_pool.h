// The worker pool that serves protocol requests. Threads start on demand, up
// to a bound, so that requests in flight each get a thread of their own (an
// operation may wait seconds on the service) while an idle plug-in holds none.
// The queue is bounded too: a host that sends faster than the pool answers is
// held back instead of growing memory without limit.
#ifndef SDK_PROTOCOL_POOL_H_
#define SDK_PROTOCOL_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sdk {

class WorkerPool {
 public:
  WorkerPool(size_t max_threads, size_t max_queued);
  ~WorkerPool();  // drains

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; blocks while the queue is full.
  void submit(std::function<void()> task);

  // Waits until every task queued so far has run, then stops the threads.
  void drain();

 private:
  void work();

  const size_t max_threads_;
  const size_t max_queued_;
  std::mutex mu_;
  std::condition_variable has_work_;
  std::condition_variable has_room_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  std::vector<std::thread> threads_;         // guarded by mu_
  size_t idle_ = 0;                          // guarded by mu_: threads waiting for work
  bool stopping_ = false;                    // guarded by mu_
};

// Bytes of request text held at once, queued or in flight. The reader takes
// a line's share before queueing it and so waits, reading nothing more,
// while the budget is spent; the share comes back once the line is answered.
// A line always fits when nothing else is held, so no line under the line
// cap is ever refused.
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

}  // namespace sdk

#endif  // SDK_PROTOCOL_POOL_H_
