// The protocol over pipes with a fake provider: wire forms of values and
// states through plan, apply, read and import; stray output; faults inside an
// operation; a request still in flight when input ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "sdk/hashed_set.h"
#include "tests/protocol/answers.h"

namespace testing_plugin {
namespace {

// The texts as the framework lists them in a set keyed by the default hash.
Json setOrder(std::initializer_list<const char*> texts) {
  sdk::HashedSet set;
  for (const char* t : texts)
    set.add(sdk::Value(t));
  Json out = Json::array();
  for (const sdk::Value& v : set.list())
    out.push_back(v.asString());
  return out;
}

class FakePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = PluginProcess::start(FAKE_PLUGIN);
    ASSERT_NE(plugin_, nullptr);
    EXPECT_EQ(result(*plugin_, "ConfigureProvider", {{"config", Json::object()}})["diagnostics"],
              Json::array());
  }

  Json apply(const Json& prior, const Json& config) {
    return result(*plugin_, "ApplyResourceChange",
                  {{"type", "fake_item"},
                   {"prior_state", prior},
                   {"planned_state", nullptr},
                   {"config", config}});
  }

  std::unique_ptr<PluginProcess> plugin_;
};

TEST_F(FakePlugin, ValuesTravelInTheirWireForms) {
  const Json config = {
      {"name", "a"},
      {"tags", {"z", "y", "x"}},
      {"labels", {{"k", "v"}}},
      {"rule", {{"metric", "cpu"}, {"tags", {"b", "a"}}}},  // one object for a one-element block
      {"note", {{"$unknown", true}}},
  };
  Json plan = result(*plugin_, "PlanResourceChange",
                     {{"type", "fake_item"}, {"prior_state", nullptr}, {"config", config}});
  ASSERT_EQ(plan["diagnostics"], Json::array());
  const Json& planned = plan["planned_state"];
  EXPECT_EQ(planned["id"], "");
  EXPECT_EQ(planned["name"], "a");
  EXPECT_EQ(planned["tags"], setOrder({"z", "y", "x"}));
  EXPECT_EQ(planned["labels"], Json({{"k", "v"}}));
  EXPECT_EQ(planned["rule"], Json::array({{{"metric", "cpu"}, {"tags", setOrder({"b", "a"})}}}));
  EXPECT_EQ(planned["note"], Json({{"$unknown", true}}));
  EXPECT_EQ(planned["serial"], Json({{"$unknown", true}}));
  EXPECT_EQ(plan["requires_replace"], Json::array());

  Json known = config;
  known["note"] = "n";
  Json created = apply(nullptr, known);
  ASSERT_EQ(created["diagnostics"], Json::array());
  Json state = created["new_state"];
  EXPECT_EQ(state["id"], "fake/a");
  EXPECT_EQ(state["serial"], "s-1");
  EXPECT_EQ(state["note"], "n");
  EXPECT_EQ(state["tags"], setOrder({"z", "y", "x"}));
  EXPECT_EQ(state.size(), 7u) << "every attribute plus id: " << state.dump();

  Json read = result(*plugin_, "ReadResource", {{"type", "fake_item"}, {"state", state}});
  EXPECT_EQ(read["new_state"], state);

  Json destroy = result(*plugin_, "PlanResourceChange",
                        {{"type", "fake_item"}, {"prior_state", state}, {"config", nullptr}});
  EXPECT_EQ(destroy["planned_state"], nullptr);

  Json imported =
      result(*plugin_, "ImportResourceState", {{"type", "fake_item"}, {"id", "fake/x"}});
  ASSERT_EQ(imported["imported"].size(), 1u) << imported.dump();
  EXPECT_EQ(imported["imported"][0]["type"], "fake_item");
  EXPECT_EQ(imported["imported"][0]["state"]["id"], "fake/x");
}

TEST_F(FakePlugin, StrayStandardOutputGoesToTheLog) {
  Json created = apply(nullptr, {{"name", "stdout"}});
  EXPECT_EQ(created["new_state"]["id"], "fake/stdout");
  EXPECT_TRUE(result(*plugin_, "GetSchema").contains("resources"));
  plugin_->closeInput();
  EXPECT_EQ(plugin_->waitExit(), 0);
  const std::string log = plugin_->log();
  for (const char* stray :
       {"stray text from iostream", "stray text from stdio", "stray text from write"}) {
    EXPECT_NE(log.find(stray), std::string::npos) << stray;
  }
}

TEST_F(FakePlugin, FaultInAnOperationIsThatOperationsError) {
  Json failed = apply(nullptr, {{"name", "throw"}});
  EXPECT_EQ(failed["new_state"], nullptr);
  ASSERT_FALSE(failed["diagnostics"].empty());
  EXPECT_EQ(failed["diagnostics"][0]["severity"], "error");
  EXPECT_EQ(apply(nullptr, {{"name", "fine"}})["new_state"]["id"], "fake/fine");
}

TEST_F(FakePlugin, RequestInFlightAtEndOfInputIsAnswered) {
  char dir_template[] = "/tmp/plugin-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string fifo = std::string(dir_template) + "/release";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  ASSERT_TRUE(
      plugin_->call(1, "ReadDataSource", {{"type", "fake_wait"}, {"config", {{"path", fifo}}}}));
  plugin_->closeInput();
  // The read is blocked on the pipe until it is opened here, so it is
  // certainly under way when input ends.
  std::future<bool> released = std::async(std::launch::async, [&] {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && ::write(fd, "done", 4) == 4;
    if (fd >= 0) ::close(fd);
    return written;
  });
  if (released.wait_for(10s) != std::future_status::ready) {
    // The read never started: open the reading end here so the writer returns.
    ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    FAIL() << "the data source read never opened the pipe";
  }
  ASSERT_TRUE(released.get());

  Json answer = nextAnswer(*plugin_);
  EXPECT_EQ(answer["id"], 1);
  EXPECT_EQ(answer["result"]["state"]["answer"], "done") << answer.dump();
  EXPECT_EQ(plugin_->waitExit(), 0);
  ::unlink(fifo.c_str());
  ::rmdir(dir_template);
}

}  // namespace
}  // namespace testing_plugin
