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

}  // namespace sdk

#endif  // SDK_PROTOCOL_POOL_H_
