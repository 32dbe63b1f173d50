/*
 * Drives walk() over small dependency lists, where deps[n] names the nodes that must finish before
 * n starts, and checks what the result reports as failed, skipped or not run. Each test puts its
 * behaviour into the callbacks of WalkOptions, which record node numbers in locals captured by
 * reference. Where nodes can overlap, those records are atomic or guarded by a mutex; a
 * parallelism of 1 makes the order exact enough to compare whole lists.
 */
#include "host/walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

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
    // A failed exchange reloads seen, so the loop ends once most is at least now. If another
    // thread has raised it to 4 while this one holds 3, the 4 is not overwritten.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard lock(mu);
      for (size_t d : deps[node]) {
        EXPECT_NE(std::find(finished.begin(), finished.end(), d), finished.end())
            << node << " started before " << d;
      }
    }
    // The lock is free here, so other nodes can overlap with this one while running still counts
    // it.
    std::this_thread::yield();
    std::lock_guard lock(mu);
    // Recorded before returning, since a dependent may start as soon as this call has ended and
    // looks for this node in finished.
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

// After an error nothing new starts; nodes admitted ahead are abandoned so
// that their preparation can be undone.
TEST(WalkerTest, AnErrorStartsNothingNew) {
  std::vector<std::vector<size_t>> deps(10);
  std::vector<size_t> started, admitted, abandoned;
  WalkOptions options;
  options.parallelism = 1;
  options.lookahead = 3;
  options.admit = [&](size_t n) { admitted.push_back(n); };
  options.abandon = [&](size_t n) { abandoned.push_back(n); };
  options.run = [&](size_t node) -> base::Status {
    started.push_back(node);
    return node == 2 ? base::fail("node 2 broke") : base::Status{};
  };
  auto result = walk(deps, options);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].first, 2u);
  EXPECT_EQ(result.errors[0].second.text, "node 2 broke");
  EXPECT_EQ(started, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(result.not_run, (std::vector<size_t>{3, 4, 5, 6, 7, 8, 9}));
  // With node 2 running, a lookahead of 3 has admitted 3, 4 and 5, so just these have preparation
  // to undo; 6 to 9 were not admitted and appear in not_run alone.
  EXPECT_EQ(abandoned, (std::vector<size_t>{3, 4, 5}));
  EXPECT_EQ(admitted, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
}

// A node under way when another fails runs to its end and counts as run.
TEST(WalkerTest, AnErrorLetsWhatIsUnderWayFinish) {
  std::vector<std::vector<size_t>> deps(10);
  std::mutex mu;
  std::condition_variable cv;
  bool failed = false, second_started = false, second_finished = false;
  WalkOptions options;
  options.parallelism = 2;
  options.run = [&](size_t node) -> base::Status {
    std::unique_lock lock(mu);
    if (node == 0) {
      // Node 0 fails only after node 1 has started, and node 1 ends only after failed is set. This
      // needs a parallelism of 2: with one node at a time, node 0 would wait here forever.
      cv.wait(lock, [&] { return second_started; });
      failed = true;
      cv.notify_all();
      return base::fail("node 0 broke");
    }
    if (node == 1) {
      second_started = true;
      cv.notify_all();
      cv.wait(lock, [&] { return failed; });
      second_finished = true;
    }
    return {};
  };
  auto result = walk(deps, options);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_TRUE(second_finished);
  EXPECT_EQ(std::count(result.not_run.begin(), result.not_run.end(), 1u), 0);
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

// Going on past a failure: what waits for it, directly or not, is skipped
// with the failure named; everything else runs.
TEST(WalkerTest, KeepingGoingSkipsOnlyTheDependentsOfAFailure) {
  // 0 <- 1 <- 2, 0 <- 3, 4 alone, 5 <- 6 with 5 failing too.
  std::vector<std::vector<size_t>> deps = {{}, {0}, {1}, {0, 4}, {}, {}, {5}};
  std::mutex mu;
  std::vector<size_t> ran;
  WalkOptions options;
  options.parallelism = 3;
  options.keep_going = [] { return true; };
  options.run = [&](size_t n) -> base::Status {
    std::lock_guard lock(mu);
    ran.push_back(n);
    return n == 0 || n == 5 ? base::fail("no") : base::Status{};
  };
  auto result = walk(deps, options);
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<size_t>{0, 4, 5}));
  EXPECT_EQ(result.errors.size(), 2u);
  EXPECT_EQ(result.not_run, (std::vector<size_t>{1, 2, 3, 6}));
  using Skip = std::pair<size_t, size_t>;
  // Each pair is the skipped node, then the failure behind it: 2 waits for 1, which did not run
  // itself, so it names 0. Node 3 is skipped although its other dependency, 4, succeeded.
  EXPECT_EQ(result.skipped, (std::vector<Skip>{{1, 0}, {2, 0}, {3, 0}, {6, 5}}));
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
  // Turns true once the second node has counted itself; with one node at a time exactly 2 of the 5
  // run and 3 are left.
  options.stop_requested = [&] { return ran.load() >= 2; };
  auto result = walk(deps, options);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(result.not_run.size(), 3u);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// A node that throws fails alone; the process and the walk's report go on.
TEST(WalkerTest, AThrowingNodeIsAnErrorNotACrash) {
  std::vector<std::vector<size_t>> deps(3);
  WalkOptions options;
  options.parallelism = 1;
  options.run = [&](size_t node) -> base::Status {
    if (node == 1) throw std::runtime_error("boom");
    return {};
  };
  auto result = walk(deps, options);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].first, 1u);
  EXPECT_EQ(result.errors[0].second.text, "internal error: boom");
  // keep_going is not set, so the exception ends the walk as a returned error would.
  EXPECT_EQ(result.not_run, (std::vector<size_t>{2}));
}

}  // namespace
}  // namespace host
