// nivora_check end to end: the built plug-in driven over its protocol against
// a nivora-sim started for each test. Assertions are on the request bodies the
// simulator recorded, byte for byte, and on the states the plug-in returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/answers.h"
#include "tests/sim/sim_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_plugin::Json;
using testing_plugin::PluginProcess;

const std::string kPlugin = NIVORA_BINARY_DIR "/gantrel-provider-nivora";

// One request as the simulator's journal holds it.
struct Request {
  std::string method, path, body;
  bool operator==(const Request&) const = default;
};

void PrintTo(const Request& r, std::ostream* os) {
  *os << r.method << " " << r.path << " " << r.body;
}

// An http check run by one collector, with two metrics.
Json httpConfig() {
  return Json::parse(R"({
    "name": "web",
    "collector": [{"id": "/broker/1"}],
    "http": [{"url": "https://example.com:8443/health", "headers": {"Accept": "application/json"}}],
    "metric": [{"name": "duration", "type": "numeric", "unit": "ms", "tags": ["env:prod"]},
               {"name": "code", "type": "text"}],
    "tags": ["env:prod"]
  })");
}

// Metrics are sent in the order of their set keys as texts: "code" (the hash
// of "truecodetext", 128011039) before "duration" (876933513).
const char kMetricsJSON[] =
    R"("metrics":[{"name":"code","status":"active","tags":[],"type":"text"},)"
    R"({"name":"duration","status":"active","tags":["env:prod"],"type":"numeric","units":"ms"}])";

const char kHTTPConfigJSON[] =
    R"("config":{"auth_method":"","auth_password":"","auth_user":"","body":"","ca_chain":"",)"
    R"("certificate_file":"","ciphers":"","code":"^200$","extract":"",)"
    R"("header_Accept":"application/json","http_version":"1.1","key_file":"","method":"GET",)"
    R"("payload":"","port":"8443","read_limit":"0","url":"https://example.com:8443/health"})";

class CheckE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = simtest::SimProcess::start();
    ASSERT_TRUE(sim);
    plugin = PluginProcess::start(kPlugin);
    ASSERT_TRUE(plugin) << "cannot start " << kPlugin;
    Json r = call("ConfigureProvider",
                  {{"config", {{"key", simtest::kToken}, {"api_url", sim->url() + "/v2"}}}});
    ASSERT_EQ(r["diagnostics"], Json::array());
  }

  Json call(std::string_view method, const Json& params) {
    return testing_plugin::result(*plugin, method, params);
  }

  Json plan(const Json& prior, const Json& config) {
    return call("PlanResourceChange",
                {{"type", "nivora_check"}, {"prior_state", prior}, {"config", config}});
  }
  Json apply(const Json& prior, const Json& planned, const Json& config) {
    return call("ApplyResourceChange", {{"type", "nivora_check"},
                                        {"prior_state", prior},
                                        {"planned_state", planned},
                                        {"config", config}});
  }

  // Plans and applies a create or an update; returns the new state.
  Json applyConfig(const Json& prior, const Json& config) {
    Json p = plan(prior, config);
    EXPECT_EQ(p["diagnostics"], Json::array());
    Json a = apply(prior, p["planned_state"], config);
    EXPECT_EQ(a["diagnostics"], Json::array());
    return a["new_state"];
  }

  Json destroy(const Json& prior) { return apply(prior, nullptr, nullptr); }

  // A plan of the same configuration against the state shows no change.
  void expectNoChange(const Json& state, const Json& config) {
    Json p = plan(state, config);
    EXPECT_EQ(p["diagnostics"], Json::array());
    EXPECT_EQ(p["requires_replace"], Json::array());
    EXPECT_EQ(p["planned_state"], state) << "plan after apply changes something";
  }

  // The API requests recorded since the last call, then forgotten.
  std::vector<Request> takeJournal() {
    simtest::Reply r = sim->call("GET", "/_sim/journal");
    EXPECT_EQ(r.status, 200);
    sim->call("DELETE", "/_sim/journal");
    std::vector<Request> out;
    for (const Json& e : Json::parse(r.body))
      out.push_back({e["method"], e["path"], e["body"]});
    return out;
  }

  std::unique_ptr<simtest::SimProcess> sim;
  std::unique_ptr<PluginProcess> plugin;
};

TEST_F(CheckE2ETest, CreateReadUpdateReplaceImportDelete) {
  // Create: one POST with the whole bundle, then the read.
  const Json config = httpConfig();
  Json state = applyConfig(nullptr, config);
  EXPECT_THAT(takeJournal(),
              ::testing::ElementsAre(
                  Request{"POST", "/v2/check_bundle",
                          std::string(R"({"brokers":["/broker/1"],)") + kHTTPConfigJSON +
                              R"(,"display_name":"web","metric_limit":-1,)" + kMetricsJSON +
                              R"(,"period":60,"status":"active","tags":["env:prod"],)"
                              R"("target":"example.com","timeout":10,"type":"http"})"},
                  Request{"GET", "/v2/check_bundle/1", ""}));
  EXPECT_EQ(state["id"], "/check_bundle/1");
  EXPECT_EQ(state["type"], "http");
  EXPECT_EQ(state["period"], "60s");
  EXPECT_EQ(state["timeout"], "10s");
  EXPECT_EQ(state["check_id"], "/check/1");
  EXPECT_EQ(state["check_by_collector"], (Json{{"/broker/1", "/check/1"}}));
  EXPECT_EQ(state["metric"].size(), 2u);
  EXPECT_EQ(state["http"][0]["url"], "https://example.com:8443/health");
  expectNoChange(state, config);

  // A refresh reads the same state back.
  Json read = call("ReadResource", {{"type", "nivora_check"}, {"state", state}});
  EXPECT_EQ(read["diagnostics"], Json::array());
  EXPECT_EQ(read["new_state"], state);
  takeJournal();

  // Update: the bundle is rebuilt whole and sent to its CID. A timeout of a
  // minute or more reads back as "1m30s" and is stored as "90s".
  Json changed = config;
  changed["period"] = "120s";
  changed["timeout"] = "90s";
  Json p = plan(state, changed);
  EXPECT_EQ(p["planned_state"]["period"], "120s");
  EXPECT_EQ(p["requires_replace"], Json::array());
  state = applyConfig(state, changed);
  EXPECT_THAT(takeJournal(),
              ::testing::ElementsAre(
                  Request{"PUT", "/v2/check_bundle/1",
                          std::string(R"({"brokers":["/broker/1"],"_cid":"/check_bundle/1",)") +
                              kHTTPConfigJSON + R"(,"display_name":"web","metric_limit":-1,)" +
                              kMetricsJSON +
                              R"(,"period":120,"status":"active","tags":["env:prod"],)"
                              R"("target":"example.com","timeout":90,"type":"http"})"},
                  Request{"GET", "/v2/check_bundle/1", ""}));
  EXPECT_EQ(state["id"], "/check_bundle/1");
  EXPECT_EQ(state["period"], "120s");
  EXPECT_EQ(state["timeout"], "90s");
  expectNoChange(state, changed);

  // A configured type that differs from the stored one replaces the check:
  // the host deletes it, then creates the new one.
  Json as_json = Json::parse(R"({
    "type": "json",
    "collector": [{"id": "/broker/1"}],
    "json": [{"url": "https://example.com/stats", "port": 8080}],
    "metric": [{"name": "uptime", "type": "numeric"}]
  })");
  p = plan(state, as_json);
  EXPECT_EQ(p["requires_replace"], (Json{Json{"type"}}));
  EXPECT_EQ(destroy(state)["new_state"], nullptr);
  state = applyConfig(nullptr, as_json);
  EXPECT_THAT(
      takeJournal(),
      ::testing::ElementsAre(
          Request{"DELETE", "/v2/check_bundle/1", ""},
          Request{"POST", "/v2/check_bundle",
                  R"({"brokers":["/broker/1"],"config":{"auth_method":"","auth_password":"",)"
                  R"("auth_user":"","ca_chain":"","certificate_file":"","ciphers":"",)"
                  R"("http_version":"1.1","key_file":"","method":"GET","payload":"","port":"8080",)"
                  R"("url":"https://example.com/stats"},"display_name":"","metric_limit":-1,)"
                  R"("metrics":[{"name":"uptime","status":"active","tags":[],"type":"numeric"}],)"
                  R"("period":60,"status":"active","target":"example.com","timeout":10,)"
                  R"("type":"json"})"},
          Request{"GET", "/v2/check_bundle/2", ""}));
  EXPECT_EQ(state["id"], "/check_bundle/2");
  EXPECT_EQ(state["type"], "json");
  EXPECT_EQ(state["json"][0]["port"], 8080);
  expectNoChange(state, as_json);

  // Import by the bare number gives the full CID and the same state.
  Json imported = call("ImportResourceState", {{"type", "nivora_check"}, {"id", "2"}});
  EXPECT_EQ(imported["diagnostics"], Json::array());
  ASSERT_EQ(imported["imported"].size(), 1u);
  EXPECT_EQ(imported["imported"][0]["state"]["id"], "/check_bundle/2");
  EXPECT_EQ(imported["imported"][0]["state"], state);
  expectNoChange(imported["imported"][0]["state"], as_json);
  takeJournal();

  // Delete by CID.
  Json deleted = destroy(state);
  EXPECT_EQ(deleted["diagnostics"], Json::array());
  EXPECT_EQ(deleted["new_state"], nullptr);
  EXPECT_THAT(takeJournal(), ::testing::ElementsAre(Request{"DELETE", "/v2/check_bundle/2", ""}));
}

TEST_F(CheckE2ETest, ACheckDeletedOutsideTheHostFailsTheRefresh) {
  Json state = applyConfig(nullptr, httpConfig());
  expectNoChange(state, httpConfig());
  ASSERT_EQ(sim->call("DELETE", "/v2/check_bundle/1").status, 204);

  // The existence test returns the client's error instead of dropping the
  // check, so the host does not plan to create it again; the state stays.
  Json read = call("ReadResource", {{"type", "nivora_check"}, {"state", state}});
  ASSERT_EQ(read["diagnostics"].size(), 1u);
  EXPECT_EQ(read["diagnostics"][0]["severity"], "error");
  EXPECT_THAT(read["diagnostics"][0]["summary"].get<std::string>(),
              StartsWith("fetching check bundle: API response code 404:"));
  EXPECT_EQ(read["new_state"], state);
}

TEST_F(CheckE2ETest, RefusalsBeforeAndBySending) {
  // Refused before anything is sent.
  Json too_long = httpConfig();
  too_long["timeout"] = "300s";
  Json p = plan(nullptr, too_long);
  EXPECT_EQ(p["diagnostics"], Json::array());
  Json a = apply(nullptr, p["planned_state"], too_long);
  EXPECT_EQ(a["new_state"], nullptr);
  ASSERT_EQ(a["diagnostics"].size(), 1u);
  EXPECT_EQ(a["diagnostics"][0]["summary"],
            "error parsing check schema during create: Timeout (300.000000) can not exceed period "
            "(60)");
  EXPECT_TRUE(takeJournal().empty());

  // Refused by the service: nothing is recorded on create; an update keeps
  // the prior state.
  const std::string fault = R"({"match":"POST /check_bundle","count":1,"status":400,"body":"no"})";
  ASSERT_EQ(sim->call("POST", "/_sim/faults", fault).status, 200);
  a = apply(nullptr, plan(nullptr, httpConfig())["planned_state"], httpConfig());
  EXPECT_EQ(a["new_state"], nullptr);
  ASSERT_EQ(a["diagnostics"].size(), 1u);
  EXPECT_THAT(a["diagnostics"][0]["summary"].get<std::string>(),
              StartsWith("error creating check: "));

  Json state = applyConfig(nullptr, httpConfig());
  expectNoChange(state, httpConfig());
  ASSERT_EQ(
      sim->call("POST", "/_sim/faults", R"({"match":"PUT /check_bundle","count":1,"status":400})")
          .status,
      200);
  Json changed = httpConfig();
  changed["period"] = "90s";
  a = apply(state, plan(state, changed)["planned_state"], changed);
  EXPECT_EQ(a["new_state"], state);
  ASSERT_EQ(a["diagnostics"].size(), 1u);
  EXPECT_THAT(a["diagnostics"][0]["summary"].get<std::string>(),
              StartsWith("unable to update check \"/check_bundle/1\": Unable to update check "
                         "bundle /check_bundle/1: "));
  EXPECT_THAT(a["diagnostics"][0]["summary"].get<std::string>(),
              HasSubstr("API response code 400"));
}

// The tcp block carries its host in the bundle's target, which the read
// writes into both host and target.
TEST_F(CheckE2ETest, TCPCheck) {
  const Json config = Json::parse(R"({
    "collector": [{"id": "/broker/1"}],
    "tcp": [{"host": "db.example.com", "port": 5432, "banner_regexp": "^220 "}],
    "metric": [{"name": "connect", "type": "numeric"}]
  })");
  Json state = applyConfig(nullptr, config);
  EXPECT_THAT(
      takeJournal(),
      ::testing::ElementsAre(
          Request{"POST", "/v2/check_bundle",
                  R"({"brokers":["/broker/1"],"config":{"banner_match":"^220 ","ca_chain":"",)"
                  R"("certificate_file":"","ciphers":"","key_file":"","port":"5432",)"
                  R"("use_ssl":"false"},"display_name":"","metric_limit":-1,)"
                  R"("metrics":[{"name":"connect","status":"active","tags":[],"type":"numeric"}],)"
                  R"("period":60,"status":"active","target":"db.example.com","timeout":10,)"
                  R"("type":"tcp"})"},
          Request{"GET", "/v2/check_bundle/1", ""}));
  EXPECT_EQ(state["type"], "tcp");
  EXPECT_EQ(state["target"], "db.example.com");
  EXPECT_EQ(state["tcp"], Json::parse(R"([{"banner_regexp":"^220 ","ca_chain":"",)"
                                      R"("certificate_file":"","ciphers":"",)"
                                      R"("host":"db.example.com","key_file":"","port":5432,)"
                                      R"("tls":false}])"));
  expectNoChange(state, config);
}

// A ping check with the block's defaults settles. Two settings cannot: an
// availability with a fraction (99.5 is sent as 99 and reads back as 99) and
// an interval in another form ("2000ms" reads back as "2s") show a change on
// every plan.
TEST_F(CheckE2ETest, ICMPPingCheck) {
  const Json config = Json::parse(R"({
    "collector": [{"id": "/broker/1"}],
    "target": "ping.example.com",
    "icmp_ping": [{}],
    "metric": [{"name": "available", "type": "numeric"}]
  })");
  Json state = applyConfig(nullptr, config);
  EXPECT_THAT(takeJournal(),
              ::testing::ElementsAre(
                  Request{"POST", "/v2/check_bundle",
                          R"({"brokers":["/broker/1"],"config":{"avail_needed":"100","count":"5",)"
                          R"("interval":"2000"},"display_name":"","metric_limit":-1,)"
                          R"("metrics":[{"name":"available","status":"active","tags":[],)"
                          R"("type":"numeric"}],"period":60,"status":"active",)"
                          R"("target":"ping.example.com","timeout":10,"type":"ping_icmp"})"},
                  Request{"GET", "/v2/check_bundle/1", ""}));
  EXPECT_EQ(state["type"], "ping_icmp");
  EXPECT_EQ(state["icmp_ping"],
            Json::parse(R"([{"availability":100.0,"count":5,"interval":"2s"}])"));
  expectNoChange(state, config);
}

}  // namespace
