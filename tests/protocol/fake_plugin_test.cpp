// The protocol over pipes with a fake provider: wire forms of values and
// states through plan, apply, read and import; stray output; faults inside an
// operation; a request still in flight when input ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "sdk/hashed_set.h"
#include "tests/protocol/answers.h"

namespace testing_plugin {
namespace {

// The texts as the framework lists them in a set keyed by the default hash.
Json setOrder(std::initializer_list<const char*> texts) {
  // The order comes from the framework's own set, so the tests do not have to spell out an order
  // that depends on the hash.
  sdk::HashedSet set;
  for (const char* t : texts)
    set.add(sdk::Value(t));
  Json out = Json::array();
  for (const sdk::Value& v : set.list())
    out.push_back(v.asString());
  return out;
}

// Gives each test a plug-in process of its own, already configured, so that a test may close the
// input or leave a read waiting without disturbing the next.
class FakePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = PluginProcess::start(FAKE_PLUGIN);
    // A fatal failure here also keeps the test body from running, so the tests can use plugin_
    // without checking it.
    ASSERT_NE(plugin_, nullptr);
    EXPECT_EQ(result(*plugin_, "ConfigureProvider", {{"config", Json::object()}})["diagnostics"],
              Json::array());
  }

  // A null prior state plans a create, and a null config plans a destroy.
  Json plan(const Json& prior, const Json& config) {
    return result(*plugin_, "PlanResourceChange",
                  {{"type", "fake_item"}, {"prior_state", prior}, {"config", config}});
  }

  // Plans a create and applies the plan.
  Json create(const Json& config) {
    // The planned state goes back to the plug-in exactly as it came, as a host would send it.
    // Diagnostics of the plan are not looked at here.
    Json planned = plan(nullptr, config)["planned_state"];
    return result(*plugin_, "ApplyResourceChange",
                  {{"type", "fake_item"},
                   {"prior_state", nullptr},
                   {"planned_state", planned},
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
  Json planned_create = plan(nullptr, config);
  ASSERT_EQ(planned_create["diagnostics"], Json::array());
  const Json& planned = planned_create["planned_state"];
  EXPECT_EQ(planned["id"], "");
  EXPECT_EQ(planned["name"], "a");
  EXPECT_EQ(planned["tags"], setOrder({"z", "y", "x"}));
  EXPECT_EQ(planned["labels"], Json({{"k", "v"}}));
  // The lone object given for the block comes back as a list of one, with the nested set in set
  // order.
  EXPECT_EQ(planned["rule"], Json::array({{{"metric", "cpu"}, {"tags", setOrder({"b", "a"})}}}));
  EXPECT_EQ(planned["note"], Json({{"$unknown", true}}));
  // The config does not mention serial. It is computed and only create sets it, so the plan has to
  // mark it as unknown.
  EXPECT_EQ(planned["serial"], Json({{"$unknown", true}}));
  EXPECT_EQ(planned_create["requires_replace"], Json::array());

  // An apply works with known values, so the unknown note is replaced before the create.
  Json known = config;
  known["note"] = "n";
  Json created = create(known);
  ASSERT_EQ(created["diagnostics"], Json::array());
  Json state = created["new_state"];
  EXPECT_EQ(state["id"], "fake/a");
  EXPECT_EQ(state["serial"], "s-1");
  EXPECT_EQ(state["note"], "n");
  EXPECT_EQ(state["tags"], setOrder({"z", "y", "x"}));
  // Seven are name, note, tags, labels, rule and serial, plus id.
  EXPECT_EQ(state.size(), 7u) << "every attribute plus id: " << state.dump();

  // The fake read changes nothing, so any difference would come from decoding the state and
  // encoding it again.
  Json read = result(*plugin_, "ReadResource", {{"type", "fake_item"}, {"state", state}});
  EXPECT_EQ(read["new_state"], state);

  EXPECT_EQ(plan(state, nullptr)["planned_state"], nullptr);

  // The importer passes the given id straight into the state, so no such item has to exist.
  Json imported =
      result(*plugin_, "ImportResourceState", {{"type", "fake_item"}, {"id", "fake/x"}});
  ASSERT_EQ(imported["imported"].size(), 1u) << imported.dump();
  EXPECT_EQ(imported["imported"][0]["type"], "fake_item");
  EXPECT_EQ(imported["imported"][0]["state"]["id"], "fake/x");
}

// The host's plain request lines are read in one pass; lines in any other
// form go the document's way, and mean the same.
TEST_F(FakePlugin, ALineInAnotherFormGetsTheSameAnswer) {
  const std::string config =
      R"({"name":"a","rule":[{"metric":"cpu","tags":["b","a"]}],"tags":["x"]})";
  const std::string params = R"("prior_state":null,"type":"fake_item")";
  // The request id is fixed at 1 so that whole answers can be compared, id included.
  const std::string head = R"({"id":1,"jsonrpc":"2.0","method":"PlanResourceChange","params":)";
  // After the first line, the others in turn reorder the params, add a member outside them, give
  // config twice, where the later one must win, and write the block as a lone object.
  const std::string lines[] = {
      head + R"({"config":)" + config + "," + params + "}}",
      head + R"({"type":"fake_item","prior_state":null,"config":)" + config + "}}",
      head + R"({"config":)" + config + "," + params + R"(},"extra":true})",
      head + R"({"config":{"name":"other"},"config":)" + config + "," + params + "}}",
      head + R"({"config":{"name":"a","rule":{"metric":"cpu","tags":["b","a"]},"tags":["x"]},)" +
          params + "}}",
  };
  Json first;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(plugin_->write(line + "\n"));
    Json answer = nextAnswer(*plugin_);
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"]["diagnostics"], Json::array());
    // The first answer becomes the measure for the rest. Its own comparison below holds trivially.
    if (first.is_null()) first = answer;
    EXPECT_EQ(answer, first);
  }
  // Equal answers could still be equally wrong, so this checks that the block was really read.
  EXPECT_EQ(first["result"]["planned_state"]["rule"][0]["metric"], "cpu");
}

// The fake create writes through iostream, stdio and write(2). The last bypasses the library
// buffers, so descriptor 1 itself must lead to the log.
TEST_F(FakePlugin, StrayStandardOutputGoesToTheLog) {
  Json created = create({{"name", "stdout"}});
  EXPECT_EQ(created["new_state"]["id"], "fake/stdout");
  // A second request shows that answers are still in step, with no stray line between them.
  EXPECT_TRUE(result(*plugin_, "GetSchema").contains("resources"));
  plugin_->closeInput();
  // The log is read only after the process has ended, when nothing more can be added to it.
  EXPECT_EQ(plugin_->waitExit(), 0);
  const std::string log = plugin_->log();
  for (const char* stray :
       {"stray text from iostream", "stray text from stdio", "stray text from write"}) {
    EXPECT_NE(log.find(stray), std::string::npos) << stray;
  }
}

TEST_F(FakePlugin, FaultInAnOperationIsThatOperationsError) {
  Json failed = create({{"name", "throw"}});
  EXPECT_EQ(failed["new_state"], nullptr);
  ASSERT_FALSE(failed["diagnostics"].empty());
  EXPECT_EQ(failed["diagnostics"][0]["severity"], "error");
  // The same process must go on serving after the exception.
  EXPECT_EQ(create({{"name", "fine"}})["new_state"]["id"], "fake/fine");
}

// Does without the fixture, because progress has to be requested in GetSchema before the provider
// is configured, and a token is needed.
TEST(FakePluginProgress, RetriesReachTheHostThatAskedAheadOfTheAnswer) {
  const Json create = {{"type", "fake_item"},
                       {"prior_state", nullptr},
                       {"planned_state", {{"id", ""}, {"name", "progress"}}},
                       {"config", {{"name", "progress"}}}};
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked for progress" : "did not ask");
    auto plugin = PluginProcess::start(FAKE_PLUGIN);
    ASSERT_NE(plugin, nullptr);
    result(*plugin, "GetSchema", asked ? Json{{"progress", true}} : Json::object());
    result(*plugin, "ConfigureProvider", {{"config", {{"token", "token-of-the-account"}}}});
    // Only sends the request, so that the lines that come back can be read one at a time below.
    ASSERT_TRUE(plugin->call(7, "ApplyResourceChange", create));
    if (asked) {
      for (const char* message :
           {"retrying: connection refused (attempt 2 of 5) in 1s",
            "retrying: the service refused (sensitive value) (attempt 3 of 5) in 2s"}) {
        // A progress message has no id of its own and names its request in params. The token is a
        // sensitive setting, so its value must be masked in the text.
        EXPECT_EQ(nextAnswer(*plugin), (Json{{"jsonrpc", "2.0"},
                                             {"method", "Progress"},
                                             {"params", {{"id", 7}, {"message", message}}}}));
      }
    }
    // When progress was not requested this is the very first line after the call, so an unwanted
    // message would fail the id check.
    Json answer = nextAnswer(*plugin);
    EXPECT_EQ(answer["id"], 7) << answer.dump();
    EXPECT_EQ(answer["result"]["new_state"]["id"], "fake/progress") << answer.dump();
  }
}

// A named pipe that a fake_wait read blocks on until it is released.
class Gate {
 public:
  Gate() {
    char dir_template[] = "/tmp/plugin-fifo-XXXXXX";
    // mkdtemp replaces the X characters in place and makes a new directory, so gates that exist at
    // the same time never share a pipe.
    if (::mkdtemp(dir_template)) dir_ = dir_template;
    path_ = dir_ + "/gate";
    ok_ = !dir_.empty() && ::mkfifo(path_.c_str(), 0600) == 0;
  }
  ~Gate() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  bool ok() const { return ok_; }

  Json readParams() const { return {{"type", "fake_wait"}, {"config", {{"path", path_}}}}; }

  // Writes the text and closes: the read then returns. False when no read
  // had the pipe open within the timeout.
  bool release(const char* text) {
    // Opening a pipe for writing blocks until a reader opens it. Doing so in another thread allows
    // a time limit, and success proves that the plug-in's read has started.
    std::future<bool> written = std::async(std::launch::async, [&] {
      int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      const ssize_t size = static_cast<ssize_t>(std::strlen(text));
      bool done = fd >= 0 && ::write(fd, text, size) == size;
      if (fd >= 0) ::close(fd);
      return done;
    });
    if (written.wait_for(10s) == std::future_status::ready) return written.get();
    // No reader came: open the reading end here so that the writer returns.
    ::close(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // Leaving the function destroys the future, which waits for its thread. The writer therefore
    // had to be freed first, or this return would hang.
    return false;
  }

 private:
  std::string dir_;
  std::string path_;
  bool ok_ = false;
};

// The gates are released in the reverse order of the requests. If requests were served one by one,
// the second read would never open its pipe and the release would time out.
TEST_F(FakePlugin, RequestsAreServedConcurrently) {
  Gate first, second;
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(plugin_->call(1, "ReadDataSource", first.readParams()));
  ASSERT_TRUE(plugin_->call(2, "ReadDataSource", second.readParams()));
  // The second is answered while the first is still waiting.
  ASSERT_TRUE(second.release("two")) << "the second read never started";
  EXPECT_EQ(nextAnswer(*plugin_)["id"], 2);
  ASSERT_TRUE(first.release("one"));
  EXPECT_EQ(nextAnswer(*plugin_)["id"], 1);
}

TEST_F(FakePlugin, RequestInFlightAtEndOfInputIsAnswered) {
  Gate gate;
  ASSERT_TRUE(gate.ok());
  ASSERT_TRUE(plugin_->call(1, "ReadDataSource", gate.readParams()));
  plugin_->closeInput();
  // The read is blocked on the pipe until it is released here, so it is
  // certainly under way when input ends.
  ASSERT_TRUE(gate.release("done")) << "the data source read never opened the pipe";
  // The answer can only be written after the input was closed, since the read had been waiting on
  // the gate until then.
  Json answer = nextAnswer(*plugin_);
  EXPECT_EQ(answer["id"], 1);
  EXPECT_EQ(answer["result"]["state"]["answer"], "done") << answer.dump();
  // The plug-in must finish the pending request first and then end normally.
  EXPECT_EQ(plugin_->waitExit(), 0);
}

}  // namespace
}  // namespace testing_plugin
