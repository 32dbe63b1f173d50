// Test control under /_sim/: scripted faults, the journal, reset and dump,
// and the request log.
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/sim/sim_process.h"

namespace simtest {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kGraph = R"({"title":"latency"})";

// Parses with exceptions switched off: text that is not JSON gives a discarded value instead of a
// throw at this point.
json parse(const std::string& text) {
  return json::parse(text, nullptr, false);
}

// Each test starts its own simulator, so exact ids, journal lengths and hit counts do not depend
// on which tests ran before.
class SimAdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::start();
    ASSERT_NE(sim_, nullptr);
  }
  // Sends no token, as the control paths answer without one. A failed ASSERT returns only from
  // this helper: the test is marked failed, but its body goes on.
  void addFault(const json& rule) {
    Reply r = sim_->call("POST", "/_sim/faults", rule.dump(), nullptr);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  json journal() { return parse(sim_->call("GET", "/_sim/journal", "", nullptr).body); }

  std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimAdminTest, CountedFaultAnswersMatchingRequestsThenStops) {
  // The rule's path leaves out the /v2 prefix. The two requests that pass must not use up the
  // count, or fewer than three 503 answers would follow.
  addFault({{"match", "POST /check_bundle"}, {"count", 3}, {"status", 503}, {"body", "busy"}});
  EXPECT_EQ(sim_->call("GET", "/v2/check_bundle").status, 200) << "other methods pass";
  EXPECT_EQ(sim_->call("POST", "/v2/graph", kGraph).status, 200) << "other paths pass";
  for (int i = 0; i < 3; ++i) {
    Reply r = sim_->call("POST", "/v2/check_bundle", "{}");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
  }
  // The fourth POST gets past the spent rule to the API, which judges the body "{}" itself, so the
  // test only rules out 503.
  EXPECT_NE(sim_->call("POST", "/v2/check_bundle", "{}").status, 503);
  json rules = parse(sim_->call("GET", "/_sim/faults", "", nullptr).body);
  ASSERT_EQ(rules.size(), 1u);
  // A spent rule stays in the list with its counters and is not removed.
  EXPECT_EQ(rules[0]["remaining"], 0);
  EXPECT_EQ(rules[0]["hits"], 3);
}

TEST_F(SimAdminTest, FaultComesBeforeTheTokenAndHasAJsonBodyByDefault) {
  // A match may be a method alone. The request has no token, so 500 shows that faults are applied
  // before the token check; with the count spent, the same request gets 403.
  addFault({{"match", "GET"}, {"count", 1}, {"status", 500}});
  Reply r = sim_->call("GET", "/v2/graph", "", nullptr);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(parse(r.body)["code"], 500);
  EXPECT_EQ(sim_->call("GET", "/v2/graph", "", nullptr).status, 403);
}

TEST_F(SimAdminTest, DroppedConnectionGivesNoAnswer) {
  // The star stands in the method's place, and a rule for /graph also takes the item path
  // /graph/1.
  addFault({{"match", "* /graph"}, {"count", 1}, {"drop", true}});
  Reply dropped = sim_->call("GET", "/v2/graph/1");
  EXPECT_EQ(dropped.status, 0) << dropped.body;
  EXPECT_EQ(sim_->call("GET", "/v2/graph").status, 200);
  json entries = journal();
  ASSERT_EQ(entries.size(), 2u);
  // A dropped request is journalled all the same, with status 0 because nothing was sent back. The
  // second entry is the GET that passed.
  EXPECT_EQ(entries[0]["status"], 0);
  EXPECT_EQ(entries[0]["path"], "/v2/graph/1");
  EXPECT_THAT(sim_->log(), HasSubstr("GET /v2/graph/1 dropped"));
}

TEST_F(SimAdminTest, DroppedAnswerComesAfterTheRequestTookEffect) {
  // Unlike "drop", "drop_answer" lets the request run and loses only the reply: the client sees
  // status 0, while the graph is stored and the journal holds the real 200.
  addFault({{"match", "POST /graph"}, {"count", 1}, {"drop_answer", true}});
  Reply lost = sim_->call("POST", "/v2/graph", R"({"title":"kept"})");
  EXPECT_EQ(lost.status, 0) << lost.body;
  Reply listed = sim_->call("GET", "/v2/graph");
  ASSERT_EQ(listed.status, 200);
  json graphs = parse(listed.body);
  ASSERT_EQ(graphs.size(), 1u);
  EXPECT_EQ(graphs[0]["title"], "kept");
  json entries = journal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["status"], 200);
  EXPECT_EQ(entries[0]["answer_dropped"], true);
  // The marker is left out of an entry that was answered normally, not set to false.
  EXPECT_FALSE(entries[1].contains("answer_dropped"));
  EXPECT_THAT(sim_->log(), HasSubstr("POST /v2/graph 200 answer dropped"));
}

TEST_F(SimAdminTest, DelayHoldsMatchingRequests) {
  constexpr int kDelayMs = 150;
  // A rule with only a delay gives no answer of its own, so the request still gets its usual 200
  // after the wait.
  addFault({{"match", "GET /graph"}, {"delay_ms", kDelayMs}});
  auto timed = [&](const char* path) {
    auto begin = std::chrono::steady_clock::now();
    int status = sim_->call("GET", path).status;
    EXPECT_EQ(status, 200) << path;
    return std::chrono::steady_clock::now() - begin;
  };
  EXPECT_GE(timed("/v2/graph"), std::chrono::milliseconds(kDelayMs));
  EXPECT_LT(timed("/v2/worksheet"), std::chrono::milliseconds(kDelayMs));
}

TEST_F(SimAdminTest, SeededFractionRepeatsExactly) {
  const json rule = {{"status", 429}, {"fraction", 0.3}, {"seed", 7}};
  // Writes 100 requests as a text, 'x' for a 429 and '.' for other statuses, so two runs can be
  // compared position by position.
  auto pattern = [&] {
    std::string out;
    for (int i = 0; i < 100; ++i)
      out += sim_->call("GET", "/v2/graph").status == 429 ? 'x' : '.';
    return out;
  };
  addFault(rule);
  const std::string first = pattern();
  const auto hits = std::count(first.begin(), first.end(), 'x');
  // A fraction of 0.3 over 100 requests means about 30 hits. The bounds accept 16 to 44, enough to
  // catch a fraction that is ignored.
  EXPECT_GT(hits, 15) << first;
  EXPECT_LT(hits, 45) << first;
  ASSERT_EQ(sim_->call("DELETE", "/_sim/faults", "", nullptr).status, 204);
  EXPECT_EQ(pattern(), std::string(100, '.'));
  // Adding the rule again starts its seeded sequence from the beginning, so the same positions
  // must be hit as in the first run.
  addFault(rule);
  EXPECT_EQ(pattern(), first);
}

TEST_F(SimAdminTest, OneDropAmongDelaysAndTheFirstAnsweringRuleWins) {
  addFault(json::array({{{"match", "GET"}, {"delay_ms", 1}},
                        {{"match", "GET"}, {"count", 1}, {"status", 502}},
                        {{"match", "GET"}, {"count", 1}, {"status", 504}}}));
  // The delay rule applies to all three requests, hence its 3 hits. The first request takes the
  // 502 and must not charge the 504 rule as well, or the second request would already get 200.
  EXPECT_EQ(sim_->call("GET", "/v2/graph").status, 502);
  EXPECT_EQ(sim_->call("GET", "/v2/graph").status, 504);
  EXPECT_EQ(sim_->call("GET", "/v2/graph").status, 200);
  json rules = parse(sim_->call("GET", "/_sim/faults", "", nullptr).body);
  EXPECT_EQ(rules[0]["hits"], 3);
  ASSERT_EQ(sim_->call("DELETE", "/_sim/faults/1", "", nullptr).status, 204);
  // Two rules are left, yet number 1 is now unknown, so the number in the path sticks to a rule
  // and is not its current position in the list.
  EXPECT_EQ(sim_->call("DELETE", "/_sim/faults/1", "", nullptr).status, 404);
  EXPECT_EQ(parse(sim_->call("GET", "/_sim/faults", "", nullptr).body).size(), 2u);
}

TEST_F(SimAdminTest, InvalidFaultRulesAreRefused) {
  struct Case {
    const char* rule;
    // A fragment the error message has to contain, mostly the quoted name of the offending member.
    const char* message;
  } cases[] = {
      {R"({"match":"GET /graph"})", "needs"},
      {R"({"status":99})", "\"status\""},
      {R"({"status":503,"drop":true})", "cannot both"},
      {R"({"status":503,"drop_answer":true})", "cannot both"},
      {R"({"drop":true,"drop_answer":true})", "cannot both"},
      {R"({"drop_answer":1})", "\"drop_answer\""},
      {R"({"status":503,"count":0})", "\"count\""},
      {R"({"status":503,"fraction":1.5})", "\"fraction\""},
      {R"({"status":503,"match":"GET graph"})", "\"match\""},
      {R"({"status":503,"match":"GET /a /b"})", "\"match\""},
      {R"({"status":503,"colour":"red"})", "unknown fault rule member \"colour\""},
      {R"([{"status":503},{"delay_ms":-1}])", "\"delay_ms\""},
      {"[1]", "JSON object"},
      {"{", "JSON"},
  };
  for (const Case& c : cases) {
    Reply r = sim_->call("POST", "/_sim/faults", c.rule, nullptr);
    EXPECT_EQ(r.status, 400) << c.rule;
    EXPECT_THAT(parse(r.body).value("message", ""), HasSubstr(c.message)) << c.rule;
  }
  EXPECT_EQ(sim_->call("GET", "/_sim/faults", "", nullptr).body, "[]")
      << "a refused list adds none of its rules";
}

TEST_F(SimAdminTest, JournalKeepsRequestsWithTheTokenMasked) {
  sim_->call("POST", "/v2/graph?x=1", kGraph);
  sim_->call("GET", "/v2/graph/1", "", "wrong-token");
  sim_->call("GET", "/_sim/dump", "", nullptr);  // test control is not journalled
  json entries = journal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["method"], "POST");
  // The journal keeps the path as requested, with the /v2 prefix and the query.
  EXPECT_EQ(entries[0]["path"], "/v2/graph?x=1");
  EXPECT_EQ(entries[0]["body"], kGraph);
  EXPECT_EQ(entries[0]["status"], 200);
  EXPECT_EQ(entries[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(entries[0]["headers"]["X-Nivora-Auth-Token"], "********");
  EXPECT_EQ(entries[1]["status"], 403);
  // A refused token is masked with the same eight stars as the right one, so neither its text nor
  // its length shows.
  EXPECT_EQ(entries[1]["headers"]["X-Nivora-Auth-Token"], "********");
  EXPECT_FALSE(entries[0]["headers"].contains("REMOTE_ADDR"));
  EXPECT_THAT(entries.dump(), Not(HasSubstr(kToken)));
  EXPECT_THAT(entries.dump(), Not(HasSubstr("wrong-token")));

  EXPECT_EQ(sim_->call("DELETE", "/_sim/journal", "", nullptr).status, 204);
  EXPECT_EQ(journal().size(), 0u);
}

TEST(SimJournalTest, JournalKeepsTheNewestEntriesUpToItsLimit) {
  auto sim = SimProcess::start({"--token", kToken, "--journal-limit", "2"});
  ASSERT_NE(sim, nullptr);
  for (const char* path : {"/v2/graph", "/v2/worksheet", "/v2/rule_set"})
    sim->call("GET", path);
  json entries = json::parse(sim->call("GET", "/_sim/journal", "", nullptr).body);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["path"], "/v2/worksheet");
  // "seq" counts requests, not places in the kept list: with a limit of 2 the first of three
  // entries is gone, and the last still has number 3.
  EXPECT_EQ(entries[1]["seq"], 3);
}

TEST_F(SimAdminTest, ResetDropsObjectsJournalAndFaultsButKeepsCollectors) {
  sim_->call("POST", "/v2/graph", kGraph);
  sim_->call("POST", "/v2/graph", kGraph);
  addFault({{"match", "DELETE"}, {"status", 500}});
  json dump = parse(sim_->call("GET", "/_sim/dump", "", nullptr).body);
  EXPECT_EQ(dump["objects"].size(), 2u);
  // "next_ids" holds the number the next create will get: 3 after two graphs.
  EXPECT_EQ(dump["next_ids"]["/graph"], 3);

  EXPECT_EQ(sim_->call("POST", "/_sim/reset", "", nullptr).status, 204);
  EXPECT_EQ(sim_->call("GET", "/v2/graph").body, "[]");
  EXPECT_EQ(journal().size(), 1u) << "only the request after the reset";
  EXPECT_EQ(sim_->call("GET", "/_sim/faults", "", nullptr).body, "[]");
  // A reset also restarts the numbering, so the next graph is /graph/1 again and not /graph/3.
  EXPECT_EQ(parse(sim_->call("POST", "/v2/graph", kGraph).body)["_cid"], "/graph/1");
  EXPECT_EQ(parse(sim_->call("GET", "/v2/broker").body).size(), 3u);
}

TEST_F(SimAdminTest, UnknownControlPathsAndMethods) {
  // An unknown control path gives 404, a known one with the wrong method 405.
  EXPECT_EQ(sim_->call("GET", "/_sim/nothing", "", nullptr).status, 404);
  EXPECT_EQ(sim_->call("GET", "/_sim/reset", "", nullptr).status, 405);
  EXPECT_EQ(sim_->call("PUT", "/_sim/journal", "", nullptr).status, 405);
}

TEST_F(SimAdminTest, LogsOneLinePerRequestWithoutTheToken) {
  sim_->call("POST", "/v2/graph", kGraph);
  sim_->call("GET", "/v2/graph/9");
  sim_->call("GET", "/v2/graph", "", "another-secret-token");
  const std::string log = sim_->log();
  // The time may have any unit that ends in "s", such as 1.2ms or 0.3s, so the pattern does not
  // depend on how fast the request was.
  EXPECT_THAT(log, ::testing::ContainsRegex("\\[INFO\\] POST /v2/graph 200 [0-9.]+[^ \n]*s\n"));
  EXPECT_THAT(log, HasSubstr("GET /v2/graph/9 404 "));
  EXPECT_THAT(log, HasSubstr("GET /v2/graph 403 "));
  EXPECT_THAT(log, Not(HasSubstr(kToken)));
  EXPECT_THAT(log, Not(HasSubstr("another-secret-token")));
}

}  // namespace
}  // namespace simtest
