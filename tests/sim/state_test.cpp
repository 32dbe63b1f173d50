// The state file: objects and numbering survive a restart; the file is
// private, written whole, and never replaced by a start that cannot read it.
#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/sim/sim_process.h"

namespace simtest {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

constexpr const char* kGraph = R"({"title":"latency"})";
constexpr const char* kBundle = R"({"brokers":["/broker/1"],"display_name":"web","type":"http"})";

json parse(const std::string& text) {
  return json::parse(text, nullptr, false);
}

// Starts that use the same folder share one state file, which is how a test restarts the simulator
// on its old data. The token is listed because these arguments replace the default ones.
std::vector<std::string> stateArgs(const TempDir& dir) {
  return {"--token", kToken, "--state", dir.file("state.json")};
}

TEST(SimStateTest, ObjectsAndNumberingSurviveARestart) {
  TempDir dir;
  std::string graph, bundle;
  {
    auto sim = SimProcess::start(stateArgs(dir));
    ASSERT_NE(sim, nullptr);
    graph = sim->call("POST", "/v2/graph", kGraph).body;
    sim->call("POST", "/v2/graph", kGraph);
    // Graph 2 is made and deleted so that the highest number handed out is above the highest one
    // still stored.
    ASSERT_EQ(sim->call("DELETE", "/v2/graph/2").status, 204);
    bundle = sim->call("POST", "/v2/check_bundle", kBundle).body;
    EXPECT_EQ(sim->stop(), 0);
  }
  struct stat st {};
  ASSERT_EQ(stat(dir.file("state.json").c_str(), &st), 0);
  // The mask keeps the permission bits alone; 0600 means that only the owner can read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("state.json.tmp")));

  auto sim = SimProcess::start(stateArgs(dir));
  ASSERT_NE(sim, nullptr);
  // Graph 1 is the only one left, so the whole list is its earlier answer between brackets, byte
  // for byte.
  EXPECT_EQ(sim->call("GET", "/v2/graph").body, "[" + graph + "]");
  EXPECT_EQ(sim->call("GET", "/v2/check_bundle/1").body, bundle);
  // Only graph 1 is still stored, so counting on from the objects would give 2. Getting 3 shows
  // that the counter itself was saved.
  EXPECT_EQ(parse(sim->call("POST", "/v2/graph", kGraph).body)["_cid"], "/graph/3")
      << "a deleted number is not handed out again";
  EXPECT_EQ(parse(sim->call("POST", "/v2/check_bundle", kBundle).body)["_checks"],
            json({"/check/2"}));
}

TEST(SimStateTest, EveryChangeIsOnDiskBeforeItIsAnswered) {
  TempDir dir;
  auto sim = SimProcess::start(stateArgs(dir));
  ASSERT_NE(sim, nullptr);
  sim->call("POST", "/v2/graph", kGraph);
  // The file is read while the simulator is still running, straight after the answer, so a save
  // put off until the stop would fail here.
  json state = parse(readFile(dir.file("state.json")));
  ASSERT_EQ(state["objects"].size(), 1u);
  EXPECT_EQ(state["objects"][0]["_cid"], "/graph/1");
  EXPECT_EQ(readFile(dir.file("state.json")), sim->call("GET", "/_sim/dump", "", nullptr).body);
  // A reset counts as a change too, and must empty the list in the file at once.
  sim->call("POST", "/_sim/reset", "", nullptr);
  EXPECT_EQ(parse(readFile(dir.file("state.json")))["objects"].size(), 0u);
}

TEST(SimStateTest, ChangeThatCannotBeSavedIsUndone) {
  TempDir dir;
  auto sim = SimProcess::start(stateArgs(dir));
  ASSERT_NE(sim, nullptr);
  sim->call("POST", "/v2/graph", kGraph);
  // A folder in the file's place makes the final rename fail.
  std::filesystem::remove(dir.file("state.json"));
  std::filesystem::create_directory(dir.file("state.json"));
  // The create fails at the save, and the error must name the file.
  Reply failed = sim->call("POST", "/v2/graph", kGraph);
  EXPECT_EQ(failed.status, 500);
  EXPECT_THAT(failed.body, HasSubstr("state.json"));
  EXPECT_EQ(sim->call("DELETE", "/v2/graph/1").status, 500);
  // One graph in the list covers both failures: the refused create left no second graph, and the
  // refused delete put the first one back.
  EXPECT_EQ(parse(sim->call("GET", "/v2/graph").body).size(), 1u);

  std::filesystem::remove(dir.file("state.json"));
  // With the folder gone saving works again. The failed create did not use up its number, so this
  // graph is 2 and not 3, unlike a number freed by a delete.
  EXPECT_EQ(parse(sim->call("POST", "/v2/graph", kGraph).body)["_cid"], "/graph/2");
}

TEST(SimStateTest, HandWrittenStateFileIsLoadedAndNumberingGoesOnAfterIt) {
  TempDir dir;
  // This file holds no counters, so numbering has to come from the objects: bundle 4 leads to 5,
  // and check 7 to 8.
  writeFile(dir.file("state.json"),
            R"({"version":1,"objects":[)"
            R"({"_cid":"/check_bundle/4","brokers":["/broker/1"],"_checks":["/check/7"],)"
            R"("display_name":"old","type":"http","unknown":1},)"
            R"({"_cid":"/graph/2","title":"kept"}]})");
  auto sim = SimProcess::start(stateArgs(dir));
  ASSERT_NE(sim, nullptr);
  json old = parse(sim->call("GET", "/v2/check_bundle/4").body);
  EXPECT_EQ(old["display_name"], "old");
  // A member that the record does not know is dropped when such an object is loaded.
  EXPECT_FALSE(old.contains("unknown"));
  EXPECT_EQ(parse(sim->call("GET", "/v2/graph/2").body)["title"], "kept");
  json made = parse(sim->call("POST", "/v2/check_bundle", kBundle).body);
  EXPECT_EQ(made["_cid"], "/check_bundle/5");
  EXPECT_EQ(made["_checks"], json({"/check/8"}));
}

TEST(SimStateTest, UnreadableStateFileStopsTheStartAndIsKept) {
  // The cases go from broken text, through a wrong version and wrong objects, to a member of the
  // wrong type. Each message must name the part at fault.
  struct Case {
    const char* name;
    const char* content;
    const char* message;
  } cases[] = {
      {"not JSON", "{\"version\":1,", "not a JSON object"},
      {"other version", R"({"version":9,"objects":[]})", "unsupported version 9"},
      {"unknown object", R"({"version":1,"objects":[{"_cid":"/alert/1"}]})", "/alert/1"},
      {"collector", R"({"version":1,"objects":[{"_cid":"/broker/1"}]})", "/broker/1"},
      {"objects not a list", R"({"version":1,"objects":{}})", "\"objects\""},
      {"not the record's shape", R"({"version":1,"objects":[{"_cid":"/graph/1","title":1}]})",
       "Graph.title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("state.json"), c.content);
    // These arguments go straight to runToExit, so the listen address is given here; port 0 avoids
    // a clash with other tests. The bad state file must end the run, as nothing else would.
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--state", dir.file("state.json")};
    Exit exit = runToExit(args);
    EXPECT_EQ(exit.status, 1);
    EXPECT_THAT(exit.output, HasSubstr(dir.file("state.json")));
    EXPECT_THAT(exit.output, HasSubstr(c.message));
    // The refused file must keep its exact bytes, so that its owner can still repair it.
    EXPECT_EQ(readFile(dir.file("state.json")), c.content);
  }
}

}  // namespace
}  // namespace simtest
