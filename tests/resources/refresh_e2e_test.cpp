// Refreshes of every service-backed resource, through the built plug-in
// against nivora-sim: the existence test and the read share one fetch, so
// the service sees one GET per object, and what the refresh returns is what
// a fresh read gives. And when the plug-in loads its HTTP stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/protocol/provider_fixture.h"
#include "tests/sim/sim_process.h"

namespace {

using ::testing::ElementsAre;
using testing_plugin::Json;
using testing_plugin::Request;

class RefreshE2ETest : public testing_plugin::ProviderE2ETest {
 protected:
  // Stores an object as another client of the service would; its CID.
  std::string store(const std::string& kind, const std::string& body) {
    simtest::Reply r = sim->call("POST", "/v2/" + kind, body);
    EXPECT_EQ(r.status, 200) << kind << ": " << r.body;
    return Json::parse(r.body, nullptr, false).value("_cid", "");
  }
};

TEST_F(RefreshE2ETest, OneFetchPerObjectForImportAndRead) {
  const std::string check = store(
      "check_bundle", R"({"brokers":["/broker/1"],"display_name":"web","type":"http",)"
                      R"("metrics":[{"name":"duration","type":"numeric","status":"active"}]})");
  const struct {
    const char* type;
    const char* kind;
    std::string body;
  } cases[] = {
      {"nivora_check", "check_bundle",
       R"({"brokers":["/broker/1"],"display_name":"api","type":"http"})"},
      {"nivora_contact_group", "contact_group", R"({"name":"on call"})"},
      {"nivora_graph", "graph", R"({"title":"latency"})"},
      {"nivora_metric_cluster", "metric_cluster",
       R"({"name":"hosts","queries":[{"query":"*duration*","type":"average"}]})"},
      {"nivora_rule_set", "rule_set",
       R"({"check":"/check/1","metric_name":"duration","metric_type":"numeric","rules":[]})"},
      {"nivora_worksheet", "worksheet", R"({"title":"overview"})"},
  };
  ASSERT_EQ(check, "/check_bundle/1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string cid = store(c.kind, c.body);
    ASSERT_FALSE(cid.empty());
    takeJournal();
    const Request fetch{"GET", "/v2" + cid, ""};

    Json imported = call("ImportResourceState", {{"type", c.type}, {"id", cid}});
    ASSERT_EQ(imported["diagnostics"], Json::array());
    ASSERT_EQ(imported["imported"].size(), 1u);
    const Json state = imported["imported"][0]["state"];
    EXPECT_THAT(takeJournal(), ElementsAre(fetch));

    Json read = call("ReadResource", {{"type", c.type}, {"state", state}});
    EXPECT_EQ(read["diagnostics"], Json::array());
    EXPECT_EQ(read["new_state"], state);
    EXPECT_THAT(takeJournal(), ElementsAre(fetch));
  }
}

// libcurl is loaded with the first request, not at start-up: a plug-in that
// has answered the schema and its configuration has not mapped it yet.
TEST_F(RefreshE2ETest, LibcurlIsLoadedWithTheFirstRequest) {
  const auto mapsCurl = [&] {
    std::ifstream in("/proc/" + std::to_string(plugin->pid()) + "/maps");
    std::stringstream maps;
    maps << in.rdbuf();
    return maps.str().find("libcurl") != std::string::npos;
  };
  ASSERT_EQ(call("GetSchema", Json::object())["diagnostics"], Json::array());
  EXPECT_FALSE(mapsCurl());
  const std::string cid = store("graph", R"({"title":"latency"})");
  Json imported = call("ImportResourceState", {{"type", "nivora_graph"}, {"id", cid}});
  EXPECT_EQ(imported["diagnostics"], Json::array());
  EXPECT_TRUE(mapsCurl());
}

}  // namespace
