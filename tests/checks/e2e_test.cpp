// nivora_check end to end: the built plug-in driven over its protocol against
// a nivora-sim started for each test. Assertions are on the request bodies the
// simulator recorded, byte for byte, and on the states the plug-in returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/protocol/provider_fixture.h"
#include "tests/sim/sim_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_plugin::Json;
using testing_plugin::PluginProcess;
using testing_plugin::Request;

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

class CheckE2ETest : public testing_plugin::ProviderE2ETest {
 protected:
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

  // Plans look the collectors up (once per collector for the plug-in's
  // life); the journals here are about what the operations send, so those
  // look-ups are left out.
  std::vector<Request> takeJournal() {
    std::vector<Request> out;
    for (Request& r : ProviderE2ETest::takeJournal()) {
      if (r.method != "GET" || !r.path.starts_with("/v2/broker/")) out.push_back(std::move(r));
    }
    return out;
  }

  // A configuration the plan refuses with one error: apply, given a planned
  // state all the same, refuses it too and sends nothing.
  Json expectRefusedAtPlanAndApply(const Json& prior, const Json& config,
                                   const std::string& planned_error) {
    Json p = plan(prior, config);
    EXPECT_EQ(p["planned_state"], nullptr);
    EXPECT_EQ(p["diagnostics"].size(), 1u);
    EXPECT_EQ(p["diagnostics"][0]["severity"], "error");
    EXPECT_EQ(p["diagnostics"][0]["summary"], planned_error);
    return apply(prior, prior.is_null() ? config : prior, config);
  }

  // A plan of the same configuration against the state shows no change.
  void expectNoChange(const Json& state, const Json& config) {
    Json p = plan(state, config);
    EXPECT_EQ(p["diagnostics"], Json::array());
    EXPECT_EQ(p["requires_replace"], Json::array());
    EXPECT_EQ(p["planned_state"], state) << "plan after apply changes something";
  }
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
  Json a = expectRefusedAtPlanAndApply(nullptr, too_long,
                                       "Timeout (300.000000) can not exceed period (60)");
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

// A ping check with the block's defaults settles.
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

// The body of a bundle with one collector and one metric "m", as the
// provider sends it; cid is empty on create.
std::string bundleBody(const std::string& cid, const std::string& config, const std::string& target,
                       const std::string& type) {
  return R"({"brokers":["/broker/1"],)" + (cid.empty() ? "" : R"("_cid":")" + cid + R"(",)") +
         R"("config":)" + config +
         R"(,"display_name":"","metric_limit":-1,)"
         R"("metrics":[{"name":"m","status":"active","tags":[],"type":"numeric"}],)"
         R"("period":60,"status":"active","target":")" +
         target + R"(","timeout":10,"type":")" + type + R"("})";
}

Json withCollectorAndMetric(Json config) {
  config["collector"] = Json::parse(R"([{"id": "/broker/1"}])");
  config["metric"] = Json::parse(R"([{"name": "m", "type": "numeric"}])");
  return config;
}

// Each type through its life: create, a plan with no change, an update in
// place, a refresh, an import that gives the same state, and the delete;
// the bodies as the simulator recorded them.
struct TypeLife {
  const char* name;
  std::string block, type;
  Json config, changed;
  std::string created_config, updated_config;  // the bodies' "config"
  std::string created_target, updated_target;
  Json created_block;  // the state's block after the create
};

TEST_F(CheckE2ETest, HTTPTrapStatsdAndQuelmThroughTheirLives) {
  const TypeLife lives[] = {
      {"httptrap", "httptrap", "httptrap",
       Json::parse(R"({"target": "trap.example.com", "httptrap": [{"secret": "s3cr3t"}]})"),
       Json::parse(R"({"target": "trap.example.com",
                       "httptrap": [{"secret": "s3cr3t", "async_metrics": true}]})"),
       R"({"secret":"s3cr3t"})", R"({"asynch_metrics":"true","secret":"s3cr3t"})",
       "trap.example.com", "trap.example.com",
       Json::parse(R"([{"async_metrics": false, "secret": "s3cr3t"}])")},
      // A new source address without a configured target is accepted: the
      // target stored by the last read is not compared.
      {"statsd", "statsd", "statsd", Json::parse(R"({"statsd": [{"source_ip": "10.0.0.5"}]})"),
       Json::parse(R"({"statsd": [{"source_ip": "10.0.0.6"}]})"), "{}", "{}", "10.0.0.5",
       "10.0.0.6", Json::parse(R"([{"source_ip": "10.0.0.5"}])")},
      // The fixed target replaces the configured one, and the plan then
      // shows no change for it.
      {"quelm", "quelm", "quelm",
       Json::parse(R"j({"target": "example.com", "quelm": [{"query": "find(\"cpu\")"}]})j"),
       Json::parse(R"j({"target": "example.com", "quelm": [{"query": "find(\"mem\")"}]})j"),
       R"j({"query":"find(\"cpu\")"})j", R"j({"query":"find(\"mem\")"})j", "q._quelm", "q._quelm",
       Json::parse(R"j([{"query": "find(\"cpu\")"}])j")},
  };
  for (const TypeLife& life : lives) {
    SCOPED_TRACE(life.name);
    const Json config = withCollectorAndMetric(life.config);
    const Json changed = withCollectorAndMetric(life.changed);
    takeJournal();

    Json state = applyConfig(nullptr, config);
    const std::string cid = state["id"];
    EXPECT_THAT(takeJournal(),
                ::testing::ElementsAre(
                    Request{"POST", "/v2/check_bundle",
                            bundleBody("", life.created_config, life.created_target, life.type)},
                    Request{"GET", "/v2" + cid, ""}));
    EXPECT_EQ(state["type"], life.type);
    EXPECT_EQ(state["target"], life.created_target);
    EXPECT_EQ(state[life.block], life.created_block);
    expectNoChange(state, config);

    state = applyConfig(state, changed);
    EXPECT_EQ(state["id"], cid);
    EXPECT_THAT(takeJournal(),
                ::testing::ElementsAre(
                    Request{"PUT", "/v2" + cid,
                            bundleBody(cid, life.updated_config, life.updated_target, life.type)},
                    Request{"GET", "/v2" + cid, ""}));
    EXPECT_EQ(state["target"], life.updated_target);
    expectNoChange(state, changed);

    Json read = call("ReadResource", {{"type", "nivora_check"}, {"state", state}});
    EXPECT_EQ(read["diagnostics"], Json::array());
    EXPECT_EQ(read["new_state"], state);
    Json imported = call("ImportResourceState", {{"type", "nivora_check"}, {"id", cid}});
    EXPECT_EQ(imported["diagnostics"], Json::array());
    ASSERT_EQ(imported["imported"].size(), 1u);
    EXPECT_EQ(imported["imported"][0]["state"], state);
    takeJournal();

    EXPECT_EQ(destroy(state)["new_state"], nullptr);
    EXPECT_THAT(takeJournal(), ::testing::ElementsAre(Request{"DELETE", "/v2" + cid, ""}));
  }
}

// The trap's secret, and the key and submission address the service adds,
// reach neither a diagnostic nor the log; a secret that fails its pattern is
// masked in the validation message.
TEST_F(CheckE2ETest, NoSecretOfATrapInDiagnosticsOrTheLog) {
  const Json config = withCollectorAndMetric(
      Json::parse(R"({"httptrap": [{"secret": "s3cr3t_value", "async_metrics": true}]})"));
  Json state = applyConfig(nullptr, config);
  simtest::Reply stored = sim->call("GET", "/v2" + state["id"].get<std::string>());
  ASSERT_EQ(stored.status, 200);
  const Json service_config = Json::parse(stored.body)["config"];
  const std::string key = service_config["reverse:secret_key"];
  const std::string submission = service_config["submission_url"];
  EXPECT_THAT(submission, ::testing::EndsWith("/s3cr3t_value"));
  EXPECT_FALSE(state.dump().contains(key));
  EXPECT_FALSE(state.dump().contains(submission));
  expectNoChange(state, config);

  Json bad = config;
  bad["httptrap"][0]["secret"] = "not a secret!";
  Json v = call("ValidateResourceConfig", {{"type", "nivora_check"}, {"config", bad}});
  ASSERT_EQ(v["diagnostics"].size(), 1u);
  EXPECT_EQ(v["diagnostics"][0]["summary"],
            "Invalid secret specified ((sensitive value)): regexp failed to match string");
  destroy(state);

  const std::string log = plugin->log();
  for (const std::string& secret : {std::string("s3cr3t_value"), key, submission})
    EXPECT_FALSE(log.contains(secret)) << secret << " in " << log;
}

// A statsd target that differs from the source address is refused before
// anything is sent, on create and on update.
TEST_F(CheckE2ETest, AStatsdTargetMismatchSendsNothing) {
  const std::string refused =
      "unable to parse check type: Unable to parse type \"statsd\": Target (\"10.0.0.9\") must "
      "match source_ip (\"10.0.0.5\")";
  Json config = withCollectorAndMetric(
      Json::parse(R"({"target": "10.0.0.9", "statsd": [{"source_ip": "10.0.0.5"}]})"));
  const std::string mismatch = "Target (\"10.0.0.9\") must match source_ip (\"10.0.0.5\")";
  Json a = expectRefusedAtPlanAndApply(nullptr, config, mismatch);
  EXPECT_EQ(a["new_state"], nullptr);
  ASSERT_EQ(a["diagnostics"].size(), 1u);
  EXPECT_EQ(a["diagnostics"][0]["summary"], "error parsing check schema during create: " + refused);
  EXPECT_TRUE(takeJournal().empty());

  config.erase("target");
  Json state = applyConfig(nullptr, config);
  takeJournal();
  config["target"] = "10.0.0.9";
  a = expectRefusedAtPlanAndApply(state, config, mismatch);
  EXPECT_EQ(a["new_state"], state);
  ASSERT_EQ(a["diagnostics"].size(), 1u);
  EXPECT_EQ(a["diagnostics"][0]["summary"], refused);
  EXPECT_TRUE(takeJournal().empty());
}

// Configurations that are sent in one form and read back in another: each
// plans no change after its apply, with the request unchanged and a warning
// where the service keeps less than was configured.
TEST_F(CheckE2ETest, ValuesReadBackInAnotherFormSettle) {
  struct Case {
    const char* name;
    Json config;
    std::string sent;  // a part of the create's body
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"metric_limit 0 is sent as -1",
       Json::parse(R"({"metric_limit": 0, "target": "ping.example.com", "icmp_ping": [{}]})"),
       R"("metric_limit":-1,)",
       {"metric_limit 0 is not sent: the check keeps -1, which enables all metrics; set -1 to say "
        "so"}},
      {"json port 0 sends the URL's port",
       Json::parse(R"({"json": [{"url": "https://example.com:8443/stats", "port": 0}]})"),
       R"("port":"8443")",
       {}},
      {"availability 99.5 is sent as 99",
       Json::parse(R"({"target": "ping.example.com", "icmp_ping": [{"availability": 99.5}]})"),
       R"("avail_needed":"99")",
       {"availability 99.5 is stored as 99: the service keeps whole percents"}},
      {"interval 2000ms reads back as 2s",
       Json::parse(R"({"target": "ping.example.com", "icmp_ping": [{"interval": "2000ms"}]})"),
       R"("interval":"2000")",
       {}},
      {"interval 100µs is sent as 0",
       Json::parse(R"({"target": "ping.example.com", "icmp_ping": [{"interval": "100µs"}]})"),
       R"("interval":"0")",
       {"interval \"100µs\" is stored as \"0s\": the service keeps whole milliseconds"}},
      {"a target other than the tcp host",
       Json::parse(R"({"target": "other.example.com",
                       "tcp": [{"host": "db.example.com", "port": 5432}]})"),
       R"("target":"db.example.com")",
       {}},
      {"httptrap async_metrics false comes back missing",
       Json::parse(R"({"httptrap": [{"async_metrics": false, "secret": "s"}]})"),
       R"("config":{"secret":"s"})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json config = withCollectorAndMetric(c.config);
    Json p = plan(nullptr, config);
    std::vector<std::string> warnings;
    for (const Json& d : p["diagnostics"]) {
      EXPECT_EQ(d["severity"], "warning");
      warnings.push_back(d["summary"]);
    }
    EXPECT_EQ(warnings, c.warnings);

    Json state = apply(nullptr, p["planned_state"], config)["new_state"];
    ASSERT_TRUE(state.is_object());
    std::vector<Request> sent = takeJournal();
    ASSERT_FALSE(sent.empty());
    EXPECT_THAT(sent.front().body, HasSubstr(c.sent));

    Json again = plan(state, config);
    EXPECT_EQ(again["requires_replace"], Json::array());
    EXPECT_EQ(again["planned_state"], state) << "plan after apply changes something";
    EXPECT_EQ(destroy(state)["new_state"], nullptr);
    takeJournal();
  }
}

// One check of each of the cloud and database types: the exact config each
// sends, a plan with no change left, an update in place, an import that reads
// the same state, and the delete. No secret of theirs reaches a diagnostic or
// the log.
TEST_F(CheckE2ETest, CloudAndDatabaseTypesRoundTrip) {
  struct Case {
    const char* block;
    const char* element;
    const char* config;  // the "config" member of the POST
  };
  const Case cases[] = {
      {"cloudwatch",
       R"({"api_key": "AKIDSECRET1", "api_secret": "s3cr3t-value", "namespace": "AWS/EC2",
           "dimmensions": {"InstanceId": "i-0abc"}, "metric": ["NetworkIn", "CPUUtilization"],
           "url": "https://monitoring.us-east-1.amazonaws.com"})",
       R"({"api_key":"AKIDSECRET1","api_secret":"s3cr3t-value",)"
       R"("cloudwatch_metrics":"CPUUtilization,NetworkIn","dim_InstanceId":"i-0abc",)"
       R"("granularity":"1","namespace":"AWS/EC2",)"
       R"("url":"https://monitoring.us-east-1.amazonaws.com","version":"2010-08-01"})"},
      {"tessaly",
       R"({"service": "web", "dc": "dc1", "acl_token": "acl-tok-secret",
           "http_addr": "http://agent.example.com:8500"})",
       R"({"ca_chain":"","certificate_file":"","check_name_blacklist":"","ciphers":"",)"
       R"("header_X-Tessaly-Token":"acl-tok-secret","key_file":"","node_blacklist":"",)"
       R"("port":"8500","service_blacklist":"",)"
       R"("url":"http://agent.example.com:8500/v1/health/service/web?dc=dc1\u0026stale="})"},
      {"mysql", R"({"dsn": "app:dbpassw0rd@tcp(db:3306)/app", "query": "SELECT 1\n"})",
       R"({"dsn":"app:dbpassw0rd@tcp(db:3306)/app","sql":"SELECT 1\n"})"},
      {"postgresql", R"({"dsn": "postgres://app:dbpassw0rd@db/app", "query": "SELECT 1"})",
       R"({"dsn":"postgres://app:dbpassw0rd@db/app","sql":"SELECT 1"})"},
  };
  std::string answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    Json config = {{"name", std::string(c.block) + " check"},
                   {"collector", {{{"id", "/broker/1"}}}},
                   {c.block, {Json::parse(c.element)}},
                   {"metric", {{{"name", "m"}, {"type", "numeric"}}}}};
    Json p = plan(nullptr, config);
    answers += p["diagnostics"].dump();
    Json a = apply(nullptr, p["planned_state"], config);
    answers += a["diagnostics"].dump();
    ASSERT_EQ(a["diagnostics"], Json::array());
    Json state = a["new_state"];
    std::vector<Request> sent = takeJournal();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(Json::parse(sent[0].body)["config"].dump(), Json::parse(c.config).dump());
    expectNoChange(state, config);

    config["name"] = std::string(c.block) + " renamed";
    Json renamed = applyConfig(state, config);
    sent = takeJournal();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(renamed["id"], state["id"]);
    expectNoChange(renamed, config);

    Json imported = call("ImportResourceState", {{"type", "nivora_check"}, {"id", renamed["id"]}});
    answers += imported["diagnostics"].dump();
    ASSERT_EQ(imported["imported"].size(), 1u);
    EXPECT_EQ(imported["imported"][0]["state"], renamed);
    takeJournal();

    EXPECT_EQ(destroy(renamed)["new_state"], nullptr);
    EXPECT_THAT(takeJournal(), ::testing::ElementsAre(Request{
                                   "DELETE", "/v2" + renamed["id"].get<std::string>(), ""}));
  }
  for (const char* secret : {"AKIDSECRET1", "s3cr3t-value", "acl-tok-secret", "dbpassw0rd"}) {
    EXPECT_EQ(answers.find(secret), std::string::npos) << secret;
    EXPECT_EQ(plugin->log().find(secret), std::string::npos) << secret;
  }
}

TEST_F(CheckE2ETest, CloudAndDatabaseTypesRefusals) {
  // A cloudwatch period other than one or five minutes sends nothing.
  Json config = {{"collector", {{{"id", "/broker/1"}}}},
                 {"period", "120s"},
                 {"cloudwatch",
                  {{{"api_key", "k"},
                    {"api_secret", "s"},
                    {"namespace", "AWS/EC2"},
                    {"dimmensions", Json::object()},
                    {"metric", {"CPUUtilization"}},
                    {"url", "https://monitoring.example.com"}}}},
                 {"metric", {{{"name", "m"}, {"type", "numeric"}}}}};
  Json a = expectRefusedAtPlanAndApply(nullptr, config,
                                       "Period must be either 1m or 5m for a cloudwatch check");
  ASSERT_FALSE(a["diagnostics"].empty());
  EXPECT_THAT(a["diagnostics"][0]["summary"].get<std::string>(),
              HasSubstr("Period must be either 1m or 5m for a cloudwatch check"));
  EXPECT_TRUE(takeJournal().empty());

  // A staged tessaly bundle with a key nothing reads fails the read.
  Json t = {{"collector", {{{"id", "/broker/1"}}}},
            {"tessaly", {{{"node", "n1"}}}},
            {"metric", {{{"name", "m"}, {"type", "numeric"}}}}};
  Json state = applyConfig(nullptr, t);
  const std::string cid = state["id"];
  simtest::Reply stored = sim->call("GET", "/_sim/objects" + cid.substr(0));
  ASSERT_EQ(stored.status, 200) << stored.body;
  Json staged = Json::parse(stored.body);
  staged["config"]["rtt"] = "5";
  ASSERT_EQ(sim->call("PUT", "/_sim/objects" + cid, staged.dump()).status / 100, 2);
  Json read = call("ReadResource", {{"type", "nivora_check"}, {"state", state}});
  ASSERT_FALSE(read["diagnostics"].empty());
  EXPECT_THAT(read["diagnostics"][0]["summary"].get<std::string>(),
              HasSubstr("PROVIDER BUG: API Config not empty"));
}

// A collector the account lacks is named at plan, with one look-up per
// collector for the plug-in's life; the service then refuses the create, as
// the warning said.
TEST_F(CheckE2ETest, APlanNamesACollectorTheAccountLacks) {
  Json config = httpConfig();
  config["collector"] = Json::parse(R"([{"id": "/broker/1"}, {"id": "/broker/77"}])");
  const Json warned = Json::parse(R"([{"attribute": ["collector", 1, "id"], "severity": "warning",
      "summary": "The account has no collector \"/broker/77\" (collector[1].id): the service will refuse the check \"web\" when it is created or updated"}])");
  Json p = plan(nullptr, config);
  EXPECT_EQ(p["diagnostics"], warned);
  EXPECT_TRUE(p["planned_state"].is_object()) << "a warning lets the plan through";
  EXPECT_THAT(ProviderE2ETest::takeJournal(),
              ::testing::UnorderedElementsAre(Request{"GET", "/v2/broker/1", ""},
                                              Request{"GET", "/v2/broker/77", ""}));
  EXPECT_EQ(plan(nullptr, config)["diagnostics"], warned);
  EXPECT_TRUE(ProviderE2ETest::takeJournal().empty()) << "the answers are remembered";

  Json a = apply(nullptr, p["planned_state"], config);
  EXPECT_EQ(a["new_state"], nullptr);
  ASSERT_EQ(a["diagnostics"].size(), 1u);
  EXPECT_THAT(a["diagnostics"][0]["summary"].get<std::string>(),
              HasSubstr(R"(unknown collector \"/broker/77\")"));
}

}  // namespace
