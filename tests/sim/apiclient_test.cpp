// The API client against the simulator: both sides agree on paths, bodies,
// answers and failures.
#include <chrono>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apiclient/account.h"
#include "apiclient/broker.h"
#include "apiclient/check_bundle.h"
#include "apiclient/client.h"
#include "apiclient/graph.h"
#include "tests/sim/sim_process.h"

namespace simtest {
namespace {

using ::testing::HasSubstr;

// Each test gets its own simulator process and a client pointed at it, so numbering starts at 1
// and the journal holds that test's requests alone.
class SimClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::start();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use sim_ and
    // api_ without checking them again.
    ASSERT_NE(sim_, nullptr);
    apiclient::Config config;
    config.URL = sim_->url() + "/v2";
    config.TokenKey = kToken;
    config.TokenApp = "sim-test";
    auto api = apiclient::New(&config);
    ASSERT_TRUE(api) << api.error().text;
    api_ = *api;
    // The client hands its retry waits to this function instead of sleeping. They are only
    // recorded, so retry tests run at full speed and can check the exact backoff.
    api_->setSleeper([this](std::chrono::nanoseconds wait) { waits_.push_back(wait); });
  }

  // Members are destroyed in reverse order: the fixture lets go of the client before the simulator
  // is stopped.
  std::unique_ptr<SimProcess> sim_;
  std::shared_ptr<apiclient::API> api_;
  std::vector<std::chrono::nanoseconds> waits_;
};

// The order and number of client calls matter here, since the journal at the end is compared entry
// by entry. A call added in between needs its own line there.
TEST_F(SimClientTest, GraphCreateFetchUpdateSearchDelete) {
  apiclient::Graph graph;
  graph.Title = "web latency";
  graph.Tags = {"env:test"};
  // 250.5 has an exact binary form, so comparing it with EXPECT_EQ after the trip through JSON is
  // sound.
  graph.MaxLeftY = 250.5;
  apiclient::GraphDatapoint point;
  point.Name = "duration";
  point.CheckID = 1;
  point.MetricName = "duration";
  point.MetricType = "numeric";
  graph.Datapoints = {point};

  auto created = apiclient::CreateGraph(*api_, &graph);
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ(created->CID, "/graph/1");
  EXPECT_EQ(created->MaxLeftY, 250.5);
  EXPECT_EQ(created->Datapoints, graph.Datapoints);

  // A bare number is accepted as well as a full CID: "1" goes out as /v2/graph/1, the same path as
  // created->CID gives further down.
  auto fetched = apiclient::FetchGraph(*api_, std::string("1"));
  ASSERT_TRUE(fetched) << fetched.error().text;
  EXPECT_EQ(*fetched, *created);

  apiclient::Graph changed = *fetched;
  changed.Title = "web latency, p99";
  auto updated = apiclient::UpdateGraph(*api_, &changed);
  ASSERT_TRUE(updated) << updated.error().text;
  EXPECT_EQ(updated->Title, "web latency, p99");
  EXPECT_EQ(apiclient::FetchGraph(*api_, created->CID)->Title, "web latency, p99");

  // Upper case text must find the lower case title. The comma and the space are there to exercise
  // the query encoding, seen in the journal as LATENCY%2C+P.
  auto by_text = apiclient::SearchGraphs(*api_, std::string("LATENCY, P"), std::nullopt);
  ASSERT_TRUE(by_text) << by_text.error().text;
  ASSERT_EQ(by_text->size(), 1u);
  EXPECT_EQ(by_text->front().CID, "/graph/1");
  // The graph carries env:test but not env:prod, so one hit shows that matching either value is
  // enough. On the wire the key is repeated for each value.
  auto by_filter = apiclient::SearchGraphs(
      *api_, std::nullopt, apiclient::SearchFilterType{{"tags", {"env:prod", "env:test"}}});
  ASSERT_TRUE(by_filter) << by_filter.error().text;
  EXPECT_EQ(by_filter->size(), 1u);
  auto none = apiclient::SearchGraphs(*api_, std::string("disk"), std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto deleted = apiclient::DeleteGraphByCID(*api_, created->CID);
  ASSERT_TRUE(deleted) << deleted.error().text;
  EXPECT_TRUE(*deleted);
  auto gone = apiclient::FetchGraph(*api_, created->CID);
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error().text, HasSubstr("fetching graph: API response code 404:"));

  // What went over the wire, as the simulator saw it.
  nlohmann::json journal =
      nlohmann::json::parse(sim_->call("GET", "/_sim/journal", "", nullptr).body);
  std::vector<std::string> requests;
  for (const auto& e : journal)
    requests.push_back(e["method"].get<std::string>() + " " + e["path"].get<std::string>());
  // ElementsAre wants exactly these nine requests in this order, so it also proves that nothing
  // was retried, not even the last fetch with its 404.
  EXPECT_THAT(requests, ::testing::ElementsAre(
                            "POST /v2/graph", "GET /v2/graph/1", "PUT /v2/graph/1",
                            "GET /v2/graph/1", "GET /v2/graph?search=LATENCY%2C+P",
                            "GET /v2/graph?tags=env%3Aprod&tags=env%3Atest",
                            "GET /v2/graph?search=disk", "DELETE /v2/graph/1", "GET /v2/graph/1"));
  EXPECT_EQ(journal[0]["headers"]["X-Nivora-App-Name"], "sim-test");
}

TEST_F(SimClientTest, RecordsThatTheProviderReads) {
  auto account = apiclient::FetchAccount(*api_, std::nullopt);
  ASSERT_TRUE(account) << account.error().text;
  EXPECT_EQ(account->CID, "/account/1");
  EXPECT_FALSE(account->Users.empty());

  auto broker = apiclient::FetchBroker(*api_, std::string("3"));
  ASSERT_TRUE(broker) << broker.error().text;
  // There are two layers to check: the call can fail, and a call that succeeded can still hold no
  // broker.
  ASSERT_TRUE(broker->has_value());
  EXPECT_EQ((*broker)->CID, "/broker/3");
  EXPECT_EQ((*broker)->Details.value_or(std::vector<apiclient::BrokerDetail>{}).size(), 2u);

  apiclient::CheckBundle bundle;
  // Two brokers should give one check each, hence the two checks, UUIDs and reverse URLs expected
  // below.
  bundle.Brokers = std::vector<std::string>{"/broker/1", "/broker/2"};
  bundle.DisplayName = "trap";
  bundle.Type = "httptrap";
  bundle.Config = {{"secret", "s3cr3t"}};
  bundle.Metrics = std::vector<apiclient::CheckBundleMetric>{};
  bundle.Period = 60;
  bundle.Timeout = 10;
  auto created = apiclient::CreateCheckBundle(*api_, &bundle);
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ(created->Checks.size(), 2u);
  EXPECT_EQ(created->CheckUUIDs.size(), 2u);
  EXPECT_EQ(created->ReverseConnectURLs.size(), 2u);
  EXPECT_EQ(created->Status, "active");
  // Only "secret" was sent in the config, so submission_url must have been added by the service.
  EXPECT_TRUE(created->Config.contains("submission_url"));
}

TEST_F(SimClientTest, ScriptedFaultsReachTheClientsRetries) {
  using std::chrono::seconds;
  // An ASSERT inside a lambda leaves only the lambda. A refused rule marks the test as failed, but
  // the lines after the call still run.
  auto fault = [&](const char* rule) {
    ASSERT_EQ(sim_->call("POST", "/_sim/faults", rule, nullptr).status, 200) << rule;
  };
  // Two 503 answers and then one dropped connection make three failures, so the fourth try
  // succeeds after waits of 1, 2 and 4 seconds.
  fault(R"({"match":"GET /account","count":2,"status":503,"body":" busy "})");
  fault(R"({"match":"GET /account","count":1,"drop":true})");
  auto body = api_->Get("/account/current");
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_THAT(*body, HasSubstr("\"_cid\":\"/account/1\""));
  EXPECT_EQ(waits_, (std::vector<std::chrono::nanoseconds>{seconds(1), seconds(2), seconds(4)}));

  waits_.clear();
  // This rule has to outlast the client's patience: after four waits it gives up and reports the
  // last status and body.
  fault(R"({"match":"GET /graph","status":429,"body":"slow down"})");
  auto limited = api_->Get("/graph");
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().text, "- response: 429 slow down");
  EXPECT_EQ(waits_.size(), 4u);

  // This second client gets no recording sleeper, so its waits would not show up in waits_.
  auto forbidden = apiclient::Config{};
  forbidden.URL = sim_->url() + "/v2";
  forbidden.TokenKey = "not-the-token";
  auto other = apiclient::New(&forbidden);
  ASSERT_TRUE(other);
  auto refused = (*other)->Get("/worksheet");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().text, HasSubstr("API response code 403: {\"code\":403"));
}

// Answers lost after the service carried the request out: every create
// reaches the service once (a lost one fails, saying the object may exist),
// and a delete whose answer was lost still ends with the object gone.
TEST_F(SimClientTest, LostAnswersMakeEveryObjectOnceAndDeleteItForSure) {
  auto fault = [&](const char* rule) {
    ASSERT_EQ(sim_->call("POST", "/_sim/faults", rule, nullptr).status, 200) << rule;
  };
  fault(R"({"match":"POST /graph","drop_answer":true,"fraction":0.3,"seed":11})");
  fault(R"({"match":"DELETE /graph","drop_answer":true,"fraction":0.5,"seed":12})");
  constexpr int kGraphs = 40;
  int lost = 0;
  for (int i = 0; i < kGraphs; ++i) {
    apiclient::Graph graph;
    graph.Title = "graph " + std::to_string(i);
    auto created = apiclient::CreateGraph(*api_, &graph);
    // A create whose answer was lost must fail rather than be sent again, because a second POST
    // would store a second graph with the same title.
    if (!created) {
      EXPECT_THAT(created.error().text, HasSubstr("the object may exist on the service"));
      ++lost;
    }
  }
  // At least one answer must be lost and one must arrive, or the counts below would prove nothing
  // about lost answers.
  EXPECT_GT(lost, 0);
  EXPECT_LT(lost, kGraphs);

  auto all = apiclient::FetchGraphs(*api_);
  ASSERT_TRUE(all) << all.error().text;
  std::set<std::string> titles;
  for (const auto& g : *all)
    titles.insert(g.Title);
  // Both counts are needed. If "graph 5" were stored twice and "graph 6" not at all, there would
  // still be 40 objects but only 39 titles.
  EXPECT_EQ(all->size(), size_t{kGraphs});
  EXPECT_EQ(titles.size(), size_t{kGraphs});

  for (const auto& g : *all) {
    auto deleted = apiclient::DeleteGraphByCID(*api_, g.CID);
    EXPECT_TRUE(deleted) << g.CID << ": " << deleted.error().text;
  }
  auto left = apiclient::FetchGraphs(*api_);
  ASSERT_TRUE(left) << left.error().text;
  EXPECT_TRUE(left->empty());
  auto journal = nlohmann::json::parse(sim_->call("GET", "/_sim/journal", "", nullptr).body);
  int droppedDeletes = 0;
  for (const auto& e : journal)
    droppedDeletes += e["method"] == "DELETE" && e.value("answer_dropped", false);
  // Shows that some deletes really lost their answer, so the successes above include the client's
  // recovery from that.
  EXPECT_GT(droppedDeletes, 0);
}

}  // namespace
}  // namespace simtest
