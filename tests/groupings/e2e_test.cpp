// nivora_metric_cluster and nivora_worksheet end to end: the built plug-in
// driven over its protocol against a nivora-sim started for each test.
// Assertions are on the request bodies the simulator recorded, byte for
// byte, and on the states the plug-in returns.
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

// Drives one resource type of the plug-in.
class GroupingE2ETest : public testing_plugin::ProviderE2ETest {
 protected:
  Json plan(const std::string& type, const Json& prior, const Json& config) {
    return call("PlanResourceChange", {{"type", type}, {"prior_state", prior}, {"config", config}});
  }
  Json apply(const std::string& type, const Json& prior, const Json& planned, const Json& config) {
    return call(
        "ApplyResourceChange",
        {{"type", type}, {"prior_state", prior}, {"planned_state", planned}, {"config", config}});
  }

  // Plans and applies a create or an update in place; returns the new state
  // and, through planned, the plan.
  Json applyConfig(const std::string& type, const Json& prior, const Json& config,
                   Json* planned = nullptr) {
    Json p = plan(type, prior, config);
    EXPECT_EQ(p["diagnostics"], Json::array());
    EXPECT_EQ(p["requires_replace"], Json::array());
    if (planned != nullptr) *planned = p["planned_state"];
    Json a = apply(type, prior, p["planned_state"], config);
    EXPECT_EQ(a["diagnostics"], Json::array());
    return a["new_state"];
  }

  void expectNoChange(const std::string& type, const Json& state, const Json& config) {
    Json p = plan(type, state, config);
    EXPECT_EQ(p["diagnostics"], Json::array());
    EXPECT_EQ(p["requires_replace"], Json::array());
    EXPECT_EQ(p["planned_state"], state) << "plan after apply changes something";
  }

  Json importState(const std::string& type, const std::string& id) {
    Json imported = call("ImportResourceState", {{"type", type}, {"id", id}});
    EXPECT_EQ(imported["diagnostics"], Json::array());
    if (imported["imported"].size() != 1u) return nullptr;
    Json read = call("ReadResource", {{"type", type}, {"state", imported["imported"][0]["state"]}});
    EXPECT_EQ(read["diagnostics"], Json::array());
    return read["new_state"];
  }

  // Deleted by the host: one DELETE; deleted outside: the refresh drops it.
  void expectDeleteAndDropOutside(const std::string& type, const Json& config,
                                  const std::string& path) {
    Json state = applyConfig(type, nullptr, config);
    const std::string cid = state["id"];
    takeJournal();
    Json deleted = apply(type, state, nullptr, nullptr);
    EXPECT_EQ(deleted["diagnostics"], Json::array());
    EXPECT_EQ(deleted["new_state"], nullptr);
    EXPECT_THAT(takeJournal(), ElementsAre(Request{"DELETE", "/v2" + cid, ""}));

    state = applyConfig(type, nullptr, config);
    ASSERT_EQ(sim->call("DELETE", "/v2" + std::string(state["id"])).status, 204);
    Json read = call("ReadResource", {{"type", type}, {"state", state}});
    EXPECT_EQ(read["diagnostics"], Json::array());
    EXPECT_EQ(read["new_state"], nullptr);
    EXPECT_THAT(takeJournal().back().path, ::testing::StartsWith("/v2" + path + "/"));
  }
};

const std::string kCluster = "nivora_metric_cluster";
const std::string kWorksheet = "nivora_worksheet";

Json clusterConfig() {
  return Json::parse(R"({
    "name": "latency",
    "query": [{"definition": "*duration*", "type": "average"},
              {"definition": "*bytes*", "type": "histogram"}],
    "tags": ["env:prod"]
  })");
}

// The "queries" of a query set, in the order the state lists it.
std::string queriesJSON(const Json& elements) {
  Json out = Json::array();
  for (const Json& e : elements)
    out.push_back({{"query", e["definition"]}, {"type", e["type"]}});
  return out.dump();
}

TEST_F(GroupingE2ETest, MetricClusterLifecycle) {
  // Create: the queries in the set's listing order, no description as the
  // empty text; the read asks for no matching metrics.
  Json planned;
  Json state = applyConfig(kCluster, nullptr, clusterConfig(), &planned);
  EXPECT_THAT(takeJournal(),
              ElementsAre(Request{"POST", "/v2/metric_cluster",
                                  R"({"description":"","name":"latency","queries":)" +
                                      queriesJSON(planned["query"]) + R"(,"tags":["env:prod"]})"},
                          Request{"GET", "/v2/metric_cluster/1", ""}));
  EXPECT_EQ(state["id"], "/metric_cluster/1");
  EXPECT_EQ(state["description"], "");
  EXPECT_EQ(state["query"], planned["query"]);
  EXPECT_EQ(state["query"].size(), 2u);
  expectNoChange(kCluster, state, clusterConfig());

  // Update in place: the whole record to its CID.
  Json changed = clusterConfig();
  changed["description"] = "Request latency";
  changed["query"][1]["type"] = "count";
  state = applyConfig(kCluster, state, changed, &planned);
  EXPECT_THAT(takeJournal(),
              ElementsAre(Request{"PUT", "/v2/metric_cluster/1",
                                  R"({"_cid":"/metric_cluster/1","description":"Request latency",)"
                                  R"("name":"latency","queries":)" +
                                      queriesJSON(planned["query"]) + R"(,"tags":["env:prod"]})"},
                          Request{"GET", "/v2/metric_cluster/1", ""}));
  EXPECT_EQ(state["description"], "Request latency");
  expectNoChange(kCluster, state, changed);

  // Import fills every attribute by the read.
  EXPECT_EQ(importState(kCluster, "/metric_cluster/1"), state);
  expectNoChange(kCluster, state, changed);
  for (const Request& r : takeJournal())
    EXPECT_EQ(r.path.find("extra"), std::string::npos) << r.path;

  expectDeleteAndDropOutside(kCluster, clusterConfig(), "/metric_cluster");
}

TEST_F(GroupingE2ETest, MetricClusterRefusals) {
  // No query: refused before anything is sent.
  Json no_query = Json::parse(R"({"name": "latency"})");
  // The plan shows the refusal; apply, given a plan all the same, refuses too.
  Json p = plan(kCluster, nullptr, no_query);
  EXPECT_EQ(p["planned_state"], nullptr);
  EXPECT_EQ(p["diagnostics"], Json::parse(R"([{"severity": "error",
                "summary": "there must be at least one stream group query present"}])"));
  Json a = apply(kCluster, nullptr, no_query, no_query);
  EXPECT_EQ(a["new_state"], nullptr);
  ASSERT_EQ(a["diagnostics"].size(), 1u);
  EXPECT_EQ(a["diagnostics"][0]["summary"],
            "error parsing metric cluster schema during create: there must be at least one stream "
            "group query present");
  EXPECT_TRUE(takeJournal().empty());

  // A type the service does not know is refused by validation.
  Json bad_type = clusterConfig();
  bad_type["query"][0]["type"] = "derive_2";
  Json v = call("ValidateResourceConfig", {{"type", kCluster}, {"config", bad_type}});
  ASSERT_EQ(v["diagnostics"].size(), 1u);
  EXPECT_THAT(v["diagnostics"][0]["summary"].get<std::string>(),
              ::testing::HasSubstr("\"derive_2\""));
}

// Two graphs on the service, made directly: "/graph/1" titled "web latency",
// "/graph/2" titled "db latency".
void makeGraphs(simtest::SimProcess& sim) {
  for (const char* title : {"web latency", "db latency"}) {
    const std::string body =
        std::string(R"({"line_style":"stepped","style":"line","title":")") + title + R"("})";
    ASSERT_EQ(sim.call("POST", "/v2/graph", body).status, 200);
  }
}

Json worksheetConfig() {
  return Json::parse(R"({
    "title": "Overview",
    "favourite": true,
    "graphs": ["/graph/2", "/graph/1"],
    "smart_queries": [{"name": "web", "query": "web"}]
  })");
}

TEST_F(GroupingE2ETest, WorksheetLifecycle) {
  makeGraphs(*sim);
  takeJournal();

  // Create: graphs in the set's listing order, each smart query with an
  // empty order, no description, notes or tags as null.
  Json planned;
  Json state = applyConfig(kWorksheet, nullptr, worksheetConfig(), &planned);
  Json graphs = Json::array();
  for (const Json& cid : planned["graphs"])
    graphs.push_back({{"graph", cid}});
  EXPECT_THAT(
      takeJournal(),
      ElementsAre(Request{"POST", "/v2/worksheet",
                          R"({"description":null,"favorite":true,"graphs":)" + graphs.dump() +
                              R"(,"notes":null,"smart_queries":[{"name":"web",)"
                              R"("order":[],"query":"web"}],"tags":null,)"
                              R"("title":"Overview"})"},
                  Request{"GET", "/v2/worksheet/1", ""}));
  EXPECT_EQ(state["id"], "/worksheet/1");
  EXPECT_EQ(state["favourite"], true);
  // The service keeps an order of its own for the smart query; the state
  // holds only name and query.
  Json stored = Json::parse(sim->call("GET", "/v2/worksheet/1").body);
  EXPECT_EQ(stored["smart_queries"][0]["order"], Json::array({"/graph/1"}));
  EXPECT_EQ(state["smart_queries"], Json::parse(R"([{"name":"web","query":"web"}])"));
  expectNoChange(kWorksheet, state, worksheetConfig());

  // The graphs listed in the other order are the same set.
  Json reordered = worksheetConfig();
  reordered["graphs"] = Json::array({"/graph/1", "/graph/2"});
  expectNoChange(kWorksheet, state, reordered);
  takeJournal();

  // Update in place: one graph fewer, a description and a tag.
  Json changed = worksheetConfig();
  changed["graphs"] = Json::array({"/graph/1"});
  changed["description"] = "Latency";
  changed["tags"] = Json::array({"env:prod"});
  state = applyConfig(kWorksheet, state, changed);
  EXPECT_THAT(takeJournal(),
              ElementsAre(Request{"PUT", "/v2/worksheet/1",
                                  R"({"_cid":"/worksheet/1","description":"Latency",)"
                                  R"("favorite":true,"graphs":[{"graph":"/graph/1"}],)"
                                  R"("notes":null,"smart_queries":[{"name":"web","order":[],)"
                                  R"("query":"web"}],"tags":["env:prod"],"title":"Overview"})"},
                          Request{"GET", "/v2/worksheet/1", ""}));
  EXPECT_EQ(state["graphs"], Json::array({"/graph/1"}));
  expectNoChange(kWorksheet, state, changed);

  EXPECT_EQ(importState(kWorksheet, "/worksheet/1"), state);
  expectNoChange(kWorksheet, state, changed);

  expectDeleteAndDropOutside(kWorksheet, worksheetConfig(), "/worksheet");
}

}  // namespace
