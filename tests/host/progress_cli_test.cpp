// What the operator sees while operations are under way: the "Still
// creating..." lines, and the plug-in's retries as warnings under the address.
#include <stdlib.h>

#include <mutex>

#include "host/commands.h"
#include "tests/host/cli_fixture.h"

namespace testing_host {
namespace {

TEST_F(CliTest, RetriesOfTheOperationUnderWayAreShownUnderItsAddress) {
  declare({{"a", {{"name", "retry-a"}}}, {"b", {{"name", "quiet"}}}});
  RunResult r = applyOk();
  EXPECT_TRUE(
      contains(r.err,
               "Warning: fake_thing.a: retrying: connection refused (attempt 2 of 5) in 1s\n"
               "Warning: fake_thing.a: retrying: the service answered 503 (attempt 3 of 5) "
               "in 2s\n"))
      << r.err;
  // Progress for no request under way is passed over; the run goes on.
  EXPECT_FALSE(contains(r.err, "for no request under way")) << r.err;
  EXPECT_FALSE(contains(r.err, "fake_thing.b")) << r.err;
  EXPECT_TRUE(contains(r.out, "Apply complete! Resources: 2 added")) << r.out;
}

// A clock that runs a thousand times faster than the real one, so that ten
// seconds of it pass in ten real milliseconds.
host::SteadyTime fastNow() {
  static const auto start = std::chrono::steady_clock::now();
  return start + (std::chrono::steady_clock::now() - start) * 1000;
}

class ProgressTest : public CliTest {
 protected:
  ProgressTest() {
    ::setenv("FAKE_STORE", path("service.json").c_str(), 1);
    options_.declaration_path = path("gantrel.json");
    options_.state_path = path("gantrel.state.json");
    options_.plugin_flag = FAKE_PLUGIN;
    options_.auto_approve = true;
    options_.progress = {.now = fastNow, .poll = std::chrono::milliseconds(2)};
  }
  ~ProgressTest() override { ::unsetenv("FAKE_STORE"); }

  // The command's standard output.
  std::string run(int (*command)(const host::Options&, host::Console&)) {
    std::string out, err;
    host::Console console([&](std::string_view t) { out += t; },
                          [&](std::string_view t) { err += t; },
                          [](std::string&) { return false; });
    EXPECT_EQ(command(options_, console), 0) << out << err;
    return out;
  }

  host::Options options_;
};

TEST_F(ProgressTest, AnOperationUnderWayIsNamedEveryTenSeconds) {
  struct Step {
    Json things, extra;
    int (*command)(const host::Options&, host::Console&);
    std::string address, verb, done;
  };
  const Json none = Json::object();
  const Json created = {{"a", {{"name", "slow-150"}}}};
  const Json changed = {{"a", {{"name", "slow-150"}, {"value", 2}}}};
  const Json source = {{"data", {{"fake_source", {{"s", {{"name", "slow-150"}}}}}}}};
  const Step steps[] = {
      {created, none, host::runApply, "fake_thing.a", "creating",
       "fake_thing.a: Creation complete"},
      {changed, none, host::runApply, "fake_thing.a", "updating",
       "fake_thing.a: Modifications complete"},
      // A refresh's read of the object, then a data source read while planning.
      {changed, none, host::runRefresh, "fake_thing.a", "reading", "Refresh complete"},
      {changed, source, host::runPlan, "data.fake_source.s", "reading",
       "data.fake_source.s: Read complete"},
      // The object forgotten, then imported again: the import's read.
      {changed, none,
       [](const host::Options& o, host::Console& c) {
         if (int rc = host::runStateRemove(o, c, {"fake_thing.a"}); rc != 0) return rc;
         return host::runImport(o, c, "fake_thing.a", "/thing/1");
       },
       "fake_thing.a", "reading", "fake_thing.a: Import complete"},
      {changed, none, host::runDestroy, "fake_thing.a", "destroying",
       "fake_thing.a: Destruction complete"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.address + " " + step.verb);
    declare(step.things, step.extra);
    const std::string out = run(step.command);
    const std::string still = step.address + ": Still " + step.verb + "... [";
    // A loaded machine may skip a mark, never show another figure: each
    // line names a whole number of intervals.
    int lines = 0;
    for (size_t at = out.find(still); at != std::string::npos; at = out.find(still, at + 1)) {
      const std::string line = out.substr(at, out.find('\n', at) - at);
      EXPECT_TRUE(line.ends_with("0s elapsed]")) << line;
      ++lines;
    }
    EXPECT_GE(lines, 2) << out;
    // Nothing after the operation ends.
    const size_t done = out.find(step.done);
    ASSERT_NE(done, std::string::npos) << out;
    EXPECT_FALSE(contains(out.substr(done), still)) << out;
  }
}

}  // namespace
}  // namespace testing_host
