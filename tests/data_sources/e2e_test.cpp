// The two data sources end to end: the built plug-in driven over its protocol
// against a nivora-sim started for each test, asserting the states it returns
// and the requests the simulator recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/answers.h"
#include "tests/sim/sim_process.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_plugin::Json;
using testing_plugin::PluginProcess;

// The two literals are joined at compile time, so NIVORA_BINARY_DIR has to be a macro that expands
// to a string literal.
const std::string kPlugin = NIVORA_BINARY_DIR "/gantrel-provider-nivora";

class DataSourceE2ETest : public ::testing::Test {
 protected:
  // The order matters: the plug-in's configuration needs the simulator's URL, so the simulator
  // starts first. A failed ASSERT here makes gtest skip the test body, so tests can use both
  // pointers unchecked.
  void SetUp() override {
    sim = simtest::SimProcess::start();
    ASSERT_TRUE(sim);
    plugin = PluginProcess::start(kPlugin);
    ASSERT_TRUE(plugin) << "cannot start " << kPlugin;
    // The /v2 put on the URL here is why the journal paths expected below start with /v2.
    Json r = call("ConfigureProvider",
                  {{"config", {{"key", simtest::kToken}, {"api_url", sim->url() + "/v2"}}}});
    ASSERT_EQ(r["diagnostics"], Json::array());
    // Drops whatever configuring the provider recorded, so a test's first takeJournal() holds only
    // its own requests.
    sim->call("DELETE", "/_sim/journal");
  }

  Json call(std::string_view method, const Json& params) {
    return testing_plugin::result(*plugin, method, params);
  }
  Json read(const std::string& type, const Json& config) {
    return call("ReadDataSource", {{"type", type}, {"config", config}});
  }
  Json validate(const std::string& type, const Json& config) {
    return call("ValidateDataSourceConfig", {{"type", type}, {"config", config}});
  }

  // "METHOD path" of each API request recorded since the last call.
  std::vector<std::string> takeJournal() {
    // Reads the journal, then clears it, so every check starts from nothing. The exact lists the
    // tests expect rely on these /_sim/ calls not being journalled themselves.
    simtest::Reply r = sim->call("GET", "/_sim/journal");
    EXPECT_EQ(r.status, 200);
    sim->call("DELETE", "/_sim/journal");
    std::vector<std::string> out;
    for (const Json& e : Json::parse(r.body))
      out.push_back(e["method"].get<std::string>() + " " + e["path"].get<std::string>());
    return out;
  }

  // Diagnostics of other severities are skipped. With no error the result is "", which fails a
  // comparison with an expected message instead of crashing.
  static std::string firstError(const Json& result) {
    for (const Json& d : result["diagnostics"]) {
      if (d["severity"] == "error") return d["summary"];
    }
    return "";
  }

  // Members are destroyed in reverse order, so the plug-in goes before the simulator it talks to.
  std::unique_ptr<simtest::SimProcess> sim;
  std::unique_ptr<PluginProcess> plugin;
};

// All three configurations yield the same account, so the state alone cannot tell them apart; the
// journalled path shows whether the current or the named account was asked for.
TEST_F(DataSourceE2ETest, AccountReadsTheCurrentOneOrTheOneNamed) {
  struct Case {
    Json config;
    std::string request;
  };
  const Case cases[] = {
      {Json::object(), "GET /v2/account/current"},
      {{{"current", true}}, "GET /v2/account/current"},
      {{{"id", "/account/1"}}, "GET /v2/account/1"},
  };
  for (const Case& c : cases) {
    Json r = read("nivora_account", c.config);
    ASSERT_EQ(r["diagnostics"], Json::array()) << c.config;
    const Json& s = r["state"];
    EXPECT_EQ(s["id"], "/account/1");
    EXPECT_EQ(s["name"], "nivora-sim");
    EXPECT_EQ(s["country"], "US");
    EXPECT_EQ(s["state"], "CA");
    EXPECT_EQ(s["owner"], "/user/1");
    EXPECT_EQ(s["address2"], "");  // null on the service
    EXPECT_EQ(s["cc_email"], "");
    EXPECT_EQ(s["invites"],
              Json::parse(R"([{"email":"new.operator@example.com","role":"Normal"}])"));
    EXPECT_EQ(s["usage"], Json::parse(R"([{"limit":1000,"type":"Host","used":0}])"));
    EXPECT_EQ(s["users"], Json::parse(R"([{"id":"/user/1","role":"Admin"}])"));
    EXPECT_EQ(s["contact_groups"], Json::array());
    // Also empties the journal, so the next case sees only its own request.
    EXPECT_THAT(takeJournal(), ElementsAre(c.request)) << c.config;
  }
}

// `current` set to false conflicts with `id` just as true does: the clash is over both being set,
// not over their values.
TEST_F(DataSourceE2ETest, RefusedConfigurationsSendNothing) {
  struct Case {
    std::string type;
    Json config;
    std::string message;
  };
  const Case cases[] = {
      {"nivora_account", {{"id", "/account/1"}, {"current", true}}, "conflict"},
      {"nivora_account", {{"id", "/account/1"}, {"current", false}}, "conflict"},
      {"nivora_account", {{"id", "account/1"}}, "Invalid id specified (\"account/1\")"},
      {"nivora_collector", {{"id", "3"}}, "Invalid id specified (\"3\")"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(firstError(validate(c.type, c.config)), HasSubstr(c.message)) << c.config;
  }
  // One check after the loop covers all the cases, since nothing in it clears the journal.
  EXPECT_TRUE(takeJournal().empty());
}

TEST_F(DataSourceE2ETest, CollectorReadsItsInstancesInRecordOrder) {
  Json r = read("nivora_collector", {{"id", "/broker/3"}});
  ASSERT_EQ(r["diagnostics"], Json::array());
  const Json& s = r["state"];
  EXPECT_EQ(s["id"], "/broker/3");
  EXPECT_EQ(s["name"], "sim-enterprise");
  EXPECT_EQ(s["type"], "enterprise");
  EXPECT_EQ(s["latitude"], "");  // null on the service
  // Tags are compared without regard to order, unlike the details below.
  EXPECT_THAT(s["tags"], ::testing::UnorderedElementsAre("datacenter:local", "env:test"));
  // Must hold before the indexing below, which does not check bounds on a const Json.
  ASSERT_EQ(s["details"].size(), 2u);
  EXPECT_EQ(s["details"][0]["cn"], "enterprise-a.local");
  EXPECT_EQ(s["details"][0]["external_port"], 43201);
  EXPECT_EQ(s["details"][1]["cn"], "enterprise-b.local");
  // The second instance's external port is 0: left out, so zero in the state.
  EXPECT_EQ(s["details"][1]["external_port"], 0);
  // Both instances come from a single request for the broker.
  EXPECT_THAT(takeJournal(), ElementsAre("GET /v2/broker/3"));
}

TEST_F(DataSourceE2ETest, CollectorFailuresAreErrorsNotCrashes) {
  // The read is called without validation before it, so it has to refuse the missing id itself,
  // and the empty journal shows that it does so before sending.
  EXPECT_EQ(firstError(read("nivora_collector", Json::object())), "invalid broker CID (none)");
  EXPECT_TRUE(takeJournal().empty());

  // A 200 whose body is the JSON null: the request succeeds but carries no record. The fault's
  // match is written without the /v2 that journal paths have.
  ASSERT_EQ(
      sim->call("POST", "/_sim/faults", R"({"match":"GET /broker/2","status":200,"body":"null"})")
          .status,
      200);
  EXPECT_EQ(firstError(read("nivora_collector", {{"id", "/broker/2"}})),
            "the service returned no collector for \"/broker/2\"");
  // The plug-in is still serving.
  EXPECT_EQ(read("nivora_collector", {{"id", "/broker/1"}})["diagnostics"], Json::array());

  // Has the /broker/ prefix, but its dot segments would resolve to /account/1, so a check of the
  // prefix alone would let it through.
  EXPECT_THAT(firstError(read("nivora_collector", {{"id", "/broker/../account/1"}})),
              HasSubstr("invalid"));
}

}  // namespace
