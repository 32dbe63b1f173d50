// Building a check bundle from resource data: the common attributes, the
// metrics, the web types' URL step, the blocks' validation and the bundle's own
// rules. The config keys of each type are in type_table_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apiclient/config/consts.h"
#include "nivora/check.h"
#include "nivora/check_type.h"
#include "nivora/provider.h"
#include "sdk/lifecycle.h"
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

// Gives a valid http check that each test then alters. The block's url is added with emplace, so a
// url passed in block stays and the default applies only without one. The attributes in extra are
// assigned over what checkConfig supplies, so a test can replace a default attribute but has to
// erase it from the result to leave it out.
Map httpCheck(Map extra = {}, Map block = {}) {
  block.emplace("url", "https://example.com:8443/health");
  Map config = checkConfig("http", std::move(block));
  for (auto& [k, v] : extra)
    config.insert_or_assign(k, v);
  return config;
}

// Fills a check that starts from newCheck(), so a field the configuration leaves alone keeps the
// default of a new check. A failed ParseConfig gives its error and never the partly filled bundle.
base::Result<apiclient::CheckBundle> parse(const sdk::Data& d) {
  nivoraCheck c = newCheck();
  if (base::Status s = c.ParseConfig(d); !s) return base::fail(s.error());
  return c.CheckBundle;
}

// The create form: the data has no stored state behind it. Tests of updates build their data with
// forUpdate and call the other overload.
base::Result<apiclient::CheckBundle> parse(const Map& config) {
  return parse(createData(config));
}

// The configuration sets none of the attributes checked here apart from the type block, so the
// values come from newCheck() and must survive ParseConfig.
TEST(CheckParseConfigTest, UnsetAttributesSendTheDefaultsOfANewCheck) {
  apiclient::CheckBundle b = parse(httpCheck()).value();
  EXPECT_EQ(b.Period, 60u);
  EXPECT_EQ(b.Timeout, 10.0f);
  EXPECT_EQ(b.MetricLimit, -1);
  EXPECT_EQ(b.Status, "active");
  EXPECT_EQ(b.DisplayName, "");
  // Notes and Brokers are optional and stay without a value, which is distinct from an empty text
  // or an empty list.
  EXPECT_FALSE(b.Notes);
  EXPECT_FALSE(b.Brokers);
  EXPECT_EQ(b.Type, "http");
}

// Each row adds its attributes to the valid http check, and its callback looks only at the fields
// they affect.
TEST(CheckParseConfigTest, CommonAttributes) {
  struct Case {
    const char* name;
    Map extra;
    std::function<void(const apiclient::CheckBundle&)> expect;
  };
  // Period holds whole seconds, so 90.7s becomes 90, while Timeout is a float and 2.5s stays 2.5.
  // A metric_limit of 0 gives the same bundle as no metric_limit, so the default -1 remains. The
  // limit on the timeout is inclusive: 60s passes against the default period of 60.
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
         // Spaces around the text are part of the notes and are not trimmed.
         EXPECT_EQ(b.Notes, "  a note ");
         // The configured target wins over example.com, the host in the block's url.
         EXPECT_EQ(b.Target, "example.org");
       }},
      {"tags in the set's order",
       {{"tags", List{"b:2", "a:1"}}},
       [](const auto& b) { EXPECT_THAT(b.Tags, ElementsAre("a:1", "b:2")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = parse(httpCheck(c.extra));
    // Stops the whole test at the first row that fails to parse, because the callback below
    // dereferences the result.
    ASSERT_TRUE(b) << b.error().text;
    c.expect(*b);
  }
}

// The set decides the order of its elements, so the expected list is read from the same data and
// not written out by hand.
TEST(CheckParseConfigTest, CollectorsInTheSetsOrder) {
  sdk::Data d = createData(
      httpCheck({{"collector", List{Map{{"id", "/broker/2"}}, Map{{"id", "/broker/10"}}}}}));
  std::vector<std::string> listed;
  for (const Value& e : d.get("collector").asSet().list())
    listed.push_back(e.at("id").asString());
  // Makes sure that the set holds both ids first; otherwise the comparison below could agree on a
  // list that had lost one.
  ASSERT_THAT(listed, UnorderedElementsAre("/broker/2", "/broker/10"));
  EXPECT_EQ(parse(d).value().Brokers, listed);
}

// Metrics come in the order of their set keys compared as texts: the hash of
// "truenetnumeric" (1320643775) lists before that of "truememnumeric"
// (965411396), against both the configured and the numeric order.
TEST(CheckParseConfigTest, MetricsInTheOrderOfTheirKeyTexts) {
  // Pins both hashes, so that a change of the hash shows here and not as a puzzling change of
  // order. As texts, 1320643775 comes first because "1" sorts before "9", though it is the larger
  // number.
  ASSERT_EQ(checktest::crcOf("truenetnumeric"), 1320643775);
  ASSERT_EQ(checktest::crcOf("truememnumeric"), 965411396);
  Map config = httpCheck({{"metric", List{metricConfig("mem"), metricConfig("net")}}});
  apiclient::CheckBundle b = parse(config).value();
  // Metrics is optional and is dereferenced below, so a missing list has to end the test here.
  ASSERT_TRUE(b.Metrics);
  std::vector<std::string> names;
  for (const auto& m : *b.Metrics)
    names.push_back(m.Name);
  EXPECT_THAT(names, ElementsAre("net", "mem"));
  EXPECT_EQ((*b.Metrics)[0].Status, "active");
}

// Each row has to fail with exactly the given text, so rewording a message in the parser means
// changing it here too.
TEST(CheckParseConfigTest, Refusals) {
  struct Case {
    const char* name;
    Map config;
    std::string error;
  };
  // The metric comes with the default configuration and extra can only add or replace, hence the
  // erase.
  Map no_metric = httpCheck();
  no_metric.erase("metric");
  // The timeout rule works on the values after defaults are applied: 61s is refused against a
  // period of 60 that the configuration never mentions. The message prints the timeout with six
  // decimals and the period as a whole number. A bare "10" is an error for want of a unit and is
  // not read as ten seconds.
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
  // The configuration has neither name nor target, so both are read from the stored state. The
  // host new.example.com does not replace the stored target, although the url sent is the new one.
  apiclient::CheckBundle b = parse(d).value();
  EXPECT_EQ(b.DisplayName, "stored name");
  EXPECT_EQ(b.Target, "old.example.com");

  // On create, the same configuration takes the URL's host.
  b = parse(httpCheck({}, {{"url", "https://new.example.com/"}})).value();
  // Without a stored state there is no name to fall back on, so it is empty, and the target is
  // free to follow the URL.
  EXPECT_EQ(b.DisplayName, "");
  EXPECT_EQ(b.Target, "new.example.com");
}

using Config = apiclient::CheckBundleConfig;

// The web types take the target and port from the URL (both types alike).
TEST(CheckWebConfigTest, TargetAndPortFromTheURLsHost) {
  struct Case {
    std::string url, target;
    // No value means that the bundle's config must lack the "port" key altogether; an empty port
    // would fail the row.
    std::optional<std::string> port;
  };
  // The host starts after the "@", so the colon in user:pw is not taken for the one before the
  // port, and the credentials do not reach the target. The brackets of an IPv6 address are dropped
  // from the target as well.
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
    // Looks the key up with find, so that a missing port reads as no value and not as an empty
    // text.
    EXPECT_EQ(port == b.Config.end() ? std::nullopt : std::optional(port->second), c.port);
  }
}

// A target the configuration gives must be the source address; one that
// only the last read stored follows the address, so that a new source_ip
// without a configured target is accepted.
TEST(CheckStatsdConfigTest, OnlyAConfiguredTargetMustMatchTheSourceAddress) {
  // The rule's own message starts at "Target"; the two prefixes are added on the way out of
  // ParseConfig. Create and update must give the same text.
  const std::string refused =
      "unable to parse check type: Unable to parse type \"statsd\": Target (\"10.0.0.9\") must "
      "match source_ip (\"10.0.0.5\")";
  Map config = checkConfig("statsd", {{"source_ip", "10.0.0.5"}});
  Map with_target = config;
  with_target.emplace("target", "10.0.0.9");
  auto b = parse(with_target);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text, refused);

  const sdk::State stored{.id = "/check_bundle/4", .attributes = {{"target", "10.0.0.9"}}};
  b = parse(sdk::Data::forUpdate(checktest::checkSchema(), config, stored));
  ASSERT_TRUE(b) << b.error().text;
  EXPECT_EQ(b->Target, "10.0.0.5");

  // Stored and configured targets now agree with each other and are still refused: what counts is
  // that the configuration gives the target, not that it changed.
  b = parse(sdk::Data::forUpdate(checktest::checkSchema(), with_target, stored));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text, refused);
}

// A bundle has exactly one type; none or several are refused before
// anything is sent, naming the blocks.
TEST(CheckParseConfigTest, ExactlyOneTypeBlock) {
  // Joins the block names in the order of checkTypes(), so the expected message follows the table
  // when a type is added or moved.
  std::string blocks;
  for (const checkType* t : checkTypes())
    blocks += (blocks.empty() ? "" : ", ") + std::string(t->decl().block);
  Map none = httpCheck();
  none.erase("http");
  auto b = parse(none);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text,
            "unable to parse check type: a check needs one type block, and none is given: one of " +
                blocks);

  Map two = httpCheck();
  // The tcp block is valid by itself, so the number of blocks is the one thing left to refuse.
  two.emplace("tcp", List{Map{{"host", "db.example.com"}, {"port", 5432}}});
  b = parse(two);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text,
            "unable to parse check type: a check needs one type block, but 2 are given: http, tcp");
}

// Checks a block's element against the schema alone, without a provider, so only the attributes'
// own rules are covered here.
TEST(CheckTCPAndICMPPingSchemaTest, Validation) {
  struct Case {
    const char* name;
    std::string block;
    Map element;
    std::vector<std::string> errors;
  };
  const Map tcp{{"host", "db.example.com"}, {"port", 5432}};
  // Takes the base by value, so tcp stays as it is for the next row; a changed attribute replaces
  // the base's.
  const auto with = [](Map base, Map changes) {
    for (auto& [k, v] : changes)
      base.insert_or_assign(k, v);
    return base;
  };
  // The bounds are inclusive: port 65535, count 20 and interval 5m pass, while 65536, 21 and 5m1s
  // fail. The row above all bounds expects three errors, so validation must not stop at the first.
  // A limit is printed in normalised form, which is why 5m appears as 5m0s.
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
       {"The attribute \"tcp[0].host\" is required, but no value was given"}},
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
    // Takes in every diagnostic whatever its severity, so an unexpected warning fails a row too.
    for (const sdk::Diagnostic& d : v.diagnostics)
      errors.push_back(d.summary);
    // The order of errors from different attributes is left open.
    EXPECT_THAT(errors, UnorderedElementsAreArray(c.errors));
  }
}

// Validation as the provider serves it: the patterns of the httptrap,
// statsd and quelm blocks with a sensitive value masked, and the warnings of
// values that the service keeps in another form.
TEST(CheckValidationTest, PatternsMaskedSecretsAndStoredFormWarnings) {
  struct Case {
    const char* name;
    Map config;
    std::vector<std::string> errors, warnings;
  };
  // Stored forms are cut, not rounded: 99.5 becomes 99, 1500us becomes 1ms and 100µs becomes 0s,
  // each with a warning. 2000ms loses nothing, so writing it other than as 2s gives none. The
  // warnings leave the configuration valid, which is why those rows expect no errors.
  const Case cases[] = {
      {"a secret that fails its pattern is masked",
       checkConfig("httptrap", {{"secret", "not secret!"}}),
       {"Invalid secret specified ((sensitive value)): regexp failed to match string"},
       {}},
      {"a good secret", checkConfig("httptrap", {{"secret", "s3cr3t_ok"}}), {}, {}},
      {"statsd needs its source address",
       checkConfig("statsd", {}),
       {"The attribute \"statsd[0].source_ip\" is required, but no value was given"},
       {}},
      {"quelm needs a query",
       checkConfig("quelm", {{"query", ""}}),
       {"Invalid query specified (\"\"): regexp failed to match string"},
       {}},
      {"availability with a fraction",
       checkConfig("icmp_ping", {{"availability", 99.5}}),
       {},
       {"availability 99.5 is stored as 99: the service keeps whole percents"}},
      {"an interval in whole milliseconds of another form",
       checkConfig("icmp_ping", {{"interval", "2000ms"}}),
       {},
       {}},
      {"an interval under a millisecond",
       checkConfig("icmp_ping", {{"interval", "100µs"}}),
       {},
       {"interval \"100µs\" is stored as \"0s\": the service keeps whole milliseconds"}},
      {"an interval with a fraction of a millisecond",
       checkConfig("icmp_ping", {{"interval", "1500us"}}),
       {},
       {"interval \"1500us\" is stored as \"1ms\": the service keeps whole milliseconds"}},
      {"metric_limit 0",
       httpCheck({{"metric_limit", 0}}),
       {},
       {"metric_limit 0 is not sent: the check keeps -1, which enables all metrics; set -1 to say "
        "so"}},
  };
  // The instance is never configured: validation has to work without credentials or a connection.
  sdk::ProviderInstance provider(std::make_shared<const sdk::Provider>(Provider()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> errors, warnings;
    for (const sdk::Diagnostic& d : provider.validateResourceConfig("nivora_check", c.config)) {
      (d.severity == sdk::Diagnostic::Severity::kError ? errors : warnings).push_back(d.summary);
    }
    // Both lists are compared in full and in order, so an empty one in a row means that nothing of
    // that severity may appear.
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// Sets the bundle's fields directly instead of parsing a configuration, so that Fixup and Validate
// are tested apart from ParseConfig.
TEST(CheckRulesTest, FixupAndValidateByType) {
  struct Case {
    const char* name;
    std::string type;
    uint32_t period;
    Config config;
    std::string error;  // empty: valid
    std::optional<std::string> granularity;
  };
  // For cloudwatch the granularity is the period in minutes: 60 gives "1" and 300 gives "5". At
  // 120 none is set and the period is refused. An empty url counts as no check mode for tessaly,
  // the same as a missing one would.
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
    // With one metric present, no row can fail for the lack of one.
    check.CheckBundle.Metrics = {apiclient::CheckBundleMetric{.Name = "m", .Type = "numeric"}};
    // Runs before Validate and has to succeed even for the rows that are refused: the refusal is
    // left to Validate.
    ASSERT_TRUE(check.Fixup());
    base::Status valid = check.Validate();
    EXPECT_EQ(valid ? "" : valid.error().text, c.error);
    auto g = check.CheckBundle.Config.find("granularity");
    // No value stands for a missing key, so Fixup must not add an empty granularity to the other
    // types.
    EXPECT_EQ(g == check.CheckBundle.Config.end() ? std::nullopt : std::optional(g->second),
              c.granularity);
  }
}

}  // namespace
}  // namespace nivora
