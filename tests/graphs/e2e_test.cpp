// nivora_graph end to end: the built plug-in driven over its protocol against
// a nivora-sim started for each test. Assertions are on the request bodies the
// simulator recorded, byte for byte, and on the states the plug-in returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/provider_fixture.h"
#include "tests/sim/sim_process.h"

namespace {

using ::testing::ElementsAre;
using testing_plugin::Json;
using testing_plugin::PluginProcess;
using testing_plugin::Request;

// A graph with a series from a check's metric, a Quelm series, a cluster
// series and both axes; `check` is the check's CID.
Json graphConfig(const std::string& check) {
  Json config = Json::parse(R"j({
    "name": "API latency",
    "description": "Response times",
    "notes": "From the health check",
    "graph_style": "area",
    "left": {"min": "0", "max": "100.0"},
    "right": {"logarithmic": "10"},
    "metric": [
      {"name": "Latency", "metric_name": "duration", "metric_type": "numeric",
       "color": "#4a90d9", "alpha": 0.5, "function": "gauge", "stack": "007"},
      {"name": "Fleet", "quelm": "find('duration') | stats:mean()", "metric_type": "quelm",
       "axis": "right"}
    ],
    "metric_cluster": [
      {"name": "All hosts", "query": "/metric_cluster/1", "color": "#e8a33d", "aggregate": "mean"}
    ],
    "tags": ["env:prod"]
  })j");
  config["metric"][0]["check"] = check;
  return config;
}

constexpr char kDatapoints[] =
    R"j("datapoints":[{"alpha":"0.5","axis":"l","quelm":"","check_id":1,"color":"#4a90d9",)j"
    R"j("data_formula":"","derive":"gauge","hidden":false,"legend_formula":"",)j"
    R"j("metric_name":"duration","metric_type":"numeric","name":"Latency","search":null,)j"
    R"j("stack":7},{"axis":"r","quelm":"find('duration') | stats:mean()","color":"",)j"
    R"j("data_formula":"","derive":false,"hidden":false,"legend_formula":"",)j"
    R"j("metric_type":"quelm","name":"Fleet","search":null,"stack":null}])j";
constexpr char kClusters[] =
    R"("metric_clusters":[{"aggregate_function":"mean","axis":"l","color":"#e8a33d",)"
    R"("data_formula":null,"hidden":false,"legend_formula":null,)"
    R"("metric_cluster":"/metric_cluster/1","name":"All hosts","stack":null}])";

class GraphE2ETest : public testing_plugin::ProviderE2ETest {
 protected:
  Json plan(const Json& prior, const Json& config, const char* type = "nivora_graph") {
    return call("PlanResourceChange", {{"type", type}, {"prior_state", prior}, {"config", config}});
  }
  Json apply(const Json& prior, const Json& planned, const Json& config,
             const char* type = "nivora_graph") {
    return call(
        "ApplyResourceChange",
        {{"type", type}, {"prior_state", prior}, {"planned_state", planned}, {"config", config}});
  }
  Json applyConfig(const Json& prior, const Json& config, const char* type = "nivora_graph") {
    Json p = plan(prior, config, type);
    EXPECT_EQ(p["diagnostics"], Json::array());
    Json a = apply(prior, p["planned_state"], config, type);
    EXPECT_EQ(a["diagnostics"], Json::array());
    return a["new_state"];
  }
  Json read(const Json& state) {
    return call("ReadResource", {{"type", "nivora_graph"}, {"state", state}});
  }
  void expectNoChange(const Json& state, const Json& config) {
    Json p = plan(state, config);
    EXPECT_EQ(p["diagnostics"], Json::array());
    EXPECT_EQ(p["planned_state"], state) << "plan after apply changes something";
  }

  // The check whose metric the graph draws, through the plug-in; its CID.
  std::string createCheck() {
    Json state = applyConfig(nullptr, Json::parse(R"({
      "collector": [{"id": "/broker/1"}],
      "http": [{"url": "https://api.example.com/health"}],
      "metric": [{"name": "duration", "type": "numeric"}]
    })"),
                             "nivora_check");
    return state["check_id"];
  }

  // Replaces the stored graph as another client of the service would.
  void storeOutside(const std::string& cid, const std::string& body) {
    simtest::Reply r = sim->call("PUT", "/v2" + cid, body);
    ASSERT_EQ(r.status, 200) << r.body;
  }
};

TEST_F(GraphE2ETest, CreatePlanUpdateImportDelete) {
  const std::string check = createCheck();
  ASSERT_EQ(check, "/check/1");
  ASSERT_EQ(sim->call("POST", "/v2/metric_cluster",
                      R"({"name":"hosts","queries":[{"query":"*duration*","type":"average"}]})")
                .status,
            200);
  takeJournal();

  // Create: one POST with the whole graph, then the read. The state keeps
  // the configured "100.0" and holds the stack as the service answers it.
  const Json config = graphConfig(check);
  Json state = applyConfig(nullptr, config);
  EXPECT_THAT(takeJournal(),
              ElementsAre(Request{"POST", "/v2/graph",
                                  std::string("{") + kDatapoints +
                                      R"(,"description":"Response times",)"
                                      R"("line_style":"stepped","logarithmic_right_y":"10",)"
                                      R"("max_left_y":"100",)" +
                                      kClusters +
                                      R"(,"min_left_y":"0","notes":"From the health check",)"
                                      R"("style":"area","tags":["env:prod"],)"
                                      R"("title":"API latency"})"},
                          Request{"GET", "/v2/graph/1", ""}));
  EXPECT_EQ(state["id"], "/graph/1");
  EXPECT_EQ(state["left"], (Json{{"max", "100.0"}, {"min", "0"}}));
  EXPECT_EQ(state["right"], (Json{{"logarithmic", "10"}}));
  EXPECT_EQ(state["metric"][0]["stack"], "7");
  EXPECT_EQ(state["metric"][0]["check"], "/check/1");
  EXPECT_EQ(state["metric"][1]["function"], "");
  EXPECT_EQ(state["metric_cluster"][0]["aggregate"], "mean");
  expectNoChange(state, config);
  Json r = read(state);
  EXPECT_EQ(r["diagnostics"], Json::array());
  EXPECT_EQ(r["new_state"], state);
  takeJournal();

  // Update in place. Removing description, notes and tags sends nothing for
  // them; they go only because an update replaces the whole record.
  Json changed = config;
  changed["name"] = "API latency (p50)";
  changed.erase("description");
  changed.erase("notes");
  changed.erase("tags");
  changed["metric"][0]["check"] = "/check/001";
  Json p = plan(state, changed);
  EXPECT_EQ(p["planned_state"]["metric"][0]["check"], "/check/1");
  state = applyConfig(state, changed);
  EXPECT_THAT(takeJournal(),
              ElementsAre(Request{"PUT", "/v2/graph/1",
                                  std::string(R"({"_cid":"/graph/1",)") + kDatapoints +
                                      R"(,"line_style":"stepped","logarithmic_right_y":"10",)"
                                      R"("max_left_y":"100",)" +
                                      kClusters +
                                      R"(,"min_left_y":"0","style":"area",)"
                                      R"j("title":"API latency (p50)"})j"},
                          Request{"GET", "/v2/graph/1", ""}));
  EXPECT_EQ(state["id"], "/graph/1");
  EXPECT_EQ(state["description"], "");
  EXPECT_EQ(state["notes"], "");
  EXPECT_EQ(state["tags"], Json::array());
  expectNoChange(state, changed);

  // Import keeps the CID and reads the same state, with the bound in the
  // service's form: no configured text is there to keep.
  Json imported = call("ImportResourceState", {{"type", "nivora_graph"}, {"id", "/graph/1"}});
  EXPECT_EQ(imported["diagnostics"], Json::array());
  ASSERT_EQ(imported["imported"].size(), 1u);
  Json expected = state;
  expected["left"]["max"] = "100";
  EXPECT_EQ(imported["imported"][0]["state"], expected);
  takeJournal();

  Json deleted = apply(state, nullptr, nullptr);
  EXPECT_EQ(deleted["diagnostics"], Json::array());
  EXPECT_EQ(deleted["new_state"], nullptr);
  EXPECT_THAT(takeJournal(), ElementsAre(Request{"DELETE", "/v2/graph/1", ""}));
}

TEST_F(GraphE2ETest, AGraphDeletedOutsideTheHostDropsOut) {
  const Json config = Json::parse(R"({"name": "g"})");
  Json state = applyConfig(nullptr, config);
  ASSERT_EQ(sim->call("DELETE", "/v2/graph/1").status, 204);
  Json r = read(state);
  EXPECT_EQ(r["diagnostics"], Json::array());
  EXPECT_EQ(r["new_state"], nullptr);
}

// What another client stores: a null line style reads as the default, so the
// configuration that leaves it out settles; an axis letter or a datapoint the
// provider cannot map fails the refresh and keeps the prior state.
TEST_F(GraphE2ETest, StoredOutsideTheHost) {
  const Json config = Json::parse(R"({"name": "g", "metric": [{"metric_type": "text"}]})");
  Json state = applyConfig(nullptr, config);

  storeOutside("/graph/1", R"({"title":"g","line_style":null,"style":"line",)"
                           R"("datapoints":[{"axis":"l","derive":false,"metric_type":"text"}]})");
  Json r = read(state);
  EXPECT_EQ(r["diagnostics"], Json::array());
  EXPECT_EQ(r["new_state"]["line_style"], "stepped");
  expectNoChange(r["new_state"], config);

  const struct {
    const char* datapoint;
    const char* error;
  } unreadable[] = {
      {R"({"axis":"x","derive":false,"metric_type":"text"})",
       "PROVIDER BUG: Unsupported axis type \"x\""},
      {R"({"axis":"l","metric_type":"text"})", "PROVIDER BUG: Unsupported type for derive: <nil>"},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.datapoint);
    storeOutside("/graph/1", std::string(R"({"title":"g","datapoints":[)") + c.datapoint + "]}");
    Json failed = read(state);
    ASSERT_EQ(failed["diagnostics"].size(), 1u);
    EXPECT_EQ(failed["diagnostics"][0]["summary"], c.error);
    EXPECT_EQ(failed["new_state"], state);
  }
}

TEST_F(GraphE2ETest, RefusedBeforeAnythingIsSent) {
  const struct {
    const char* config;
    const char* error;
  } cases[] = {
      {R"({"name":"g","left":{"max":"abc"}})",
       "Invalid axis option \"max\" specified (\"abc\"): want a number"},
      {R"({"name":"g","metric":[{"metric_type":"numeric","check":"/check/abc",)"
       R"("metric_name":"m"}]})",
       "Invalid check specified (\"/check/abc\"): want /check/ and a check number from 1 to "
       "4294967295"},
  };
  for (const auto& c : cases) {
    Json v = call("ValidateResourceConfig",
                  {{"type", "nivora_graph"}, {"config", Json::parse(c.config)}});
    ASSERT_EQ(v["diagnostics"].size(), 1u) << c.config;
    EXPECT_EQ(v["diagnostics"][0]["summary"], c.error);
  }
  EXPECT_TRUE(takeJournal().empty());
}

}  // namespace
