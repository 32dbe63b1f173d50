/*
 * Checks the text of elapsed times and the moments at which running operations are reported. The
 * test replaces the clock with a variable and calls check() itself, so no real time needs to pass.
 * An operation is followed from track() until the object it returns goes out of scope.
 */
#include "host/progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace host {
namespace {

using std::chrono::seconds;
using testing::ElementsAre;

TEST(ProgressTest, WholeSecondsText) {
  const std::pair<int, const char*> cases[] = {{0, "0s"},    {10, "10s"},    {59, "59s"},
                                               {60, "1m0s"}, {130, "2m10s"}, {3725, "1h2m5s"}};
  for (const auto& [s, text] : cases)
    EXPECT_EQ(wholeSecondsText(seconds(s)), text) << s;
}

TEST(ProgressTest, EachOperationIsNamedOnceEveryIntervalUntilItEnds) {
  const SteadyTime start{};
  SteadyTime now = start;
  std::vector<std::string> lines;
  Console console([&](std::string_view t) { lines.emplace_back(t); }, [](std::string_view) {},
                  [](std::string&) { return false; });
  // The thread never looks on its own: the test calls check().
  ProgressTicker ticker(console, {.now = [&] { return now; }, .poll = std::chrono::hours(1)});
  // Elapsed time counts from each operation's own start and is shown rounded down to the interval:
  // db starts at 4, so the look at 15 finds 11 seconds and prints 10s.
  auto at = [&](int s) {
    now = start + seconds(s);
    ticker.check();
  };
  {
    auto web = ticker.track("nivora_check.web", "creating");
    at(4);
    auto db = ticker.track("nivora_check.db", "destroying");
    at(9);
    at(10);
    at(15);
    at(24);
    {
      // Started at 24 and ended after 25, this one never reaches an interval and leaves no line.
      auto quick = ticker.track("nivora_metric.m", "updating");
      at(25);
    }
    at(75);  // a late look shows the latest interval once, not a burst
  }
  at(200);  // both ended: nothing more
  EXPECT_THAT(lines, ElementsAre("nivora_check.web: Still creating... [10s elapsed]\n",
                                 "nivora_check.db: Still destroying... [10s elapsed]\n",
                                 "nivora_check.web: Still creating... [20s elapsed]\n",
                                 "nivora_check.db: Still destroying... [20s elapsed]\n",
                                 "nivora_check.web: Still creating... [1m10s elapsed]\n",
                                 "nivora_check.db: Still destroying... [1m10s elapsed]\n"));
}

}  // namespace
}  // namespace host
