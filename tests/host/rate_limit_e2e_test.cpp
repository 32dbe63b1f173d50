// A storm of 429 answers end to end: gantrel-lite and the plug-in against a
// nivora-sim that limits each token's request rate. With a client-side rate
// just under the limit the service never refuses; without it, the plug-in
// honours the service's Retry-After and still creates everything once.
#include <map>
#include <set>

#include "tests/host/sim_cli_fixture.h"
#include "tests/sim/sim_process.h"

namespace testing_host {
namespace {

constexpr int kSimRate = 200;  // requests per second per token

class RateLimitE2eTest : public SimCliTest {
 protected:
  void SetUp() override {}  // each test starts the simulator at its rate
  void startSim(int rate = kSimRate) {
    SimCliTest::startSim({"--rate-limit", std::to_string(rate)});
  }

  void declareChecks(int count) const {
    Json checks = Json::object();
    for (int i = 0; i < count; ++i) {
      const std::string name = "c" + std::to_string(i);
      checks[name] = {{"name", name},
                      {"collector", {{"id", "/broker/1"}}},
                      {"tcp", {{"host", "10.0.0.1"}, {"port", 443}}},
                      {"metric", {{{"name", "connect"}, {"type", "numeric"}}}}};
    }
    write("gantrel.json",
          Json{{"provider", {{"nivora", Json::object()}}}, {"resource", {{"nivora_check", checks}}}}
              .dump());
  }

  Json journal() const { return Json::parse(sim_->call("GET", "/_sim/journal").body); }

  // The POSTs that created bundles, by check name.
  std::map<std::string, std::vector<Json>> createsByName() const {
    std::map<std::string, std::vector<Json>> out;
    for (const Json& e : journal()) {
      if (e["method"] != "POST" || e["path"] != "/v2/check_bundle") continue;
      out[Json::parse(e["body"].get<std::string>())["display_name"].get<std::string>()].push_back(
          e);
    }
    return out;
  }

  size_t storedBundles() const {
    size_t n = 0;
    const Json dump = Json::parse(sim_->call("GET", "/_sim/dump").body);
    for (const Json& o : dump["objects"]) {
      if (o.value("_cid", "").starts_with("/check_bundle/")) ++n;
    }
    return n;
  }
};

TEST_F(RateLimitE2eTest, ARateJustUnderTheLimitMeetsNoRefusal) {
  startSim();
  env_["NIVORA_REQUESTS_PER_SECOND"] = std::to_string(kSimRate - 20);
  declareChecks(300);
  RunResult apply = applyOk();
  ASSERT_EQ(storedBundles(), 300u) << describe(apply);
  EXPECT_EQ(storedBundles(), 300u);
  for (const Json& e : journal()) {
    EXPECT_NE(e["status"], 429) << e.dump();
  }
  const auto creates = createsByName();
  EXPECT_EQ(creates.size(), 300u);
  for (const auto& [name, posts] : creates)
    EXPECT_EQ(posts.size(), 1u) << name;
}

TEST_F(RateLimitE2eTest, WithoutASettingRetryAfterIsHonoured) {
  // 60 requests against a burst of 20 and 20 more each second: the first
  // second alone, whatever the machine's load, asks for more than that.
  startSim(20);
  declareChecks(30);
  applyOk();
  EXPECT_EQ(storedBundles(), 30u);

  size_t refused = 0;
  for (const auto& [name, posts] : createsByName()) {
    // Every check was created by exactly one answered POST; each refused try
    // was followed by the next only after the second the service asked for.
    size_t created = 0;
    for (size_t i = 0; i < posts.size(); ++i) {
      if (posts[i]["status"] == 200) ++created;
      if (posts[i]["status"] == 429) {
        ++refused;
        ASSERT_LT(i + 1, posts.size()) << name << " was refused and never retried";
        EXPECT_GE(posts[i + 1]["at_ms"].get<int64_t>() - posts[i]["at_ms"].get<int64_t>(), 900)
            << name;
      }
    }
    EXPECT_EQ(created, 1u) << name;
  }
  EXPECT_GT(refused, 0u) << "the storm never happened: the test proves nothing";
}

}  // namespace
}  // namespace testing_host
