// Building a check bundle from resource data: the common attributes, the
// metrics, the config keys of each type, and the bundle's own rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apiclient/config/consts.h"
#include "nivora/check.h"
#include "sdk/validate.h"
#include "tests/checks/check_fixture.h"

namespace nivora {
namespace {

using checktest::checkConfig;
using checktest::createData;
using checktest::List;
using checktest::Map;
using checktest::metricConfig;
using sdk::Value;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

Map httpCheck(Map extra = {}, Map block = {}) {
  block.emplace("url", "https://example.com:8443/health");
  Map config = checkConfig("http", std::move(block));
  for (auto& [k, v] : extra)
    config.insert_or_assign(k, v);
  return config;
}

base::Result<apiclient::CheckBundle> parse(const sdk::Data& d) {
  nivoraCheck c = newCheck();
  if (base::Status s = c.ParseConfig(d); !s) return base::fail(s.error());
  return c.CheckBundle;
}

base::Result<apiclient::CheckBundle> parse(const Map& config) {
  return parse(createData(config));
}

TEST(CheckParseConfigTest, UnsetAttributesSendTheDefaultsOfANewCheck) {
  apiclient::CheckBundle b = parse(httpCheck()).value();
  EXPECT_EQ(b.Period, 60u);
  EXPECT_EQ(b.Timeout, 10.0f);
  EXPECT_EQ(b.MetricLimit, -1);
  EXPECT_EQ(b.Status, "active");
  EXPECT_EQ(b.DisplayName, "");
  EXPECT_FALSE(b.Notes);
  EXPECT_FALSE(b.Brokers);
  EXPECT_EQ(b.Type, "http");
}

TEST(CheckParseConfigTest, CommonAttributes) {
  struct Case {
    const char* name;
    Map extra;
    std::function<void(const apiclient::CheckBundle&)> expect;
  };
  const Case cases[] = {
      {"active false sends disabled",
       {{"active", false}},
       [](const auto& b) { EXPECT_EQ(b.Status, "disabled"); }},
      {"metric_limit 0 is not taken",
       {{"metric_limit", 0}},
       [](const auto& b) { EXPECT_EQ(b.MetricLimit, -1); }},
      {"metric_limit 5", {{"metric_limit", 5}}, [](const auto& b) { EXPECT_EQ(b.MetricLimit, 5); }},
      {"period drops its fraction",
       {{"period", "90.7s"}},
       [](const auto& b) { EXPECT_EQ(b.Period, 90u); }},
      {"period in minutes", {{"period", "2m"}}, [](const auto& b) { EXPECT_EQ(b.Period, 120u); }},
      {"timeout keeps its fraction",
       {{"timeout", "2.5s"}},
       [](const auto& b) { EXPECT_EQ(b.Timeout, 2.5f); }},
      {"timeout equal to the period passes",
       {{"timeout", "60s"}},
       [](const auto& b) { EXPECT_EQ(b.Timeout, 60.0f); }},
      {"texts",
       {{"name", "web"}, {"notes", "  a note "}, {"target", "example.org"}},
       [](const auto& b) {
         EXPECT_EQ(b.DisplayName, "web");
         EXPECT_EQ(b.Notes, "  a note ");
         EXPECT_EQ(b.Target, "example.org");
       }},
      {"tags in the set's order",
       {{"tags", List{"b:2", "a:1"}}},
       [](const auto& b) { EXPECT_THAT(b.Tags, ElementsAre("a:1", "b:2")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = parse(httpCheck(c.extra));
    ASSERT_TRUE(b) << b.error().text;
    c.expect(*b);
  }
}

TEST(CheckParseConfigTest, CollectorsInTheSetsOrder) {
  sdk::Data d = createData(
      httpCheck({{"collector", List{Map{{"id", "/broker/2"}}, Map{{"id", "/broker/10"}}}}}));
  std::vector<std::string> listed;
  for (const Value& e : d.get("collector").asSet().list())
    listed.push_back(e.at("id").asString());
  ASSERT_THAT(listed, UnorderedElementsAre("/broker/2", "/broker/10"));
  EXPECT_EQ(parse(d).value().Brokers, listed);
}

// Metrics come in the order of their set keys compared as texts: the hash of
// "truenetnumeric" (1320643775) lists before that of "truememnumeric"
// (965411396), against both the configured and the numeric order.
TEST(CheckParseConfigTest, MetricsInTheOrderOfTheirKeyTexts) {
  ASSERT_EQ(checktest::crcOf("truenetnumeric"), 1320643775);
  ASSERT_EQ(checktest::crcOf("truememnumeric"), 965411396);
  Map config = httpCheck({{"metric", List{metricConfig("mem"), metricConfig("net")}}});
  apiclient::CheckBundle b = parse(config).value();
  ASSERT_TRUE(b.Metrics);
  std::vector<std::string> names;
  for (const auto& m : *b.Metrics)
    names.push_back(m.Name);
  EXPECT_THAT(names, ElementsAre("net", "mem"));
  EXPECT_EQ((*b.Metrics)[0].Status, "active");
}

TEST(CheckParseConfigTest, Refusals) {
  struct Case {
    const char* name;
    Map config;
    std::string error;
  };
  Map no_metric = httpCheck();
  no_metric.erase("metric");
  const Case cases[] = {
      {"timeout over the period", httpCheck({{"timeout", "300s"}, {"period", "60s"}}),
       "Timeout (300.000000) can not exceed period (60)"},
      {"timeout over the default period", httpCheck({{"timeout", "61s"}}),
       "Timeout (61.000000) can not exceed period (60)"},
      {"no metric", no_metric, "At least one metric must be specified"},
      {"period not a duration", httpCheck({{"period", "soon"}}),
       "unable to parse \"period\" as a duration: time: invalid duration soon"},
      {"timeout not a duration", httpCheck({{"timeout", "10"}}),
       "unable to parse \"timeout\" as a duration: time: missing unit in duration 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = parse(c.config);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().text, c.error);
  }
}

TEST(CheckParseConfigTest, NameAndTargetOmittedOnUpdateSendWhatTheLastReadStored) {
  sdk::State stored{.id = "/check_bundle/1",
                    .attributes = {{"name", "stored name"}, {"target", "old.example.com"}}};
  // The URL names a new host; the stored target is sent again.
  sdk::Data d = sdk::Data::forUpdate(checktest::checkSchema(),
                                     httpCheck({}, {{"url", "https://new.example.com/"}}), stored);
  apiclient::CheckBundle b = parse(d).value();
  EXPECT_EQ(b.DisplayName, "stored name");
  EXPECT_EQ(b.Target, "old.example.com");

  // On create, the same configuration takes the URL's host.
  b = parse(httpCheck({}, {{"url", "https://new.example.com/"}})).value();
  EXPECT_EQ(b.DisplayName, "");
  EXPECT_EQ(b.Target, "new.example.com");
}

using Config = apiclient::CheckBundleConfig;

TEST(CheckHTTPConfigTest, EveryKeyIsWrittenEmptyTextsIncluded) {
  apiclient::CheckBundle b = parse(httpCheck()).value();
  EXPECT_EQ(b.Type, "http");
  EXPECT_EQ(b.Target, "example.com");
  EXPECT_EQ(b.Config, (Config{{"auth_method", ""},
                              {"auth_password", ""},
                              {"auth_user", ""},
                              {"body", ""},
                              {"ca_chain", ""},
                              {"certificate_file", ""},
                              {"ciphers", ""},
                              {"code", "^200$"},
                              {"extract", ""},
                              {"key_file", ""},
                              {"method", "GET"},
                              {"payload", ""},
                              {"read_limit", "0"},
                              {"url", "https://example.com:8443/health"},
                              {"port", "8443"},
                              {"http_version", "1.1"}}));
}

TEST(CheckHTTPConfigTest, ConfiguredAttributesAndHeaders) {
  Map block{{"auth_method", "Basic"},
            {"auth_password", "s3cret"},
            {"auth_user", "ops"},
            {"body_regexp", "ok"},
            {"ca_chain", "/etc/ca.pem"},
            {"certificate_file", "/etc/cert.pem"},
            {"ciphers", "HIGH"},
            {"code", "^2..$"},
            {"extract", "(\\w+)=(\\d+)"},
            {"headers", Map{{"Accept", "application/json"}, {"X-Trace", "1"}}},
            {"key_file", "/etc/key.pem"},
            {"method", "POST"},
            {"payload", "{}"},
            {"read_limit", 4096},
            {"url", "http://10.0.0.5/status"},
            {"version", "2.0"}};
  apiclient::CheckBundle b = parse(httpCheck({{"target", "web-1"}}, block)).value();
  EXPECT_EQ(b.Target, "web-1");  // a configured target wins over the URL's host
  EXPECT_EQ(b.Config, (Config{{"auth_method", "Basic"},
                              {"auth_password", "s3cret"},
                              {"auth_user", "ops"},
                              {"body", "ok"},
                              {"ca_chain", "/etc/ca.pem"},
                              {"certificate_file", "/etc/cert.pem"},
                              {"ciphers", "HIGH"},
                              {"code", "^2..$"},
                              {"extract", "(\\w+)=(\\d+)"},
                              {"header_Accept", "application/json"},
                              {"header_X-Trace", "1"},
                              {"key_file", "/etc/key.pem"},
                              {"method", "POST"},
                              {"payload", "{}"},
                              {"read_limit", "4096"},
                              {"url", "http://10.0.0.5/status"},
                              {"http_version", "2.0"}}));
}

TEST(CheckHTTPConfigTest, TargetAndPortFromTheURLsHost) {
  struct Case {
    std::string url, target;
    std::optional<std::string> port;
  };
  const Case cases[] = {
      {"https://example.com/", "example.com", std::nullopt},
      {"https://user:pw@example.com:8443/", "example.com", "8443"},
      // A bracketed address keeps its own colons; the port follows the bracket.
      {"http://[2001:db8::1]:8080/", "2001:db8::1", "8080"},
      {"http://[2001:db8::1]/", "2001:db8::1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    apiclient::CheckBundle b = parse(httpCheck({}, {{"url", c.url}})).value();
    EXPECT_EQ(b.Target, c.target);
    auto port = b.Config.find("port");
    EXPECT_EQ(port == b.Config.end() ? std::nullopt : std::optional(port->second), c.port);
  }
}

TEST(CheckJSONConfigTest, PortReadLimitAndEmptyTexts) {
  struct Case {
    const char* name;
    Map block;
    Config expected;
  };
  const Config common{{"auth_method", ""},      {"auth_password", ""},
                      {"auth_user", ""},        {"ca_chain", ""},
                      {"certificate_file", ""}, {"ciphers", ""},
                      {"key_file", ""},         {"method", "GET"},
                      {"payload", ""},          {"url", "https://example.com:8443/stats"},
                      {"http_version", "1.1"}};
  const auto with = [&](Config extra) {
    Config c = common;
    c.merge(extra);
    return c;
  };
  const Case cases[] = {
      {"the default port wins over the URL's; no read_limit", {}, with({{"port", "443"}})},
      {"port 0 takes the URL's port", {{"port", 0}}, with({{"port", "8443"}})},
      {"a configured port and read limit",
       {{"port", 9000}, {"read_limit", 100}},
       with({{"port", "9000"}, {"read_limit", "100"}})},
      {"headers",
       {{"headers", Map{{"Accept", "application/json"}}}},
       with({{"port", "443"}, {"header_Accept", "application/json"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map block = c.block;
    block.emplace("url", "https://example.com:8443/stats");
    apiclient::CheckBundle b = parse(checkConfig("json", block)).value();
    EXPECT_EQ(b.Type, "json");
    EXPECT_EQ(b.Target, "example.com");
    EXPECT_EQ(b.Config, c.expected);
  }
}

TEST(CheckTCPConfigTest, KeysAndTheHostAsTarget) {
  struct Case {
    const char* name;
    Map extra;
    Map block;
    Config expected;
  };
  const Case cases[] = {
      {"unset texts are written empty, tls false",
       {},
       {},
       {{"banner_match", ""},
        {"ca_chain", ""},
        {"certificate_file", ""},
        {"ciphers", ""},
        {"key_file", ""},
        {"port", "5432"},
        {"use_ssl", "false"}}},
      {"every attribute; the host replaces a configured target",
       {{"target", "other.example.com"}},
       {{"banner_regexp", "^SSH-"},
        {"ca_chain", "/etc/ca.pem"},
        {"certificate_file", "/etc/cert.pem"},
        {"ciphers", "HIGH"},
        {"key_file", "/etc/key.pem"},
        {"tls", true}},
       {{"banner_match", "^SSH-"},
        {"ca_chain", "/etc/ca.pem"},
        {"certificate_file", "/etc/cert.pem"},
        {"ciphers", "HIGH"},
        {"key_file", "/etc/key.pem"},
        {"port", "5432"},
        {"use_ssl", "true"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Map block = c.block;
    block.emplace("host", "db.example.com");
    block.emplace("port", 5432);
    Map config = checkConfig("tcp", block);
    config.merge(Map(c.extra));
    apiclient::CheckBundle b = parse(config).value();
    EXPECT_EQ(b.Type, "tcp");
    EXPECT_EQ(b.Target, "db.example.com");
    EXPECT_EQ(b.Config, c.expected);
  }
}

TEST(CheckICMPPingConfigTest, WholePercentAndWholeMilliseconds) {
  struct Case {
    const char* name;
    Map block;
    Config expected;
  };
  const Case cases[] = {
      {"defaults", {}, {{"avail_needed", "100"}, {"count", "5"}, {"interval", "2000"}}},
      {"fractions dropped",
       {{"availability", 99.9}, {"count", 20}, {"interval", "2.9ms"}},
       {{"avail_needed", "99"}, {"count", "20"}, {"interval", "2"}}},
      {"99.5 is sent as 99",
       {{"availability", 99.5}, {"interval", "1m"}},
       {{"avail_needed", "99"}, {"count", "5"}, {"interval", "60000"}}},
      {"an interval under a millisecond is sent as 0",
       {{"interval", "100µs"}},
       {{"avail_needed", "100"}, {"count", "5"}, {"interval", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apiclient::CheckBundle b = parse(checkConfig("icmp_ping", c.block)).value();
    EXPECT_EQ(b.Type, "ping_icmp");
    EXPECT_EQ(b.Config, c.expected);
  }

  // The target is the configured one, untouched by the block.
  Map config = checkConfig("icmp_ping", {});
  EXPECT_EQ(parse(config).value().Target, "");
  config.emplace("target", "ping.example.com");
  EXPECT_EQ(parse(config).value().Target, "ping.example.com");
}

// The bounds and patterns of both blocks, as configuration validation applies
// them.
TEST(CheckTCPAndICMPPingSchemaTest, Validation) {
  struct Case {
    const char* name;
    std::string block;
    Map element;
    std::vector<std::string> errors;
  };
  const Map tcp{{"host", "db.example.com"}, {"port", 5432}};
  const auto with = [](Map base, Map changes) {
    for (auto& [k, v] : changes)
      base.insert_or_assign(k, v);
    return base;
  };
  const Case cases[] = {
      {"tcp at its bounds", "tcp", with(tcp, {{"port", 65535}}), {}},
      {"tcp port above 65535",
       "tcp",
       with(tcp, {{"port", 65536}}),
       {"Invalid port specified (65536): maximum value must be 65535"}},
      {"tcp port below 0",
       "tcp",
       with(tcp, {{"port", -1}}),
       {"Invalid port specified (-1): minimum value must be 0"}},
      {"tcp without a host",
       "tcp",
       {{"port", 22}},
       {"The attribute \"tcp.0.host\" is required, but no value was given"}},
      {"icmp_ping defaults", "icmp_ping", {}, {}},
      {"icmp_ping at its bounds",
       "icmp_ping",
       {{"availability", 0.0}, {"count", 20}, {"interval", "5m"}},
       {}},
      {"icmp_ping above its bounds",
       "icmp_ping",
       {{"availability", 100.5}, {"count", 21}, {"interval", "5m1s"}},
       {"Invalid availability specified (100.500000): maximum value must be 100.000000",
        "Invalid count specified (21): maximum value must be 20",
        "Invalid interval specified (\"5m1s\"): maximum value must be less than or equal to "
        "5m0s"}},
      {"icmp_ping interval below 100µs",
       "icmp_ping",
       {{"interval", "50us"}},
       {"Invalid interval specified (\"50us\"): minimum value must be 100µs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::ValidatedConfig v =
        sdk::validateConfig(*checktest::checkSchema(), checkConfig(c.block, c.element));
    std::vector<std::string> errors;
    for (const sdk::Diagnostic& d : v.diagnostics)
      errors.push_back(d.summary);
    EXPECT_THAT(errors, UnorderedElementsAreArray(c.errors));
  }
}

TEST(CheckRulesTest, FixupAndValidateByType) {
  struct Case {
    const char* name;
    std::string type;
    uint32_t period;
    Config config;
    std::string error;  // empty: valid
    std::optional<std::string> granularity;
  };
  const Case cases[] = {
      {"cloudwatch at 1m", "cloudwatch", 60, {}, "", "1"},
      {"cloudwatch at 5m", "cloudwatch", 300, {}, "", "5"},
      {"cloudwatch at 2m",
       "cloudwatch",
       120,
       {},
       "Period must be either 1m or 5m for a cloudwatch check",
       std::nullopt},
      {"http at 1m has no granularity", "http", 60, {}, "", std::nullopt},
      {"tessaly without a url",
       "tessaly",
       60,
       {{"url", ""}},
       "tessaly must have at least one check mode set: service, node, or state must be set",
       std::nullopt},
      {"tessaly with a url",
       "tessaly",
       60,
       {{"url", "http://consul:8500/v1/health/state/any"}},
       "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nivoraCheck check = newCheck();
    check.CheckBundle.Type = c.type;
    check.CheckBundle.Period = c.period;
    check.CheckBundle.Config = c.config;
    check.CheckBundle.Metrics = {apiclient::CheckBundleMetric{.Name = "m", .Type = "numeric"}};
    ASSERT_TRUE(check.Fixup());
    base::Status valid = check.Validate();
    EXPECT_EQ(valid ? "" : valid.error().text, c.error);
    auto g = check.CheckBundle.Config.find("granularity");
    EXPECT_EQ(g == check.CheckBundle.Config.end() ? std::nullopt : std::optional(g->second),
              c.granularity);
  }
}

}  // namespace
}  // namespace nivora
