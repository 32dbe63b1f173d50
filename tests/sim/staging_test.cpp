// Raw staging under /_sim/objects/: any JSON becomes the stored bytes of a
// CID, which the API then answers unchanged, and which a restart keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/sim/sim_process.h"

namespace simtest {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Not the canonical form: members out of order, one the record does not
// know, a member of the wrong type, white space.
constexpr const char* kOddBundle =
    "{ \"type\":\"http\", \"_cid\":\"/check_bundle/3\", \"period\":\"sixty\",\n"
    "  \"_checks\":[\"/check/900\"], \"unknown_member\":[1,2] }";
// One broker is named, so each bundle made from this gets one check.
constexpr const char* kBundle = R"({"brokers":["/broker/1"],"display_name":"web","type":"http"})";
constexpr const char* kGraph = R"({"title":"latency"})";

// With exceptions turned off, broken text gives a discarded value instead of throwing here.
json parse(const std::string& text) {
  return json::parse(text, nullptr, false);
}

TEST(SimStagingTest, StagedBytesAreAnsweredUnchanged) {
  auto sim = SimProcess::start();
  ASSERT_NE(sim, nullptr);
  // Control paths under /_sim/ are called with a null token, so no token header is sent; the /v2
  // calls use the default one.
  Reply staged = sim->call("PUT", "/_sim/objects/check_bundle/3", kOddBundle, nullptr);
  ASSERT_EQ(staged.status, 200) << staged.body;
  // The comparison is on bytes, not on parsed JSON, so a change in white space or member order
  // fails as well.
  EXPECT_EQ(staged.body, kOddBundle);

  EXPECT_EQ(sim->call("GET", "/v2/check_bundle/3").body, kOddBundle);
  EXPECT_EQ(sim->call("GET", "/_sim/objects/check_bundle/3", "", nullptr).body, kOddBundle);
  // The list is made of the stored bytes too, just put between brackets.
  EXPECT_EQ(sim->call("GET", "/v2/check_bundle").body, std::string("[") + kOddBundle + "]");

  // Numbers go on above the staged ones, for the bundle and for its checks.
  json created = parse(sim->call("POST", "/v2/check_bundle", kBundle).body);
  // Bundle 3 leads to 4, and its check 900 leads to 901, even though the staged record has a
  // period of the wrong type.
  EXPECT_EQ(created["_cid"], "/check_bundle/4");
  EXPECT_EQ(created["_checks"], json({"/check/901"}));

  // Staging is test control: the journal does not show it.
  json journal = parse(sim->call("GET", "/_sim/journal", "", nullptr).body);
  for (const json& entry : journal)
    EXPECT_THAT(entry.dump(), ::testing::Not(HasSubstr("_sim")));
}

// Staged bytes last only until an ordinary PUT through the API. From then on, a fetch returns what
// that PUT answered.
TEST(SimStagingTest, StagingReplacesAnObjectUntilTheServiceWritesItAgain) {
  auto sim = SimProcess::start();
  ASSERT_NE(sim, nullptr);
  ASSERT_EQ(parse(sim->call("POST", "/v2/graph", kGraph).body)["_cid"], "/graph/1");

  // The datapoints member has the wrong type on purpose: staging asks for JSON, not for the shape
  // of a graph.
  const std::string odd = R"({"_cid":"/graph/1","title":"staged","datapoints":"not a list"})";
  ASSERT_EQ(sim->call("PUT", "/_sim/objects/graph/1", odd, nullptr).status, 200);
  EXPECT_EQ(sim->call("GET", "/v2/graph/1").body, odd);

  Reply updated = sim->call("PUT", "/v2/graph/1", kGraph);
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(sim->call("GET", "/v2/graph/1").body, updated.body);
  EXPECT_EQ(parse(updated.body)["title"], "latency");
}

TEST(SimStagingTest, Refusals) {
  auto sim = SimProcess::start();
  ASSERT_NE(sim, nullptr);
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {"PUT", "/_sim/objects/graph/1", "{not json", 400, "the staged graph /graph/1 must be JSON"},
      {"PUT", "/_sim/objects/graph/1", "", 400, "the staged graph /graph/1 must be JSON"},
      {"PUT", "/_sim/objects/nothing/1", "{}", 404, "no stored object"},
      {"PUT", "/_sim/objects/graph/one", "{}", 404, "no stored object"},
      {"PUT", "/_sim/objects/graph", "{}", 404, "no stored object"},
      {"GET", "/_sim/objects/graph/7", "", 404, "graph /graph/7 not found"},
      {"POST", "/_sim/objects/graph/1", "{}", 405, "method POST is not served"},
  };
  // All cases share one simulator, and several name /graph/1. The last check of the test therefore
  // depends on none of them having stored anything.
  for (const Case& c : cases) {
    Reply r = sim->call(c.method, c.path, c.body, nullptr);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
    // Refusals are themselves JSON objects with a "message" member, for every status in the table.
    EXPECT_THAT(parse(r.body)["message"].get<std::string>(), HasSubstr(c.message)) << c.path;
  }
  EXPECT_EQ(sim->call("GET", "/v2/graph/1").status, 404) << "a refused staging stores nothing";
}

TEST(SimStagingTest, StagedObjectsSurviveARestart) {
  // The state file lives in the test's own folder, because each SimProcess removes its folder when
  // it is destroyed, and the file must outlive the first one.
  TempDir dir;
  const std::vector<std::string> args = {"--token", kToken, "--state", dir.file("state.json")};
  {
    auto sim = SimProcess::start(args);
    ASSERT_NE(sim, nullptr);
    ASSERT_EQ(sim->call("PUT", "/_sim/objects/check_bundle/3", kOddBundle, nullptr).status, 200);
    ASSERT_EQ(sim->call("POST", "/v2/graph", kGraph).status, 200);
    // The state file and the dump must be the same bytes. This is checked before stop, since the
    // dump needs a running simulator.
    EXPECT_EQ(readFile(dir.file("state.json")), sim->call("GET", "/_sim/dump", "", nullptr).body);
    EXPECT_EQ(sim->stop(), 0);
  }
  auto sim = SimProcess::start(args);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->call("GET", "/v2/check_bundle/3").body, kOddBundle);
  // Numbering also takes the staged bundle into account after the restart: 3 is in the file, so
  // the next one is 4.
  EXPECT_EQ(parse(sim->call("POST", "/v2/check_bundle", kBundle).body)["_cid"], "/check_bundle/4");
}

}  // namespace
}  // namespace simtest
