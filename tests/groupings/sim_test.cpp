// The simulator's share of worksheets and metric clusters: the order it keeps
// for a smart query, and the matching metrics a cluster fetch adds only when
// asked with "extra".
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/sim/sim_process.h"

namespace simtest {
namespace {

using nlohmann::json;

// Drives a simulator process over its HTTP interface and checks what it adds to stored objects by
// itself. Each test has its own process, started in SetUp, so the first graph, worksheet or
// cluster it creates has number 1 and the expected paths depend on the order of the posts. The
// helpers put "/v2" before the path, expect status 200 and hand back parsed JSON, which the tests
// compare with the answer to the create.
class GroupingSimTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the helpers can use the pointer
  // without a check.
  void SetUp() override {
    sim = SimProcess::start();
    ASSERT_NE(sim, nullptr);
  }
  json post(const std::string& path, const std::string& body) {
    // The status check is not fatal, because a fatal assertion cannot be used in a function that
    // returns a value.
    Reply r = sim->call("POST", "/v2" + path, body);
    EXPECT_EQ(r.status, 200) << r.body;
    // With exceptions turned off, a body that is not JSON gives a discarded value, and the
    // comparison in the test then fails instead of the parse throwing.
    return json::parse(r.body, nullptr, false);
  }
  json get(const std::string& path) {
    Reply r = sim->call("GET", "/v2" + path);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }
  std::unique_ptr<SimProcess> sim;
};

// Matching ignores case: "WEB" finds "Web latency" and "web errors", graphs 1 and 3, but not "db
// latency".
TEST_F(GroupingSimTest, SmartQueryWithoutOrderGetsTheGraphsItFinds) {
  post("/graph", R"({"title":"Web latency"})");
  post("/graph", R"({"title":"db latency"})");
  post("/graph", R"({"title":"web errors"})");
  // The second query is given graph 2, which its text does not match, so a recomputed order would
  // show up.
  json ws =
      post("/worksheet", R"({"graphs":[],"smart_queries":[{"name":"web","order":[],"query":"WEB"},)"
                         R"({"name":"mine","order":["/graph/2"],"query":"web"}],"title":"t"})");
  EXPECT_EQ(ws["smart_queries"][0]["order"], json({"/graph/1", "/graph/3"}));
  EXPECT_EQ(ws["smart_queries"][1]["order"], json({"/graph/2"})) << "a given order stays";
  // The filled-in order also appears in a later fetch, not just in the answer to the create.
  EXPECT_EQ(get("/worksheet/1"), ws);
}

TEST_F(GroupingSimTest, ClusterFetchAddsMatchingMetricsOnlyWhenAsked) {
  // The answer is kept because the UUID of the check is needed at the end.
  json bundle =
      post("/check_bundle",
           R"({"brokers":["/broker/1"],"config":{},"display_name":"web","metric_limit":-1,)"
           R"("metrics":[{"name":"duration","status":"active","tags":[],"type":"numeric"},)"
           R"({"name":"code","status":"active","tags":[],"type":"text"}],"period":60,)"
           R"("status":"active","target":"example.com","timeout":10,"type":"http"})");
  const json plain =
      post("/metric_cluster", R"({"description":"","name":"c","queries":[{"query":"*dur*",)"
                              R"("type":"average"}],"tags":null})");

  // Equality with the create's answer also proves that no matching key was added; the same holds
  // for the search below.
  EXPECT_EQ(get("/metric_cluster/1"), plain);
  EXPECT_EQ(get("/metric_cluster?search=c"), json::array({plain}));

  json with_metrics = get("/metric_cluster/1?extra=_matching_metrics");
  // An entry is the path of the check, a backquote and the metric name. "*dur*" matches duration
  // and leaves out code.
  EXPECT_EQ(with_metrics["_matching_metrics"], json({"/check/1`duration"}));
  EXPECT_FALSE(with_metrics.contains("_matching_uuid_metrics"));

  json with_uuids = get("/metric_cluster?extra=_matching_uuid_metrics");
  ASSERT_EQ(with_uuids.size(), 1u);
  // Here the key is the check's UUID, taken from the bundle's answer, and the value lists its
  // matching metric names.
  EXPECT_EQ(with_uuids[0]["_matching_uuid_metrics"],
            json({{bundle["_check_uuids"][0].get<std::string>(), {"duration"}}}));
}

}  // namespace
}  // namespace simtest
