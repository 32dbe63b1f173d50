// The API client against the simulator: both sides agree on paths, bodies,
// answers and failures.
#include <chrono>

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

class SimClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::start();
    ASSERT_NE(sim_, nullptr);
    apiclient::Config config;
    config.URL = sim_->url() + "/v2";
    config.TokenKey = kToken;
    config.TokenApp = "sim-test";
    auto api = apiclient::New(&config);
    ASSERT_TRUE(api) << api.error().text;
    api_ = *api;
    api_->setSleeper([this](std::chrono::nanoseconds wait) { waits_.push_back(wait); });
  }

  std::unique_ptr<SimProcess> sim_;
  std::shared_ptr<apiclient::API> api_;
  std::vector<std::chrono::nanoseconds> waits_;
};

TEST_F(SimClientTest, ScriptedFaultsReachTheClientsRetries) {
  using std::chrono::seconds;
  auto fault = [&](const char* rule) {
    ASSERT_EQ(sim_->call("POST", "/_sim/faults", rule, nullptr).status, 200) << rule;
  };
  fault(R"({"match":"GET /account","count":2,"status":503,"body":" busy "})");
  fault(R"({"match":"GET /account","count":1,"drop":true})");
  auto body = api_->Get("/account/current");
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_THAT(*body, HasSubstr("\"_cid\":\"/account/1\""));
  EXPECT_EQ(waits_, (std::vector<std::chrono::nanoseconds>{seconds(1), seconds(2), seconds(4)}));

  waits_.clear();
  fault(R"({"match":"GET /graph","status":429,"body":"slow down"})");
  auto limited = api_->Get("/graph");
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().text, "- response: 429 slow down");
  EXPECT_EQ(waits_.size(), 4u);

  auto forbidden = apiclient::Config{};
  forbidden.URL = sim_->url() + "/v2";
  forbidden.TokenKey = "not-the-token";
  auto other = apiclient::New(&forbidden);
  ASSERT_TRUE(other);
  auto refused = (*other)->Get("/worksheet");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().text, HasSubstr("API response code 403: {\"code\":403"));
}

}  // namespace
}  // namespace simtest
