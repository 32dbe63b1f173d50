// nivora_rule_set end to end: the built plug-in driven over its protocol
// against a nivora-sim started for each test, with a check made through the
// plug-in and two contact groups stored on the simulator. Assertions are on
// the request bodies the simulator recorded and on the states returned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/provider_fixture.h"
#include "tests/sim/sim_process.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_plugin::Json;
using testing_plugin::PluginProcess;
using testing_plugin::Request;

constexpr char kRuleSet[] = "nivora_rule_set";
constexpr char kA[] = "/contact_group/1";
constexpr char kB[] = "/contact_group/2";

// The summaries of the error diagnostics.
std::vector<std::string> errors(const Json& diagnostics) {
  std::vector<std::string> out;
  for (const Json& d : diagnostics) {
    if (d["severity"] == "error") out.push_back(d["summary"]);
  }
  return out;
}

// Above 90 over a five-minute stddev window at severity 2 after 90s; no data
// for 1m10s, or above 120, at severity 1, each rule naming one group of the
// two that severity 1 notifies; below 1 with neither then nor over.
Json numericConfig() {
  return {
      {"check", "/check/1"},
      {"metric_name", "duration"},
      {"notes", "latency"},
      {"if",
       {
           {{"value", {{{"max_value", "90"}, {"over", {{{"last", "5m"}, {"using", "stddev"}}}}}}},
            {"then", {{{"notify", {kB, kA}}, {"severity", 2}, {"after", "90s"}}}}},
           {{"value", {{{"absent", "1m10s"}}}}, {"then", {{{"notify", {kA}}}}}},
           {{"value", {{{"max_value", "120"}}}}, {"then", {{{"notify", {kB}}}}}},
           {{"value", {{{"min_value", "1"}}}}},
       }},
  };
}

const char kNumericSent[] =
    R"({"check":"/check/1","contact_groups":{"1":["/contact_group/1","/contact_group/2"],)"
    R"("2":["/contact_group/2","/contact_group/1"],"3":[],"4":[],"5":[]},"link":null,)"
    R"("metric_name":"duration","metric_tags":null,"metric_type":"numeric","notes":"latency",)"
    R"("rules":[{"criteria":"max value","severity":2,"value":"90","wait":1,)"
    R"("windowing_duration":300,"windowing_function":"stddev"},)"
    R"({"criteria":"on absence","severity":1,"value":70,"wait":0},)"
    R"({"criteria":"max value","severity":1,"value":"120","wait":0},)"
    R"({"criteria":"min value","severity":0,"value":"1","wait":0}],"tags":null})";

// Contains "error" at severity 3; any change at severity 5 after 10m.
Json textConfig() {
  return {
      {"check", "/check/1"},
      {"metric_name", "code"},
      {"metric_type", "text"},
      {"tags", {"team:web"}},
      {"if",
       {
           {{"value", {{{"contains", "error"}}}}, {"then", {{{"notify", {kA}}, {"severity", 3}}}}},
           {{"value", {{{"changed", true}}}},
            {"then", {{{"notify", {kA, kB}}, {"severity", 5}, {"after", "10m"}}}}},
       }},
  };
}

class RuleSetE2ETest : public testing_plugin::ProviderE2ETest {
 protected:
  void SetUp() override {
    ProviderE2ETest::SetUp();
    if (HasFatalFailure()) return;

    // The check whose metrics the rule sets watch, and two contact groups.
    Json check = applyConfig("nivora_check", nullptr, Json::parse(R"({
      "collector": [{"id": "/broker/1"}],
      "http": [{"url": "https://example.com/health"}],
      "metric": [{"name": "duration", "type": "numeric"}, {"name": "code", "type": "text"}]
    })"));
    ASSERT_EQ(check["check_id"], "/check/1");
    for (const char* name : {"ops", "web"}) {
      Json group = {{"name", name}, {"contacts", {{"external", Json::array()}}}};
      ASSERT_EQ(sim->call("POST", "/v2/contact_group", group.dump()).status, 200);
    }
    takeJournal();
  }

  Json plan(const Json& prior, const Json& config, const char* type = kRuleSet) {
    return call("PlanResourceChange", {{"type", type}, {"prior_state", prior}, {"config", config}});
  }
  Json apply(const Json& prior, const Json& planned, const Json& config,
             const char* type = kRuleSet) {
    return call(
        "ApplyResourceChange",
        {{"type", type}, {"prior_state", prior}, {"planned_state", planned}, {"config", config}});
  }
  // Plans and applies a create or an update; returns the new state.
  Json applyConfig(const char* type, const Json& prior, const Json& config) {
    Json p = plan(prior, config, type);
    EXPECT_THAT(errors(p["diagnostics"]), IsEmpty());
    Json a = apply(prior, p["planned_state"], config, type);
    EXPECT_THAT(errors(a["diagnostics"]), IsEmpty());
    return a["new_state"];
  }
  Json applyConfig(const Json& prior, const Json& config) {
    return applyConfig(kRuleSet, prior, config);
  }
  Json destroy(const Json& prior) { return apply(prior, nullptr, nullptr); }
  Json read(const Json& state) {
    return call("ReadResource", {{"type", kRuleSet}, {"state", state}});
  }
  Json import(const std::string& id) {
    return call("ImportResourceState", {{"type", kRuleSet}, {"id", id}});
  }

  void expectNoChange(const Json& state, const Json& config) {
    Json p = plan(state, config);
    EXPECT_THAT(errors(p["diagnostics"]), IsEmpty());
    EXPECT_EQ(p["requires_replace"], Json::array());
    EXPECT_EQ(p["planned_state"], state) << "plan after apply changes something";
  }
};

TEST_F(RuleSetE2ETest, NumericRuleSetCreatePlanUpdateReplaceDelete) {
  const Json config = numericConfig();
  // Seconds the service drops, and rules of one severity that name
  // different groups, draw warnings.
  Json p = plan(nullptr, config);
  std::vector<std::string> warnings;
  for (const Json& d : p["diagnostics"]) {
    EXPECT_EQ(d["severity"], "warning");
    warnings.push_back(d["summary"]);
  }
  EXPECT_THAT(warnings,
              ::testing::UnorderedElementsAre(
                  R"(after "90s" waits 60s: the service counts the wait in whole minutes)",
                  HasSubstr("each of them notifies /contact_group/1, /contact_group/2")));

  Json state = applyConfig(nullptr, config);
  EXPECT_THAT(takeJournal(), ElementsAre(Request{"POST", "/v2/rule_set", kNumericSent},
                                         Request{"GET", "/v2/rule_set/1", ""}));
  EXPECT_EQ(state["id"], "/rule_set/1");
  EXPECT_EQ(state["if"][0]["then"][0]["after"], "60s");
  EXPECT_EQ(state["if"][0]["then"][0]["notify"], Json({kB, kA}));
  EXPECT_EQ(state["if"][1]["value"][0]["absent"], "70s");
  EXPECT_EQ(state["if"][3]["then"], Json::array());
  EXPECT_EQ(state["if"][3]["value"][0]["over"], Json::array());
  expectNoChange(state, config);

  // A refresh reads the same state back.
  Json refreshed = read(state);
  EXPECT_EQ(refreshed["diagnostics"], Json::array());
  EXPECT_EQ(refreshed["new_state"], state);
  expectNoChange(refreshed["new_state"], config);
  takeJournal();

  // notes changes in place.
  Json noted = config;
  noted["notes"] = "latency of the web check";
  p = plan(state, noted);
  EXPECT_EQ(p["requires_replace"], Json::array());
  EXPECT_EQ(p["planned_state"]["notes"], "latency of the web check");
  state = applyConfig(state, noted);
  std::string sent = kNumericSent;
  sent.replace(sent.find(R"("notes":"latency")"), 17, R"("notes":"latency of the web check")");
  EXPECT_THAT(takeJournal(), ElementsAre(Request{"PUT", "/v2/rule_set/1",
                                                 R"({"_cid":"/rule_set/1",)" + sent.substr(1)},
                                         Request{"GET", "/v2/rule_set/1", ""}));
  expectNoChange(state, noted);

  // metric_name replaces it: delete, then create.
  Json renamed = noted;
  renamed["metric_name"] = "latency";
  p = plan(state, renamed);
  EXPECT_EQ(p["requires_replace"], Json({{"metric_name"}}));
  EXPECT_EQ(destroy(state)["new_state"], nullptr);
  state = applyConfig(nullptr, renamed);
  std::vector<Request> journal = takeJournal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0], (Request{"DELETE", "/v2/rule_set/1", ""}));
  EXPECT_EQ(journal[1].method + " " + journal[1].path, "POST /v2/rule_set");
  EXPECT_THAT(journal[1].body, HasSubstr(R"("metric_name":"latency")"));
  EXPECT_EQ(state["id"], "/rule_set/2");
  expectNoChange(state, renamed);

  Json deleted = destroy(state);
  EXPECT_EQ(deleted["diagnostics"], Json::array());
  EXPECT_EQ(deleted["new_state"], nullptr);
  EXPECT_THAT(takeJournal(), ElementsAre(Request{"DELETE", "/v2/rule_set/2", ""}));
}

TEST_F(RuleSetE2ETest, TextRuleSetImportAndTheServicesOrder) {
  const Json config = textConfig();
  Json state = applyConfig(nullptr, config);
  EXPECT_EQ(state["id"], "/rule_set/1");
  EXPECT_EQ(state["if"][1]["value"][0]["changed"], true);
  EXPECT_EQ(state["if"][1]["then"][0]["after"], "600s");
  expectNoChange(state, config);
  takeJournal();

  // Import by a percent-encoded CID: the same state, nothing to change.
  Json imported = import("%2Frule_set%2F1");
  EXPECT_EQ(imported["diagnostics"], Json::array());
  ASSERT_EQ(imported["imported"].size(), 1u);
  EXPECT_EQ(imported["imported"][0]["state"], state);
  expectNoChange(imported["imported"][0]["state"], config);

  // A malformed escape, or a decoded path that would leave the rule sets,
  // fails the import without a request.
  takeJournal();
  for (const char* id : {"%2Frule_set%2", "%2Frule_set%2F..%2Fcheck_bundle%2F1"}) {
    Json refused = import(id);
    EXPECT_THAT(errors(refused["diagnostics"]), ::testing::SizeIs(1)) << id;
    EXPECT_EQ(refused["imported"], Json::array()) << id;
  }
  EXPECT_THAT(takeJournal(), IsEmpty());

  // Rules reordered on the service read back in the service's order.
  Json stored = Json::parse(sim->call("GET", "/_sim/objects/rule_set/1").body);
  std::swap(stored["rules"][0], stored["rules"][1]);
  ASSERT_EQ(sim->call("PUT", "/_sim/objects/rule_set/1", stored.dump()).status, 200);
  Json refreshed = read(state);
  EXPECT_EQ(refreshed["diagnostics"], Json::array());
  EXPECT_EQ(refreshed["new_state"]["if"][0]["value"][0]["changed"], true);
  EXPECT_EQ(refreshed["new_state"]["if"][1]["value"][0]["contains"], "error");
  EXPECT_NE(plan(refreshed["new_state"], config)["planned_state"], refreshed["new_state"]);
}

// An import reads each notify list in the service's order, one entry per
// group; a configuration naming the same groups in another order plans no
// change, while a different set of groups still does.
TEST_F(RuleSetE2ETest, AnImportSettlesWhateverOrderTheGroupsAreNamedIn) {
  struct Case {
    const char* name;
    Json applied;  // notify of the severity 5 rule when it was made
    Json planned;  // and in the configuration planned after the import
    bool changes;
  };
  const Case cases[] = {
      {"the service's order", {kA, kB}, {kA, kB}, false},
      {"another order", {kB, kA}, {kB, kA}, false},
      {"a group named twice", {kB, kA, kB}, {kB, kA, kB}, false},
      {"a group fewer", {kB, kA}, {kB}, true},
      {"another group", {kB}, {kA}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json config = textConfig();
    config["if"][1]["then"][0]["notify"] = c.applied;
    Json state = applyConfig(nullptr, config);
    Json imported = import(state["id"].get<std::string>());
    ASSERT_EQ(imported["imported"].size(), 1u) << imported.dump();
    const Json stored = imported["imported"][0]["state"];

    config["if"][1]["then"][0]["notify"] = c.planned;
    Json p = plan(stored, config);
    EXPECT_THAT(errors(p["diagnostics"]), IsEmpty());
    EXPECT_EQ(p["planned_state"] != stored, c.changes) << p["planned_state"].dump();
    EXPECT_EQ(destroy(state)["new_state"], nullptr);
  }
}

TEST_F(RuleSetE2ETest, DeletedOutsideTheHostAndRefusedByTheService) {
  Json state = applyConfig(nullptr, textConfig());
  ASSERT_EQ(sim->call("DELETE", "/v2/rule_set/1").status, 204);

  // The existence test returns the 404 instead of dropping the rule set.
  Json refreshed = read(state);
  EXPECT_THAT(errors(refreshed["diagnostics"]),
              ElementsAre(StartsWith("fetching rule set: API response code 404:")));
  EXPECT_EQ(refreshed["new_state"], state);

  // A check the service does not have.
  Json elsewhere = textConfig();
  elsewhere["check"] = "/check/99";
  Json a = apply(nullptr, plan(nullptr, elsewhere)["planned_state"], elsewhere);
  EXPECT_EQ(a["new_state"], nullptr);
  EXPECT_THAT(errors(a["diagnostics"]), ElementsAre(StartsWith("error creating rule set: ")));
  EXPECT_THAT(errors(a["diagnostics"]), ElementsAre(HasSubstr("unknown check")));
}

}  // namespace
