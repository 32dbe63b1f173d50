// Writing a fetched bundle back into resource data: the attributes in their
// order and forms, the collector pairing and the status. The type blocks are
// in type_table_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "nivora/check.h"
#include "tests/checks/check_fixture.h"

namespace nivora {
namespace {

using checktest::List;
using checktest::LogCapture;
using checktest::Map;
using sdk::Value;
using ::testing::HasSubstr;

using Config = apiclient::CheckBundleConfig;

// What the service answers for an http check run by one collector.
apiclient::CheckBundle httpBundle() {
  apiclient::CheckBundle b;
  b.CID = "/check_bundle/12";
  b.Brokers = std::vector<std::string>{"/broker/1"};
  b.Checks = {"/check/101"};
  b.CheckUUIDs = {"uuid-101"};
  b.Config = {{"auth_method", ""}, {"auth_password", ""},
              {"auth_user", ""},   {"body", ""},
              {"ca_chain", ""},    {"certificate_file", ""},
              {"ciphers", ""},     {"code", "^200$"},
              {"extract", ""},     {"key_file", ""},
              {"method", "GET"},   {"payload", ""},
              {"read_limit", "0"}, {"url", "https://example.com:8443/health"},
              {"port", "8443"},    {"http_version", "1.1"}};
  b.Created = 1700000000;
  b.DisplayName = "web";
  b.LastModifedBy = "/user/3";
  b.LastModified = 1700000100;
  b.MetricLimit = -1;
  b.Metrics = std::vector<apiclient::CheckBundleMetric>{{.Name = "duration",
                                                         .Status = "active",
                                                         .Tags = std::vector<std::string>{},
                                                         .Type = "numeric"}};
  b.Period = 60;
  b.Status = "active";
  b.Tags = {"env:prod"};
  b.Target = "example.com";
  b.Timeout = 10;
  b.Type = "http";
  return b;
}

// The data of a refresh or import: stored values only.
sdk::Data storedData(sdk::State stored = {.id = "12"}) {
  return sdk::Data::forStored(checktest::checkSchema(), stored);
}

base::Status writeBack(const apiclient::CheckBundle& b, sdk::Data& d) {
  nivoraCheck c;
  c.CheckBundle = b;
  return checkBundleToState(c, d);
}

Map blockElement(const sdk::Data& d, const char* block) {
  sdk::HashedSet set = d.get(block).asSet();
  EXPECT_EQ(set.size(), 1u);
  return set.empty() ? Map{} : set.list().front().asMap();
}

TEST(CheckReadTest, WritesEveryAttribute) {
  sdk::Data d = storedData();
  ASSERT_TRUE(writeBack(httpBundle(), d));

  EXPECT_EQ(d.id(), "/check_bundle/12");  // a bare number becomes the full CID
  EXPECT_EQ(d.get("active"), Value(true));
  ASSERT_EQ(d.get("collector").asSet().size(), 1u);
  EXPECT_EQ(d.get("collector").asSet().list()[0].at("id"), Value("/broker/1"));
  EXPECT_EQ(d.get("metric_limit"), Value(-1));
  EXPECT_EQ(d.get("name"), Value("web"));
  EXPECT_EQ(d.get("notes"), Value(""));
  EXPECT_EQ(d.get("period"), Value("60s"));
  ASSERT_EQ(d.get("metric").asSet().size(), 1u);
  Map metric = d.get("metric").asSet().list()[0].asMap();
  EXPECT_EQ(metric.at("name"), Value("duration"));
  EXPECT_EQ(metric.at("active"), Value(true));
  EXPECT_EQ(d.get("tags").asSet().list(), List{Value("env:prod")});
  EXPECT_EQ(d.get("target"), Value("example.com"));
  EXPECT_EQ(d.get("timeout"), Value("10s"));
  EXPECT_EQ(d.get("type"), Value("http"));
  EXPECT_EQ(d.get("check_by_collector"), Value(Map{{"/broker/1", "/check/101"}}));
  EXPECT_EQ(d.get("uuids"), Value(List{"uuid-101"}));
  EXPECT_EQ(d.get("checks"), Value(List{"/check/101"}));
  EXPECT_EQ(d.get("check_id"), Value("/check/101"));
  EXPECT_EQ(d.get("created"), Value(1700000000));
  EXPECT_EQ(d.get("last_modified"), Value(1700000100));
  EXPECT_EQ(d.get("last_modified_by"), Value("/user/3"));
  EXPECT_EQ(d.get("reverse_connect_urls"), Value(List{}));

  // The URL's port stays in url: the http block has no port of its own.
  Map http = blockElement(d, "http");
  EXPECT_EQ(http.at("url"), Value("https://example.com:8443/health"));
  EXPECT_EQ(http.at("code"), Value("^200$"));
  EXPECT_EQ(http.at("read_limit"), Value(0));
  EXPECT_EQ(http.at("version"), Value("1.1"));
  EXPECT_FALSE(http.contains("port"));
}

TEST(CheckReadTest, CollectorsAndTheirChecks) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> brokers;
    std::vector<std::string> checks;
    Map check_by_collector;
    std::string check_id;  // as stored before the read: "/check/old"
    std::string warning;   // the whole log line; empty: none
  };
  const Case cases[] = {
      {"two collectors, two checks",
       std::vector<std::string>{"/broker/1", "/broker/2"},
       {"/check/101", "/check/102"},
       {{"/broker/1", "/check/101"}, {"/broker/2", "/check/102"}},
       "/check/old",
       ""},
      {"fewer checks than collectors pairs what exists",
       std::vector<std::string>{"/broker/1", "/broker/2"},
       {"/check/101"},
       {{"/broker/1", "/check/101"}},
       "/check/101",
       "[WARN] check bundle /check_bundle/12 lists 2 collectors but 1 checks; only the first 1 "
       "are paired"},
      {"more checks than collectors",
       std::vector<std::string>{"/broker/1"},
       {"/check/101", "/check/102"},
       {{"/broker/1", "/check/101"}},
       "/check/old",
       "[WARN] check bundle /check_bundle/12 lists 1 collectors but 2 checks; only the first 1 "
       "are paired"},
      {"no collectors",
       std::nullopt,
       {"/check/101"},
       {},
       "/check/101",
       "[WARN] check bundle /check_bundle/12 lists 0 collectors but 1 checks; only the first 0 "
       "are paired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apiclient::CheckBundle b = httpBundle();
    b.Brokers = c.brokers;
    b.Checks = c.checks;
    sdk::Data d =
        storedData({.id = "/check_bundle/12", .attributes = {{"check_id", "/check/old"}}});
    LogCapture log;
    ASSERT_TRUE(writeBack(b, d));
    EXPECT_EQ(d.get("check_by_collector"), Value(c.check_by_collector));
    EXPECT_EQ(d.get("check_id"), Value(c.check_id));
    if (c.warning.empty()) {
      EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    } else {
      EXPECT_THAT(log.lines(), ::testing::ElementsAre(c.warning));
    }
  }
}

TEST(CheckReadTest, StatusAndTimeoutForms) {
  struct StatusCase {
    std::string status;
    bool active;
    bool logged;
  };
  for (const StatusCase& c :
       {StatusCase{"active", true, false}, StatusCase{"disabled", false, false},
        StatusCase{"paused", false, true}}) {
    SCOPED_TRACE(c.status);
    apiclient::CheckBundle b = httpBundle();
    b.Status = c.status;
    sdk::Data d = storedData();
    LogCapture log;
    ASSERT_TRUE(writeBack(b, d));
    EXPECT_EQ(d.get("active"), Value(c.active));
    EXPECT_EQ(log.contains("[ERROR] PROVIDER BUG: check status \"paused\" unsupported"), c.logged);
  }

  struct TimeoutCase {
    float timeout;
    const char* text;
  };
  // By way of the text with six decimals: 0.1f is 0.100000001 and reads as
  // 100ms, what rounds to zero is 0s; what is not finite or beyond the range
  // of durations is not written (and reads as the empty stored text).
  for (const TimeoutCase& c :
       {TimeoutCase{10, "10s"}, TimeoutCase{2.5f, "2.5s"}, TimeoutCase{60, "1m0s"},
        TimeoutCase{0, "0s"}, TimeoutCase{0.1f, "100ms"}, TimeoutCase{-1.5f, "-1.5s"},
        TimeoutCase{1e-7f, "0s"}, TimeoutCase{3e38f, ""},
        TimeoutCase{std::numeric_limits<float>::infinity(), ""},
        TimeoutCase{std::numeric_limits<float>::quiet_NaN(), ""}}) {
    SCOPED_TRACE(c.text);
    apiclient::CheckBundle b = httpBundle();
    b.Timeout = c.timeout;
    sdk::Data d = storedData();
    ASSERT_TRUE(writeBack(b, d));
    // The raw text as written; the framework stores it normalised to seconds.
    EXPECT_EQ(d.get("timeout"), Value(c.text));
  }
}

TEST(CheckReadTest, AnUnsupportedTypeEndsTheReadAfterTheRowsBeforeIt) {
  apiclient::CheckBundle b = httpBundle();
  b.Type = "dns";
  sdk::Data d = storedData();
  base::Status s = writeBack(b, d);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "Unable to parse check config: check type \"dns\" not supported");
  EXPECT_EQ(d.get("name"), Value("web"));
  EXPECT_EQ(d.get("type"), Value("dns"));
  EXPECT_EQ(d.get("checks"), Value(List{}));  // after the type block: not written
}

// The service returns no "asynch_metrics" for false; the element read back
// has the same set key as the configured one.
TEST(CheckReadTest, AnHTTPTrapWithoutAsynchMetricsKeepsTheConfiguredSetKey) {
  sdk::Data configured =
      checktest::createData(checktest::checkConfig("httptrap", {{"secret", "s"}}));
  const sdk::HashedSet want = configured.get("httptrap").asSet();

  apiclient::CheckBundle b = httpBundle();
  b.Type = "httptrap";
  b.Config = {{"secret", "s"}};
  sdk::Data d = storedData();
  ASSERT_TRUE(writeBack(b, d));
  EXPECT_EQ(d.get("httptrap").asSet().keys(), want.keys());
  EXPECT_EQ(want.keys(), std::vector<std::string>{std::to_string(checktest::crcOf("falses"))});
}

}  // namespace
}  // namespace nivora
