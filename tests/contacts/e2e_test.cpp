// nivora_contact_group end to end: the built plug-in driven over its protocol
// against a nivora-sim started for each test; assertions on the requests the
// simulator recorded and on the states the plug-in returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/provider_fixture.h"
#include "tests/sim/sim_process.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_plugin::Json;
using testing_plugin::PluginProcess;
using testing_plugin::Request;

// The expected POST body of the first test spells this key out inside a raw string, so both must
// change together.
constexpr char kServiceKey[] = "0123456789abcdef0123456789ABCDEF";
constexpr char kType[] = "nivora_contact_group";

// A group using every method, falling back to and escalating to `target`.
Json everyMethod(const std::string& target) {
  // Several values are sent in another form than written here: "5m" becomes 300, "10m" and "15m"
  // become 600 and 900, and a target of "/contact_group/1" becomes the failover_group "1".
  // Elements with an address go to the external contacts, those with a user to the users list, so
  // the two email elements part ways in the record.
  return {
      {"name", "ops"},
      {"aggregation_window", "5m"},
      {"email", {{{"address", "ops@example.com"}}, {{"user", "/user/2"}}}},
      {"http", {{{"address", "https://hooks.example.com/nivora"}}}},
      {"irc", {{{"user", "/user/3"}}}},
      {"pager_duty",
       {{{"service_key", kServiceKey},
         {"webhook_url", "https://events.example.com/"},
         {"contact_group_fallback", target}}}},
      {"slack", {{{"channel", "#ops"}, {"team", "T0"}}}},
      {"sms", {{{"user", "/user/2"}}}},
      {"victorops",
       {{{"api_key", "vo-secret-key"},
         {"critical", 1},
         {"info", 3},
         {"warning", 2},
         {"team", "ops"}}}},
      {"xmpp", {{{"address", "ops@jabber.example.com"}}}},
      {"alert_option",
       {{{"severity", 1}, {"reminder", "10m"}, {"escalate_after", "15m"}, {"escalate_to", target}},
        {{"severity", 2}, {"reminder", "0s"}}}},
  };
}

class ContactGroupE2ETest : public testing_plugin::ProviderE2ETest {
 protected:
  // Returns the whole answer, so that a test can also look at the diagnostics of a refused plan. A
  // null prior state asks for a create.
  Json plan(const Json& prior, const Json& config) {
    return call("PlanResourceChange",
                {{"type", kType}, {"prior_state", prior}, {"config", config}});
  }
  // The planned state is passed on as given. The delete relies on this to send null, and
  // ABuildErrorSendsNothing to send a plan that the plug-in never returned.
  Json apply(const Json& prior, const Json& planned, const Json& config) {
    return call(
        "ApplyResourceChange",
        {{"type", kType}, {"prior_state", prior}, {"planned_state", planned}, {"config", config}});
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failed plan
  // the apply therefore still runs.
  Json applyConfig(const Json& prior, const Json& config) {
    Json p = plan(prior, config);
    EXPECT_EQ(p["diagnostics"], Json::array());
    Json a = apply(prior, p["planned_state"], config);
    EXPECT_EQ(a["diagnostics"], Json::array());
    return a["new_state"];
  }
  // Compares complete states: with "5m" configured and "300s" stored, the plan must still come out
  // as "300s".
  void expectNoChange(const Json& state, const Json& config) {
    Json p = plan(state, config);
    EXPECT_EQ(p["diagnostics"], Json::array());
    EXPECT_EQ(p["planned_state"], state) << "plan after apply changes something";
  }
  Json read(const Json& state) { return call("ReadResource", {{"type", kType}, {"state", state}}); }
};

// The steps share one simulator, and each works on the state left by the one before. takeJournal()
// hands over the requests since its last call, so its result is dropped wherever earlier requests
// would otherwise be counted.
TEST_F(ContactGroupE2ETest, EveryMethodCreateUpdateImportDelete) {
  const Json target_config = {{"name", "escalation"}};
  const Json target = applyConfig(nullptr, target_config);
  const std::string target_cid = target["id"];
  // The expected body below contains this identifier literally, so the test stops here if the
  // simulator numbers the group differently.
  ASSERT_EQ(target_cid, "/contact_group/1");
  takeJournal();

  const Json config = everyMethod(target_cid);
  Json state = applyConfig(nullptr, config);
  // Bodies are compared as text, so key order counts. Documents such as the http one are JSON
  // inside a JSON string, and their numbers are strings. Severity picks the slot: severity 1 puts
  // 600 into reminders[0] and 900 into escalations[0], while the "0s" of severity 2 leaves 0 and
  // null. The http params and method and the slack buttons and username are not configured and
  // come from defaults. The GET is the read that follows the create.
  EXPECT_THAT(
      takeJournal(),
      ElementsAre(
          Request{
              "POST", "/v2/contact_group",
              R"({"aggregation_window":300,"alert_formats":{},"contacts":{"external":[)"
              R"({"contact_info":"ops@example.com","method":"email"},)"
              R"({"contact_info":"{\"url\":\"https://hooks.example.com/nivora\",)"
              R"(\"params\":\"json\",\"method\":\"POST\"}","method":"http"},)"
              R"({"contact_info":"{\"failover_group\":\"1\",)"
              R"(\"service_key\":\"0123456789abcdef0123456789ABCDEF\",)"
              R"(\"webhook_url\":\"https://events.example.com/\"}","method":"pagerduty"},)"
              R"({"contact_info":"{\"buttons\":\"1\",\"channel\":\"#ops\",)"
              R"(\"failover_group\":\"0\",\"team\":\"T0\",\"username\":\"Nivora\"}",)"
              R"("method":"slack"},)"
              R"({"contact_info":"{\"api_key\":\"vo-secret-key\",\"critical\":\"1\",)"
              R"(\"failover_group\":\"0\",\"info\":\"3\",\"team\":\"ops\",\"warning\":\"2\"}",)"
              R"("method":"victorops"},)"
              R"({"contact_info":"ops@jabber.example.com","method":"xmpp"}],)"
              R"("users":[{"method":"email","user":"/user/2"},{"method":"irc","user":"/user/3"},)"
              R"({"method":"sms","user":"/user/2"}]},)"
              R"("escalations":[{"after":900,"contact_group":"/contact_group/1"},null,null,)"
              R"(null,null],"name":"ops","reminders":[600,0,0,0,0]})"},
          Request{"GET", "/v2/contact_group/2", ""}));
  EXPECT_EQ(state["id"], "/contact_group/2");
  EXPECT_EQ(state["aggregation_window"], "300s");
  EXPECT_EQ(state["pager_duty"][0]["contact_group_fallback"], target_cid);
  // The record holds a trace of severity 1 only; the severity 2 element is there because the read
  // keeps what the record cannot express.
  EXPECT_EQ(state["alert_option"].size(), 2u);
  expectNoChange(state, config);
  // A refresh reads the same state back.
  Json refreshed = read(state);
  EXPECT_EQ(refreshed["diagnostics"], Json::array());
  EXPECT_EQ(refreshed["new_state"], state);

  // Update a reminder: the whole record again, to its CID.
  Json changed = config;
  changed["alert_option"][0]["reminder"] = "20m";
  takeJournal();
  state = applyConfig(state, changed);
  std::vector<Request> sent = takeJournal();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].path, "/v2/contact_group/2");
  EXPECT_THAT(sent[0].body, HasSubstr(R"("_cid":"/contact_group/2")"));
  EXPECT_THAT(sent[0].body, HasSubstr(R"("reminders":[1200,0,0,0,0])"));
  expectNoChange(state, changed);

  // Import fills every attribute from the service; a "0s" reminder leaves no
  // trace there, so its element is the one difference to the configuration.
  Json imported = call("ImportResourceState", {{"type", kType}, {"id", "/contact_group/2"}});
  EXPECT_EQ(imported["diagnostics"], Json::array());
  ASSERT_EQ(imported["imported"].size(), 1u);
  Json without_zero = state;
  without_zero["alert_option"] = Json::array();
  // Selects by severity and not by index, so the element's position in the state does not matter.
  for (const Json& e : state["alert_option"]) {
    if (e["severity"] != 2) without_zero["alert_option"].push_back(e);
  }
  EXPECT_EQ(imported["imported"][0]["state"], without_zero);
  // Applying the configuration to it brings the element back.
  Json reapplied = applyConfig(imported["imported"][0]["state"], changed);
  // The reapply writes the group again, so last_modified may differ; copying it takes it out of
  // the comparison.
  reapplied["last_modified"] = state["last_modified"];
  EXPECT_EQ(reapplied, state);

  // Delete by CID.
  takeJournal();
  // A null planned state asks for the deletion, and the prior state supplies the CID.
  Json deleted = apply(state, nullptr, nullptr);
  EXPECT_EQ(deleted["diagnostics"], Json::array());
  EXPECT_EQ(deleted["new_state"], nullptr);
  EXPECT_THAT(takeJournal(), ElementsAre(Request{"DELETE", "/v2/contact_group/2", ""}));
}

TEST_F(ContactGroupE2ETest, AGroupDeletedOutsideDropsFromTheState) {
  Json state = applyConfig(nullptr, {{"name", "ops"}});
  // Calls the simulator directly, bypassing the plug-in, so `state` still names a group that no
  // longer exists.
  ASSERT_EQ(sim->call("DELETE", "/v2/contact_group/1").status, 204);
  Json r = read(state);
  EXPECT_EQ(r["diagnostics"], Json::array());
  EXPECT_EQ(r["new_state"], nullptr);
}

// A fallback written with leading zeros reads back without them; the state
// holds that form from the plan on.
TEST_F(ContactGroupE2ETest, AFallbackWithLeadingZerosSettles) {
  const Json config = {
      {"name", "ops"},
      {"slack",
       {{{"channel", "#ops"}, {"team", "T0"}, {"contact_group_fallback", "/contact_group/007"}}}}};
  // The only group in this simulator is the one created here, so the fallback refers to a group 7
  // that does not exist, and the apply still succeeds.
  Json state = applyConfig(nullptr, config);
  EXPECT_EQ(state["slack"][0]["contact_group_fallback"], "/contact_group/7");
  expectNoChange(state, config);
}

TEST_F(ContactGroupE2ETest, ABuildErrorSendsNothing) {
  const Json config = {{"name", "ops"}, {"sms", {Json::object()}}};
  // The plan shows the refusal; apply, given a plan all the same, refuses too.
  Json p = plan(nullptr, config);
  EXPECT_EQ(p["planned_state"], nullptr);
  EXPECT_EQ(p["diagnostics"], Json::parse(R"([{"severity": "error",
      "summary": "In type sms, either address or user must be specified"}])"));
  // The configuration serves as the plan, because the null that plan() returned would ask for a
  // deletion.
  Json a = apply(nullptr, config, config);
  EXPECT_EQ(a["new_state"], nullptr);
  ASSERT_EQ(a["diagnostics"].size(), 1u);
  EXPECT_EQ(a["diagnostics"][0]["summary"],
            "In type sms, either address or user must be specified");
  EXPECT_TRUE(takeJournal().empty());
}

// Neither a stored document that fails to decode nor a key that fails its
// pattern shows the key.
TEST_F(ContactGroupE2ETest, SecretsStayOutOfMessages) {
  Json state = applyConfig(nullptr, {{"name", "ops"}});
  // failover_group is the bare number 3 where the decoder wants a number inside a string, so
  // decoding fails on a document that also holds the key.
  const std::string bad_document =
      Json{{"_cid", "/contact_group/1"},
           {"name", "ops"},
           {"contacts",
            {{"external",
              {{{"method", "pagerduty"},
                {"contact_info", std::string(R"({"failover_group":3,"service_key":")") +
                                     kServiceKey + R"(","webhook_url":"w"})"}}}}}}}
          .dump();
  ASSERT_EQ(sim->call("PUT", "/_sim/objects/contact_group/1", bad_document).status / 100, 2);
  Json r = read(state);
  ASSERT_EQ(r["diagnostics"].size(), 1u);
  const std::string summary = r["diagnostics"][0]["summary"];
  EXPECT_THAT(summary, StartsWith("unable to decode external pager_duty JSON "
                                  "(contacts.external[0], method \"pagerduty\"): json: "));
  EXPECT_THAT(summary, Not(HasSubstr(kServiceKey)));
  // A failed read must hand back the prior state, since null would report the group as gone.
  EXPECT_EQ(r["new_state"], state);

  const std::string short_key = "tooShortKey-1234";
  Json v = call("ValidateResourceConfig",
                {{"type", kType},
                 {"config",
                  {{"name", "ops"},
                   {"pager_duty",
                    {{{"service_key", short_key}, {"webhook_url", "https://e.example.com/"}}}}}}});
  ASSERT_EQ(v["diagnostics"].size(), 1u);
  EXPECT_THAT(v["diagnostics"][0]["summary"].get<std::string>(),
              StartsWith("Invalid service_key specified ("));
  // Searches the whole diagnostic, so the key may not appear in a field other than the summary
  // either.
  EXPECT_THAT(v["diagnostics"][0].dump(), Not(HasSubstr(short_key)));
}

}  // namespace
