// The cloudwatch, mysql and postgresql check types: the config each block
// sends, the block each config reads back as, and their set hashes against
// hand-written texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "nivora/check.h"
#include "nivora/check_type.h"
#include "sdk/validate.h"
#include "tests/checks/check_fixture.h"

namespace nivora {
namespace {

using checktest::checkConfig;
using checktest::crcOf;
using checktest::createData;
using checktest::List;
using checktest::LogCapture;
using checktest::Map;
using sdk::Value;
using Config = apiclient::CheckBundleConfig;

// A complete, valid cloudwatch block. Each entry of changes replaces a whole attribute: passing a
// dimmensions map drops InstanceId rather than adding to it. The two metric names are deliberately
// out of alphabetical order, so a missing sort shows up in the sent config.
Map cloudwatchElement(Map changes = {}) {
  Map e{{"api_key", "AKID"},
        {"api_secret", "s3cret"},
        {"dimmensions", Map{{"InstanceId", "i-0abc"}}},
        {"metric", List{"NetworkIn", "CPUUtilization"}},
        {"namespace", "AWS/EC2"},
        {"url", "https://monitoring.us-east-1.amazonaws.com"},
        {"version", "2010-08-01"}};
  // insert_or_assign is needed here, since a plain insert would keep the default of a key that
  // already exists.
  for (auto& [k, v] : changes)
    e.insert_or_assign(k, v);
  return e;
}

// Each block goes through createData and ParseConfig, and the resulting config is compared as a
// whole map, so a surplus key fails the case just as a missing one does.
TEST(CloudAndDatabaseTypesTest, ConfigurationToAPI) {
  struct Case {
    const char* name;
    const char* block;
    Map element;
    // The bundle type is listed apart from the block name because the two can differ: postgresql
    // is sent as postgres.
    std::string type;
    Config config;
  };
  const Case cases[] = {
      {"mysql: the query untrimmed under sql",
       "mysql",
       {{"dsn", "user:pw@tcp(db:3306)/app"}, {"query", "SELECT 1\n"}},
       "mysql",
       {{"dsn", "user:pw@tcp(db:3306)/app"}, {"sql", "SELECT 1\n"}}},
      {"postgresql: the service's type is postgres",
       "postgresql",
       {{"dsn", "postgres://u:pw@db/app"}, {"query", "SELECT 1"}},
       "postgres",
       {{"dsn", "postgres://u:pw@db/app"}, {"sql", "SELECT 1"}}},
      {"cloudwatch: names sorted and joined, a key per dimension, granularity for 60s",
       "cloudwatch",
       cloudwatchElement(),
       "cloudwatch",
       {{"api_key", "AKID"},
        {"api_secret", "s3cret"},
        {"cloudwatch_metrics", "CPUUtilization,NetworkIn"},
        {"dim_InstanceId", "i-0abc"},
        {"granularity", "1"},
        {"namespace", "AWS/EC2"},
        {"url", "https://monitoring.us-east-1.amazonaws.com"},
        {"version", "2010-08-01"}}},
      {"cloudwatch without dimensions sends no dim_ key",
       "cloudwatch",
       cloudwatchElement({{"dimmensions", Map{}}, {"metric", List{"b", "a"}}}),
       "cloudwatch",
       {{"api_key", "AKID"},
        {"api_secret", "s3cret"},
        {"cloudwatch_metrics", "a,b"},
        {"granularity", "1"},
        {"namespace", "AWS/EC2"},
        {"url", "https://monitoring.us-east-1.amazonaws.com"},
        {"version", "2010-08-01"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new check per case keeps keys of one type's config from carrying over into the next
    // comparison.
    nivoraCheck check = newCheck();
    ASSERT_TRUE(check.ParseConfig(createData(checkConfig(c.block, c.element))));
    EXPECT_EQ(check.CheckBundle.Type, c.type);
    EXPECT_EQ(check.CheckBundle.Config, c.config);
    EXPECT_EQ(check.CheckBundle.Target, "");  // none of these types touches it
  }
}

// The period belongs to the check, not to the cloudwatch block, yet it decides the block's
// granularity in minutes: 300s gives "5". 120s is a whole number of minutes too, but is still
// refused.
TEST(CloudAndDatabaseTypesTest, CloudWatchPeriodIsOneOrFiveMinutes) {
  Map config = checkConfig("cloudwatch", cloudwatchElement());
  config.insert_or_assign("period", "300s");
  nivoraCheck five = newCheck();
  ASSERT_TRUE(five.ParseConfig(createData(config)));
  EXPECT_EQ(five.CheckBundle.Config.at("granularity"), "5");

  config.insert_or_assign("period", "120s");
  nivoraCheck other = newCheck();
  base::Status s = other.ParseConfig(createData(config));
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().text, ::testing::HasSubstr("Period must be either 1m or 5m for a "
                                                   "cloudwatch check"));
}

// A fetched bundle of the given type with this config, written back.
struct ReadBack {
  // The result of checkBundleToState; when it is an error, element stays empty.
  base::Status status;
  Map element;
  std::vector<std::string> log;
};

// Builds a bundle as the service would return it, writes it into state with checkBundleToState,
// and picks out the single element of the named block together with what was logged on the way.
ReadBack readBack(const std::string& type, const Config& config, const char* block) {
  apiclient::CheckBundle b;
  b.CID = "/check_bundle/4";
  b.Type = type;
  b.Config = config;
  b.Brokers = std::vector<std::string>{"/broker/1"};
  b.Checks = {"/check/4"};
  b.Period = 60;
  b.Timeout = 10;
  b.Status = "active";
  nivoraCheck c;
  c.CheckBundle = b;
  // The data starts with nothing but the id, so whatever the block holds afterwards was put there
  // by the conversion.
  sdk::Data d = sdk::Data::forStored(checktest::checkSchema(), {.id = "/check_bundle/4"});
  // Has to exist before the conversion below runs, or the lines logged there would be missed.
  LogCapture log;
  ReadBack out{checkBundleToState(c, d), {}, {}};
  if (out.status) {
    sdk::HashedSet set = d.get(block).asSet();
    // A fatal ASSERT cannot be used in a function that returns a value, so the size is checked
    // with EXPECT and the guard below keeps front() off an empty set.
    EXPECT_EQ(set.size(), 1u);
    if (!set.empty()) out.element = set.list().front().asMap();
  }
  out.log = log.lines();
  return out;
}

// The opposite direction of ConfigurationToAPI. The expected log matters as much as the element:
// an empty one shows that keys without an attribute, such as mysql's port, were accounted for.
TEST(CloudAndDatabaseTypesTest, APIToState) {
  struct Case {
    const char* name;
    std::string type;
    Config config;
    const char* block;
    Map element;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"mysql: extra keys read back silently",
       "mysql",
       {{"dsn", "d"}, {"sql", "SELECT 1"}, {"port", "3306"}},
       "mysql",
       {{"dsn", "d"}, {"query", "SELECT 1"}},
       {}},
      {"mysql: no sql key reads as an empty query",
       "mysql",
       {{"dsn", "d"}},
       "mysql",
       {{"dsn", "d"}, {"query", ""}},
       {}},
      {"postgres reads back into the postgresql block",
       "postgres",
       {{"dsn", "d"}, {"sql", "SELECT 2"}},
       "postgresql",
       {{"dsn", "d"}, {"query", "SELECT 2"}},
       {}},
      {"cloudwatch: granularity absorbed, dimensions from dim_ keys",
       "cloudwatch",
       {{"api_key", "AKID"},
        {"api_secret", ""},
        {"cloudwatch_metrics", "a,b"},
        {"dim_InstanceId", "i-1"},
        {"granularity", "1"},
        {"namespace", "AWS/EC2"},
        {"url", "https://monitoring.example.com"},
        {"version", "2010-08-01"},
        {"reverse:secret_key", "k"}},
       "cloudwatch",
       {{"api_key", "AKID"},
        {"api_secret", ""},
        {"dimmensions", Map{{"InstanceId", "i-1"}}},
        {"metric", List{"a", "b"}},
        {"namespace", "AWS/EC2"},
        {"url", "https://monitoring.example.com"},
        {"version", "2010-08-01"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadBack r = readBack(c.type, c.config, c.block);
    ASSERT_TRUE(r.status) << r.status.error().text;
    // Sets compare by their listing; the element's metric set lists by hash.
    Map got = r.element;
    if (got.contains("metric")) {
      got.insert_or_assign("metric", Value(got.at("metric").asSet().list()));
      std::vector<std::string> names;
      for (const Value& v : got.at("metric").asList())
        names.push_back(v.asString());
      // Sorting removes the dependence on hash order, so the expected lists in the table must be
      // written alphabetically as well.
      std::sort(names.begin(), names.end());
      got.insert_or_assign("metric", Value(List(names.begin(), names.end())));
    }
    EXPECT_EQ(Value(got), Value(c.element));
    EXPECT_EQ(r.log, c.log);
  }
}

// An unclaimed cloudwatch key does not fail the read: the status stays good, and the key is named
// in one log line.
TEST(CloudAndDatabaseTypesTest, CloudWatchLeftoversOnlyReachTheLog) {
  // "dim_" is exactly the prefix: neither a dimension nor taken by the pass.
  ReadBack r = readBack("cloudwatch",
                        {{"api_key", "AKID"},
                         {"api_secret", "s"},
                         {"cloudwatch_metrics", "a"},
                         {"dim_", "x"},
                         {"namespace", "n"},
                         {"url", "https://m.example.com"},
                         {"version", "2010-08-01"}},
                        "cloudwatch");
  ASSERT_TRUE(r.status) << r.status.error().text;
  EXPECT_EQ(r.element.at("dimmensions"), Value(Map{}));
  // Fatal, because the lines below index the first entry.
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_THAT(r.log[0], ::testing::StartsWith("[ERROR]: PROVIDER BUG: API Config not empty: "));
  EXPECT_THAT(r.log[0], ::testing::HasSubstr("dim_"));
}

// The hash text joins the fields without separators. In the cloudwatch case that is "AKID",
// "s3cret", the sorted dimension names "a" and "b", the metric "m", then namespace, url and
// version. Blanks around a value are trimmed for the hash, although the query is sent untrimmed.
TEST(CloudAndDatabaseTypesTest, SetHashesOfTheHandWrittenTexts) {
  struct Case {
    const char* name;
    const char* block;
    Map element;
    std::string text;
  };
  const Case cases[] = {
      {"mysql: dsn then query, trimmed",
       "mysql",
       {{"dsn", " d "}, {"query", "SELECT 1\n"}},
       "dSELECT 1"},
      {"postgresql alike", "postgresql", {{"dsn", "d"}, {"query", "SELECT 1"}}, "dSELECT 1"},
      {"mysql: an empty query is skipped", "mysql", {{"dsn", "d"}, {"query", ""}}, "d"},
      {"cloudwatch: dimension names only, metrics in the set's order", "cloudwatch",
       cloudwatchElement({{"dimmensions", Map{{"b", "1"}, {"a", "2"}}}, {"metric", List{"m"}}}),
       "AKIDs3cretabmAWS/EC2https://monitoring.us-east-1.amazonaws.com2010-08-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const checkType* type = checkTypeOfBlock(c.block);
    ASSERT_NE(type, nullptr);
    Map element = c.element;
    // The element is hashed directly, without passing through resource data, so its metric list
    // has to be turned into a set by hand.
    if (element.contains("metric")) {
      sdk::HashedSet set;
      for (const Value& v : element.at("metric").asList())
        set.add(v);
      element.insert_or_assign("metric", Value(std::move(set)));
    }
    // Comparing the text before the number makes a wrong field or order readable, which a
    // differing CRC alone would not be.
    EXPECT_EQ(type->hashText(Value(element)), c.text);
    EXPECT_EQ(type->hash(Value(element)), crcOf(c.text));
  }
  // A dimension's value does not change the hash; its name does.
  const checkType* cw = checkTypeOfBlock("cloudwatch");
  // Holds everything but the dimensions fixed, including a one-name metric set, so a difference in
  // the hash can come only from them.
  auto hashOf = [&](Map dims) {
    Map e = cloudwatchElement({{"dimmensions", std::move(dims)}});
    sdk::HashedSet set;
    set.add(Value("m"));
    e.insert_or_assign("metric", Value(std::move(set)));
    return cw->hash(Value(e));
  };
  EXPECT_EQ(hashOf({{"InstanceId", "i-1"}}), hashOf({{"InstanceId", "i-2"}}));
  EXPECT_NE(hashOf({{"InstanceId", "i-1"}}), hashOf({{"Instance", "i-1"}}));
}

// Runs the schema's validation alone on the raw configuration; no check is built and ParseConfig
// is not involved.
TEST(CloudAndDatabaseTypesTest, Validation) {
  struct Case {
    const char* name;
    const char* block;
    Map element;
    std::string error;  // a part of the one error expected; "" for none
  };
  const Case cases[] = {
      {"a metric name with a comma", "cloudwatch", cloudwatchElement({{"metric", List{"a,b"}}}),
       "must not hold one"},
      {"a dimension name with a blank", "cloudwatch",
       cloudwatchElement({{"dimmensions", Map{{"Instance Id", "i"}}}}),
       "Invalid CloudWatch Dimmension Name specified: \"Instance Id\""},
      {"a url without scheme", "cloudwatch", cloudwatchElement({{"url", "monitoring.example.com"}}),
       "url"},
      {"a version of another form", "cloudwatch", cloudwatchElement({{"version", "2010"}}),
       "version"},
      {"a valid cloudwatch block", "cloudwatch", cloudwatchElement(), ""},
      {"an empty mysql query", "mysql", {{"dsn", "d"}, {"query", ""}}, "query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::ValidatedConfig v =
        sdk::validateConfig(*checktest::checkSchema(), checkConfig(c.block, c.element));
    std::string errors;
    for (const sdk::Diagnostic& d : v.diagnostics) {
      // Warnings are left out, so a valid block may still produce them without failing its case.
      if (d.severity == sdk::Diagnostic::Severity::kError) errors += d.summary + "\n";
    }
    // An empty string is a substring of every text, so the case that expects no error needs an
    // exact comparison.
    if (c.error.empty()) {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_THAT(errors, ::testing::HasSubstr(c.error));
    }
  }
}

}  // namespace
}  // namespace nivora
