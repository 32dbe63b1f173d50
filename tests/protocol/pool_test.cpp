// The workers of a channel: every line is served, as many at once as are in
// flight up to the bound, by no more threads than that plus the reader.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/protocol_framing.h"
#include "sdk/protocol_pool.h"

namespace sdk {
namespace {

struct Served {
  std::vector<std::string> lines, too_long;
  size_t most_at_once = 0;
  size_t threads = 0;
};

// Serves the input through a pipe. Each line waits until hold lines are
// being served at once (or 300 ms have passed, for the bounded case), so
// that the threads a burst needs are seen.
Served serve(const std::string& input, size_t max_threads, size_t hold, size_t cap = 64) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread feeder([&] {
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
  });
  Served out;
  std::mutex mu;
  std::condition_variable cv;
  size_t now = 0;
  std::set<std::thread::id> ids;
  const LineHandlers handlers{
      .line =
          [&](std::string line) {
            std::unique_lock<std::mutex> lock(mu);
            out.lines.push_back(std::move(line));
            ids.insert(std::this_thread::get_id());
            out.most_at_once = std::max(out.most_at_once, ++now);
            cv.notify_all();
            cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return now >= hold; });
            hold = 0;  // once reached, the rest go through
            --now;
          },
      .too_long =
          [&](const std::string& prefix, size_t length) {
            std::lock_guard<std::mutex> lock(mu);
            out.too_long.push_back(prefix + "/" + std::to_string(length));
          },
  };
  LineReader reader(fds[0], cap);
  TextBudget budget(1 << 20);
  serveLines(reader, budget, max_threads, handlers);
  feeder.join();
  ::close(fds[0]);
  out.threads = ids.size();
  std::sort(out.lines.begin(), out.lines.end());
  return out;
}

TEST(ServeLines, ServesEveryLineWithTheThreadsInFlightNeed) {
  std::string burst;
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    burst += "r" + std::to_string(i) + "\n";
    expected.push_back("r" + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());

  // Ten at once: ten threads serve them, and a thread starts only when all
  // are busy, so there is at most one more.
  Served wide = serve(burst + "\n  \n", 64, 10);
  EXPECT_EQ(wide.lines, expected);
  EXPECT_EQ(wide.most_at_once, 10u);
  EXPECT_LE(wide.threads, 11u);

  // The bound holds: three at once at most, and every line still served.
  Served narrow = serve(burst, 3, 10);
  EXPECT_EQ(narrow.lines, expected);
  EXPECT_EQ(narrow.most_at_once, 3u);
}

TEST(ServeLines, AnOverLongLineIsReportedAndReadingGoesOn) {
  Served s = serve("a\n" + std::string(100, 'x') + "\nb\n", 4, 1, 10);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.too_long, (std::vector<std::string>{"xxxxxxxxxx/100"}));
}

}  // namespace
}  // namespace sdk
