// What a plan says before apply: the refusals of create and update that the
// configuration alone decides, at validation and at plan, and the account's
// collectors, looked up once each through an in-memory transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nivora/provider.h"
#include "sdk/lifecycle.h"
#include "tests/checks/check_fixture.h"
#include "tests/support/fake_transport.h"

namespace nivora {
namespace {

using checktest::List;
using checktest::Map;
using checktest::metricConfig;
using sdk::Value;
using Severity = sdk::Diagnostic::Severity;

// One diagnostic as "error|warning path: summary", so that a table row reads
// as what an operator sees.
std::vector<std::string> texts(const sdk::Diagnostics& diagnostics) {
  std::vector<std::string> out;
  for (const sdk::Diagnostic& d : diagnostics) {
    // A diagnostic about the whole check has an empty path, which leaves a space before the colon,
    // as in "error : a check needs one type block".
    out.push_back(std::string(d.severity == Severity::kError ? "error" : "warning") + " " +
                  sdk::pathText(d.attribute) + ": " + d.summary);
  }
  return out;
}

// Wraps one element in the list form that a type block has in the configuration.
Value blocks(Map element) {
  return Value(List{Value(std::move(element))});
}

// A check with one metric and the given attributes.
Map check(Map attributes) {
  // Supplies the metric so that the warning about a missing one stays out of rows that test
  // something else. Rows that want this warning write their map without this helper.
  attributes.emplace("metric", Value(List{metricConfig("m")}));
  return attributes;
}

// Stands for a value that is settled only at apply, such as a reference to a resource not yet
// created. A rule that needs it has to stay silent instead of refusing.
const Value kUnknown = Value::unknown();

// A complete block, so that the period is all a cloudwatch row can be refused for. Its "metric"
// list belongs to the block and does not count as the check's own metric: the last row of the
// table below uses this block and still gets the warning.
Map cloudwatch() {
  return {{"api_key", "k"},
          {"api_secret", "s"},
          {"namespace", "AWS/EC2"},
          {"dimmensions", Value(Map{})},
          {"metric", Value(List{Value("CPUUtilization")})},
          {"url", "https://monitoring.example.com"}};
}

// Built once on first use and shared as const. Tests that replace the configure function make
// their own Provider() instead, so that the change cannot reach the others.
std::shared_ptr<const sdk::Provider> provider() {
  static const auto definition = std::make_shared<const sdk::Provider>(Provider());
  return definition;
}

// Runs each configuration through validation and then through the plan of a create, because the
// two may differ when a default is needed to decide.
TEST(CheckPlanRulesTest, CreateRefusalsShowAtValidationAndPlan) {
  struct Case {
    const char* name;
    Map config;
    std::vector<std::string> validated;               // ValidateResourceConfig
    // An empty {} here is an optional without a value and means "the same as validated", whereas
    // {} for the field above is an empty list and means "no diagnostics". The row whose plan
    // differs therefore spells out the vector type.
    std::optional<std::vector<std::string>> planned;  // a create's plan; none: as validated
  };
  // A warning and not an error, so the plan still goes through.
  const std::string no_metric =
      "warning metric: At least one metric must be specified; the check passes planning, but its "
      "create or update is refused before anything is sent";
  // A rule speaks only when all it needs is known: an unknown timeout, target, source address or
  // mode gives no diagnostic. In the last row 130 exceeds 120, and 120 is neither 60 nor 300, so
  // both errors join the metric warning, in this order. A cloudwatch check without a period
  // passes, since a create sends 60s, which is 1m.
  const Case cases[] = {
      {"a valid check", check({{"statsd", blocks({{"source_ip", "10.0.0.5"}})}}), {}, {}},
      {"no type block",
       check({}),
       {"error : a check needs one type block, and none is given: one of cloudwatch, http, "
        "httptrap, icmp_ping, json, mysql, postgresql, quelm, statsd, tcp, tessaly"},
       {}},
      {"two type blocks",
       check(
           {{"statsd", blocks({{"source_ip", "10.0.0.5"}})}, {"quelm", blocks({{"query", "q"}})}}),
       {"error : a check needs one type block, but 2 are given: quelm, statsd"},
       {}},
      {"a type block from a reference counts as given", check({{"quelm", kUnknown}}), {}, {}},
      {"no metric passes with a warning", {{"quelm", blocks({{"query", "q"}})}}, {no_metric}, {}},
      {"a timeout longer than the period",
       check({{"quelm", blocks({{"query", "q"}})}, {"period", "60s"}, {"timeout", "90s"}}),
       {"error timeout: Timeout (90.000000) can not exceed period (60)"},
       {}},
      {"a timeout equal to the period",
       check({{"quelm", blocks({{"query", "q"}})}, {"period", "60s"}, {"timeout", "60s"}}),
       {},
       {}},
      // Without a period an update keeps the stored one, so only the create's
      // plan knows it is 60s.
      {"a timeout longer than the period a create sends",
       check({{"quelm", blocks({{"query", "q"}})}, {"timeout", "90s"}}),
       {},
       std::vector<std::string>{"error timeout: Timeout (90.000000) can not exceed period (60)"}},
      {"a timeout not known yet",
       check({{"quelm", blocks({{"query", "q"}})}, {"period", "60s"}, {"timeout", kUnknown}}),
       {},
       {}},
      {"a cloudwatch period of 2m",
       check({{"cloudwatch", blocks(cloudwatch())}, {"period", "120s"}}),
       {"error period: Period must be either 1m or 5m for a cloudwatch check"},
       {}},
      {"a cloudwatch check at the period a create sends",
       check({{"cloudwatch", blocks(cloudwatch())}}),
       {},
       {}},
      {"a statsd target other than the source address",
       check({{"statsd", blocks({{"source_ip", "10.0.0.5"}})}, {"target", "10.0.0.9"}}),
       {"error statsd[0]: Target (\"10.0.0.9\") must match source_ip (\"10.0.0.5\")"},
       {}},
      {"a statsd target equal to the source address",
       check({{"statsd", blocks({{"source_ip", "10.0.0.5"}})}, {"target", "10.0.0.5"}}),
       {},
       {}},
      {"a statsd target not known yet",
       check({{"statsd", blocks({{"source_ip", "10.0.0.5"}})}, {"target", kUnknown}}),
       {},
       {}},
      {"a statsd source address not known yet",
       check({{"statsd", blocks({{"source_ip", kUnknown}})}, {"target", "10.0.0.9"}}),
       {},
       {}},
      {"a tessaly block without a check mode",
       check({{"tessaly", blocks({{"dc", "dc1"}})}}),
       {"error tessaly[0]: tessaly must have at least one check mode set: service, node, or state "
        "must be set"},
       {}},
      {"a tessaly mode not known yet", check({{"tessaly", blocks({{"node", kUnknown}})}}), {}, {}},
      {"every rule at once, each reported",
       {{"cloudwatch", blocks(cloudwatch())}, {"period", "120s"}, {"timeout", "130s"}},
       {no_metric, "error timeout: Timeout (130.000000) can not exceed period (120)",
        "error period: Period must be either 1m or 5m for a cloudwatch check"},
       {}},
  };
  // Never configured: these rules are decided without asking the account.
  sdk::ProviderInstance instance(provider());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(instance.validateResourceConfig("nivora_check", c.config)), c.validated);
    // No prior state makes this the plan of a create.
    sdk::PlanResult plan = instance.planResourceChange("nivora_check", std::nullopt, c.config);
    const std::vector<std::string>& planned = c.planned ? *c.planned : c.validated;
    EXPECT_EQ(texts(plan.diagnostics), planned);
    // Errors alone hold back the planned state; a plan with just the metric warning must still
    // have one.
    EXPECT_EQ(plan.planned_state.has_value(), !sdk::hasErrors(plan.diagnostics))
        << "a refused plan plans nothing";
  }
}

// An update reads what the configuration leaves out from the state, as the
// update itself will.
TEST(CheckPlanRulesTest, AnUpdatePlanUsesTheStoredPeriod) {
  sdk::ProviderInstance instance(provider());
  // Gives a timeout but no period, so the outcome depends on where the period is taken from.
  const Map config = check({{"quelm", blocks({{"query", "q"}})}, {"timeout", "90s"}});
  // 90 is within the stored 120, so nothing is reported; checked against the 60s of a create, this
  // plan would be refused.
  const sdk::State stored{.id = "/check_bundle/1", .attributes = {{"period", "120s"}}};
  EXPECT_EQ(texts(instance.planResourceChange("nivora_check", stored, config).diagnostics),
            std::vector<std::string>{});
  // With 60s stored, the same configuration is refused.
  const sdk::State shorter{.id = "/check_bundle/1", .attributes = {{"period", "60s"}}};
  EXPECT_EQ(
      texts(instance.planResourceChange("nivora_check", shorter, config).diagnostics),
      std::vector<std::string>{"error timeout: Timeout (90.000000) can not exceed period (60)"});
}

// The provider configured on the in-memory transport.
class CollectorPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake->script("GET /broker/1", {.body = R"({"_cid":"/broker/1","_name":"one"})"});
    fake->script("GET /broker/2", {.body = R"({"_cid":"/broker/2","_name":"two"})"});
    // A 404 is the answer that means the account has no such collector.
    fake->script("GET /broker/9", {.status = 404, .body = R"({"code":404})"});
    // A 403 does not tell whether the collector exists, so no warning may follow from it.
    fake->script("GET /broker/5", {.status = 403, .body = "forbidden"});
    // A definition of its own and not the shared one, because its configure function is replaced
    // below.
    auto definition = std::make_shared<sdk::Provider>(Provider());
    // Ignores the configured key and hands out a context on the fake transport. The lambda holds
    // its own shared pointer, which keeps the transport alive as long as the definition.
    definition->configure = [transport = fake](sdk::Data&) -> base::Result<sdk::Context> {
      return test::fakeProviderContext(transport);
    };
    instance = std::make_unique<sdk::ProviderInstance>(definition);
    // Look-ups need a configured provider, so this has to come before any plan. A failure here
    // also keeps the test body from running.
    ASSERT_EQ(texts(instance->configure({{"key", "k"}})), std::vector<std::string>{});
  }

  // Takes the ids as values, so that a test can pass an unknown one, and keeps their order, which
  // the warnings quote as an index. Attributes in extra replace those set here.
  static Map onCollectors(std::vector<Value> ids, Map extra = {}) {
    List collectors;
    for (Value& id : ids)
      collectors.emplace_back(Map{{"id", std::move(id)}});
    Map config = check({{"quelm", blocks({{"query", "q"}})}, {"collector", Value(collectors)}});
    for (auto& [k, v] : extra)
      config.insert_or_assign(k, v);
    return config;
  }
  std::vector<std::string> plan(const Map& config) {
    return texts(instance->planResourceChange("nivora_check", std::nullopt, config).diagnostics);
  }

  // Each test has a fixture object of its own, so the recorded routes start out empty.
  std::shared_ptr<test::FakeTransport> fake = std::make_shared<test::FakeTransport>();
  std::unique_ptr<sdk::ProviderInstance> instance;
};

TEST_F(CollectorPlanTest, AMissingCollectorIsNamedOnceLookedUp) {
  // Elements are named by their position in the configuration.
  const Map web = onCollectors({Value("/broker/1"), Value("/broker/9")}, {{"name", "web"}});
  // The index is 1 because "/broker/9" is the second element. The message quotes the check's name,
  // as one is configured.
  const std::vector<std::string> warned = {
      "warning collector[1].id: The account has no collector \"/broker/9\" (collector[1].id): "
      "the service will refuse the check \"web\" when it is created or updated"};
  EXPECT_EQ(plan(web), warned);
  // Planned again, and by other checks: the answers are remembered.
  EXPECT_EQ(plan(web), warned);
  // The answer is reused but the message is made anew: the index is now 0, and without a
  // configured name the text says just "the check".
  EXPECT_EQ(
      plan(onCollectors({Value("/broker/9")})),
      std::vector<std::string>{
          "warning collector[0].id: The account has no collector \"/broker/9\" "
          "(collector[0].id): the service will refuse the check when it is created or updated"});
  // "/broker/1" was already looked up by the first plan, so only "/broker/2" is asked for here.
  EXPECT_EQ(plan(onCollectors({Value("/broker/1"), Value("/broker/2")})),
            std::vector<std::string>{});
  // A look-up that fails otherwise says nothing at plan.
  EXPECT_EQ(plan(onCollectors({Value("/broker/5")})), std::vector<std::string>{});
  // Planned a second time to show that the failed look-up is not repeated either.
  EXPECT_EQ(plan(onCollectors({Value("/broker/5")})), std::vector<std::string>{});
  // The matcher wants each route exactly once. The six plans above name collectors nine times in
  // all, yet make four requests.
  EXPECT_THAT(fake->routes(), ::testing::UnorderedElementsAre("GET /broker/1", "GET /broker/9",
                                                              "GET /broker/2", "GET /broker/5"));
}

TEST_F(CollectorPlanTest, NothingIsAskedForWhatIsNotKnownOrNotPlanned) {
  // Here the element is known and only its id is not; in the next case the whole collector set is
  // unknown.
  EXPECT_EQ(plan(onCollectors({kUnknown})), std::vector<std::string>{});
  Map from_reference = check({{"quelm", blocks({{"query", "q"}})}, {"collector", kUnknown}});
  EXPECT_EQ(plan(from_reference), std::vector<std::string>{});
  // Validation never asks; a plan refused by the rules asks nothing either.
  EXPECT_EQ(
      texts(instance->validateResourceConfig("nivora_check", onCollectors({Value("/broker/9")}))),
      std::vector<std::string>{});
  // The timeout of 90 breaks the rule against the 60s of a create. The rules come before the
  // look-ups, so the missing collector is neither asked for nor reported.
  Map refused = onCollectors({Value("/broker/9")}, {{"timeout", "90s"}});
  EXPECT_EQ(plan(refused), std::vector<std::string>{
                               "error timeout: Timeout (90.000000) can not exceed period (60)"});
  // Checked once at the end, so a request made by any of the cases above would show.
  EXPECT_TRUE(fake->routes().empty()) << ::testing::PrintToString(fake->routes());
}

// Does without the fixture, whose SetUp configures the provider. The configure function is put in
// place here but never called, so a plan has no client to ask with and must pass silently, even
// for a collector that the other tests report as missing.
TEST(CollectorPlanUnconfiguredTest, AnUnconfiguredProviderAsksNothing) {
  auto fake = std::make_shared<test::FakeTransport>();
  auto definition = std::make_shared<sdk::Provider>(Provider());
  definition->configure = [fake](sdk::Data&) -> base::Result<sdk::Context> {
    return test::fakeProviderContext(fake);
  };
  sdk::ProviderInstance instance(definition);
  Map config = check({{"quelm", blocks({{"query", "q"}})},
                      {"collector", Value(List{Value(Map{{"id", "/broker/9"}})})}});
  EXPECT_EQ(texts(instance.planResourceChange("nivora_check", std::nullopt, config).diagnostics),
            std::vector<std::string>{});
  EXPECT_TRUE(fake->routes().empty());
}

// Plans served at once share the look-ups: each collector is asked once.
TEST_F(CollectorPlanTest, ConcurrentPlansAskEachCollectorOnce) {
  std::vector<std::thread> plans;
  // Sized before any thread starts: each thread writes only its own element and the vector never
  // grows, so the results need no lock.
  std::vector<std::vector<std::string>> seen(16);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The rest is captured by reference and outlives them, as they are joined below.
    plans.emplace_back([&, i] {
      // Even plans name "/broker/1" and odd ones "/broker/9", and all name "/broker/2", so every
      // look-up is contended.
      seen[i] = plan(onCollectors({Value(i % 2 ? "/broker/9" : "/broker/1"), Value("/broker/2")}));
    });
  }
  // All threads have to end before their results and the routes are read; destroying a thread that
  // is still joinable would also terminate the program.
  for (std::thread& t : plans)
    t.join();
  // Odd plans get the one warning for "/broker/9" and even ones none, so a plan that waits on
  // another's look-up must still receive its answer.
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i].size(), i % 2 ? 1u : 0u) << i;
  // Sixteen plans with two collectors each come down to three requests.
  EXPECT_THAT(fake->routes(),
              ::testing::UnorderedElementsAre("GET /broker/1", "GET /broker/2", "GET /broker/9"));
}

}  // namespace
}  // namespace nivora
