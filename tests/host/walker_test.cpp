#include "host/walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace host {
namespace {

TEST(WalkerTest, RunsEachNodeAfterItsDependenciesWithinTheParallelism) {
  // 0 <- 1 <- 3, 0 <- 2 <- 3, and 4..19 independent.
  std::vector<std::vector<size_t>> deps(20);
  deps[1] = {0};
  deps[2] = {0};
  deps[3] = {1, 2};
  std::mutex mu;
  std::vector<size_t> finished;
  std::atomic<int> running = 0, most = 0;
  WalkOptions options;
  options.parallelism = 4;
  options.run = [&](size_t node) -> base::Status {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard lock(mu);
      for (size_t d : deps[node]) {
        EXPECT_NE(std::find(finished.begin(), finished.end(), d), finished.end())
            << node << " started before " << d;
      }
    }
    std::this_thread::yield();
    std::lock_guard lock(mu);
    finished.push_back(node);
    --running;
    return {};
  };
  auto result = walk(deps, options);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_TRUE(result.not_run.empty());
  EXPECT_EQ(finished.size(), 20u);
  EXPECT_LE(most.load(), 4);
}

// After an error, what is under way finishes and nothing new starts.
TEST(WalkerTest, AnErrorLetsRunningNodesFinishAndStartsNothingNew) {
  std::vector<std::vector<size_t>> deps(10);
  std::mutex mu;
  std::condition_variable cv;
  bool failed = false;
  std::vector<size_t> started, admitted, abandoned;
  WalkOptions options;
  options.parallelism = 2;
  options.lookahead = 2;
  options.admit = [&](size_t n) { admitted.push_back(n); };  // under the walker's lock
  options.abandon = [&](size_t n) { abandoned.push_back(n); };
  options.run = [&](size_t node) -> base::Status {
    std::unique_lock lock(mu);
    started.push_back(node);
    if (node == 0) {
      // Fails only once node 1 is under way, so that 1 is in flight.
      cv.wait(lock, [&] { return started.size() >= 2; });
      failed = true;
      cv.notify_all();
      return base::fail("node 0 broke");
    }
    cv.notify_all();
    cv.wait(lock, [&] { return failed; });
    return {};
  };
  auto result = walk(deps, options);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].first, 0u);
  EXPECT_EQ(result.errors[0].second.text, "node 0 broke");
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(result.not_run.size(), 8u);
  // Admitted ahead but never run: each is abandoned, so its preparation can be undone.
  for (size_t n : abandoned) {
    EXPECT_EQ(std::count(started.begin(), started.end(), n), 0);
    EXPECT_EQ(std::count(admitted.begin(), admitted.end(), n), 1);
  }
  EXPECT_EQ(admitted.size(), started.size() + abandoned.size());
}

TEST(WalkerTest, AFailedNodeNeverReleasesItsDependents) {
  std::vector<std::vector<size_t>> deps = {{}, {0}, {1}};
  std::vector<size_t> ran;
  WalkOptions options;
  options.run = [&](size_t n) -> base::Status {
    ran.push_back(n);
    return n == 0 ? base::fail("no") : base::Status{};
  };
  auto result = walk(deps, options);
  EXPECT_EQ(ran, (std::vector<size_t>{0}));
  EXPECT_EQ(result.not_run, (std::vector<size_t>{1, 2}));
}

TEST(WalkerTest, AStopRequestEndsTheWalkLikeAnError) {
  std::vector<std::vector<size_t>> deps(5);
  std::atomic<int> ran = 0;
  WalkOptions options;
  options.parallelism = 1;
  options.run = [&](size_t) -> base::Status {
    ++ran;
    return {};
  };
  options.stop_requested = [&] { return ran.load() >= 2; };
  auto result = walk(deps, options);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(result.not_run.size(), 3u);
}

}  // namespace
}  // namespace host
