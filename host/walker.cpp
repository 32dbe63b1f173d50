/*
 * Runs a dependency graph with a counter per node and a pool of threads that share one mutex. A
 * node becomes ready when its counter reaches zero, is then admitted, and is taken by a worker
 * that calls run() with the mutex released. admit(), stop_requested() and keep_going() are called
 * with it held, so they hold up the other workers while they run. Once the threads are joined, the
 * calling thread abandons what was admitted but not started and fills in the nodes not run.
 */
#include "host/walker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace host {

WalkResult walk(const std::vector<std::vector<size_t>>& dependencies, const WalkOptions& options) {
  const size_t count = dependencies.size();
  std::vector<std::vector<size_t>> dependents(count);
  std::vector<size_t> waiting(count, 0);
  // For dependencies {{}, {0}, {0, 1}} waiting becomes 0, 1, 2 and dependents[0] is {1, 2}. A
  // dependency listed twice is counted twice and released twice. Every index must be below count.
  for (size_t node = 0; node < count; ++node) {
    for (size_t d : dependencies[node]) {
      dependents[d].push_back(node);
      ++waiting[node];
    }
  }
  std::mutex mu;
  std::condition_variable cv;
  std::deque<size_t> ready, admitted;
  std::vector<bool> ran(count, false);
  for (size_t node = 0; node < count; ++node) {
    if (waiting[node] == 0) ready.push_back(node);
  }
  size_t in_flight = 0;
  bool stopping = false;
  WalkResult result;
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> failed_cause(count, kNone);  // a skipped node: the failure it waits for

  // Marks everything that waits for a failed node, directly or not.
  auto skipDependents = [&](size_t failed) {  // with mu held
    std::vector<size_t> todo(dependents[failed].begin(), dependents[failed].end());
    while (!todo.empty()) {
      const size_t node = todo.back();
      todo.pop_back();
      // The first failure to reach a node stays its cause, and shared dependents are not walked
      // twice.
      if (failed_cause[node] != kNone) continue;
      failed_cause[node] = failed;
      todo.insert(todo.end(), dependents[node].begin(), dependents[node].end());
    }
  };

  auto admitOne = [&] {  // with mu held
    const size_t node = ready.front();
    ready.pop_front();
    admitted.push_back(node);
    if (options.admit) options.admit(node);
  };
  auto topUp = [&] {  // with mu held
    while (!stopping && admitted.size() < options.lookahead && !ready.empty())
      admitOne();
  };

  auto worker = [&] {
    std::unique_lock lock(mu);
    while (true) {
      if (!stopping && options.stop_requested && options.stop_requested()) {
        stopping = true;
        result.stopped = true;
        cv.notify_all();
      }
      if (stopping) return;
      // With lookahead 0 topUp() admits nothing, so nodes are admitted here, just before they
      // start.
      if (admitted.empty() && !ready.empty()) admitOne();
      if (admitted.empty()) {
        // Nodes on a cycle never become ready; this return ends the walk with them in not_run
        // instead of waiting forever.
        if (in_flight == 0) return;  // nothing left that could become ready
        cv.wait(lock);
        continue;
      }
      const size_t node = admitted.front();
      admitted.pop_front();
      topUp();
      ++in_flight;
      // Set before the run, so a node that fails still counts as run and stays out of not_run.
      ran[node] = true;
      lock.unlock();
      base::Status status;
      try {
        status = options.run(node);
      } catch (const std::exception& e) {
        // A fault in one node (say, a library refusing a malformed value)
        // fails that node; it must not end the process under the others.
        status = base::fail(std::string("internal error: ") + e.what());
      }
      lock.lock();
      --in_flight;
      if (!status) {
        result.errors.emplace_back(node, status.error());
        if (options.keep_going && options.keep_going()) {
          skipDependents(node);
          topUp();
        } else {
          stopping = true;
        }
      } else {
        for (size_t next : dependents[node]) {
          if (--waiting[next] == 0) ready.push_back(next);
        }
        topUp();
      }
      // Waiters wake for new ready nodes, for a stop, or to return when this was the last node
      // running.
      cv.notify_all();
    }
  };

  // Never more threads than nodes: a parallelism of 10 with 3 nodes gives 3.
  const size_t workers = std::max<size_t>(
      1, std::min<size_t>(count, static_cast<size_t>(std::max(1, options.parallelism))));
  std::vector<std::thread> pool;
  {
    std::lock_guard lock(mu);
    topUp();
  }
  for (size_t i = 0; i < workers && count > 0; ++i)
    pool.emplace_back(worker);
  for (auto& t : pool)
    t.join();

  for (size_t node : admitted) {
    if (options.abandon) options.abandon(node);
  }
  for (size_t node = 0; node < count; ++node) {
    if (ran[node]) continue;
    result.not_run.push_back(node);
    if (failed_cause[node] != kNone) result.skipped.emplace_back(node, failed_cause[node]);
  }
  return result;
}

}  // namespace host
