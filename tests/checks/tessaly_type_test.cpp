// The tessaly check type: the url, target and port a block sends, and the
// block a fetched config reads back as.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "nivora/check.h"
#include "sdk/validate.h"
#include "tests/checks/check_fixture.h"

namespace nivora {
namespace {

using checktest::checkConfig;
using checktest::createData;
using checktest::List;
using checktest::Map;
using sdk::Value;
using ::testing::HasSubstr;
using Config = apiclient::CheckBundleConfig;

// A tessaly element as the framework hands it over: every attribute present.
Map element(Map changes) {
  // Empty strings and lists mean "not set" here, so element({}) names no check mode and is itself
  // the refused block in RefusedBeforeSending. allow_stale is true and http_addr is filled in, so
  // a case that wants neither has to override both, as APIToState does.
  Map e{{"acl_token", ""},
        {"allow_stale", true},
        {"ca_chain", ""},
        {"certificate_file", ""},
        {"check_blacklist", List{}},
        {"ciphers", ""},
        {"dc", ""},
        {"headers", Map{}},
        {"http_addr", "http://tessaly.service.tessaly"},
        {"key_file", ""},
        {"node", ""},
        {"node_blacklist", List{}},
        {"service", ""},
        {"service_blacklist", List{}},
        {"state", ""}};
  // insert_or_assign and not insert: the keys a case changes are already in the baseline, and
  // insert would leave the baseline's value in place.
  for (auto& [k, v] : changes)
    e.insert_or_assign(k, v);
  return e;
}

// What ParseConfig left behind. The bundle is copied out whatever the status, so read it after the
// status has been checked.
struct Sent {
  base::Status status;
  apiclient::CheckBundle bundle;
};

// Runs a block through ParseConfig without the schema validation that validateConfig does. extra
// holds top-level attributes beside the block, such as target, and replaces whatever checkConfig
// put there under the same name.
Sent send(Map block, Map extra = {}) {
  Map config = checkConfig("tessaly", std::move(block));
  for (auto& [k, v] : extra)
    config.insert_or_assign(k, v);
  nivoraCheck c = newCheck();
  base::Status s = c.ParseConfig(createData(config));
  return {s, c.CheckBundle};
}

// Empty texts are sent as empty keys, while the port key appears when the address names a port,
// and header_ keys when there is a token or a header to send.
TEST(TessalyTypeTest, ConfigurationToAPI) {
  struct Case {
    const char* name;
    Map block;
    Map extra;
    std::string target;
    Config config;
  };
  // In the second case acl_token "tok-1" becomes header_X-Tessaly-Token, X-Trace gains the header_
  // prefix, and the list a, b is joined to "a,b" under check_name_blacklist, which is not the
  // attribute's own name. The port is sent as a key and also stays in the url.
  const Case cases[] = {
      {"service in the default dc form: dc before stale, blacklists empty",
       {{"service", "web"}, {"dc", "dc1"}},
       {},
       "tessaly.service.tessaly",
       {{"ca_chain", ""},
        {"certificate_file", ""},
        {"check_name_blacklist", ""},
        {"ciphers", ""},
        {"key_file", ""},
        {"node_blacklist", ""},
        {"service_blacklist", ""},
        {"url", "http://tessaly.service.tessaly/v1/health/service/web?dc=dc1&stale="}}},
      {"port 8500, token and headers, blacklists joined, a configured target kept",
       {{"node", "n1"},
        {"allow_stale", false},
        {"http_addr", "http://agent.example.com:8500"},
        {"acl_token", "tok-1"},
        {"headers", Map{{"X-Trace", "1"}}},
        {"check_blacklist", List{"a", "b"}}},
       {{"target", "explicit.example.com"}},
       "explicit.example.com",
       {{"ca_chain", ""},
        {"certificate_file", ""},
        {"check_name_blacklist", "a,b"},
        {"ciphers", ""},
        {"header_X-Tessaly-Token", "tok-1"},
        {"header_X-Trace", "1"},
        {"key_file", ""},
        {"node_blacklist", ""},
        {"port", "8500"},
        {"service_blacklist", ""},
        {"url", "http://agent.example.com:8500/v1/health/node/n1"}}},
      {"an IPv6 agent: host and port from the URL parser",
       {{"state", "critical"}, {"allow_stale", false}, {"http_addr", "http://[fd00::1]:8600"}},
       {},
       "fd00::1",
       {{"ca_chain", ""},
        {"certificate_file", ""},
        {"check_name_blacklist", ""},
        {"ciphers", ""},
        {"key_file", ""},
        {"node_blacklist", ""},
        {"port", "8600"},
        {"service_blacklist", ""},
        {"url", "http://[fd00::1]:8600/v1/health/state/critical"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sent sent = send(element(c.block), c.extra);
    // A fatal assertion leaves the whole test, so the cases after a failed parse do not run.
    ASSERT_TRUE(sent.status) << sent.status.error().text;
    EXPECT_EQ(sent.bundle.Type, "tessaly");
    EXPECT_EQ(sent.bundle.Target, c.target);
    EXPECT_EQ(sent.bundle.Config, c.config);
  }
}

// Refusals come from two stages. A block without a check mode gets its error from ParseConfig,
// while the table's cases go through validateConfig and show up as diagnostics.
TEST(TessalyTypeTest, RefusedBeforeSending) {
  Sent none = send(element({}));
  ASSERT_FALSE(none.status);
  EXPECT_THAT(none.status.error().text,
              HasSubstr("tessaly must have at least one check mode set: service, node, or state "
                        "must be set"));

  struct Case {
    const char* name;
    Map block;
    std::string error;
  } cases[] = {
      {"the token as a header",
       {{"service", "web"}, {"headers", Map{{"x-tessaly-token", "t"}}}},
       "acl_token"},
      {"user information in the address",
       {{"service", "web"}, {"http_addr", "http://user:pw@agent:8500"}},
       "user information"},
      {"a query in the address", {{"service", "web"}, {"http_addr", "http://agent?x=1"}}, "query"},
      {"two check modes", {{"service", "web"}, {"node", "n1"}}, "conflict"},
      {"a state outside the four", {{"state", "down"}}, "state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::ValidatedConfig v =
        sdk::validateConfig(*checktest::checkSchema(), checkConfig("tessaly", element(c.block)));
    // The summaries are gathered into one text because the expected phrase may sit in any of them,
    // and the password check below has to cover them all.
    std::string errors;
    for (const sdk::Diagnostic& d : v.diagnostics)
      errors += d.summary + "\n";
    EXPECT_THAT(errors, HasSubstr(c.error));
    // One case puts user:pw into the address, and no message may repeat that password. The search
    // runs for the other cases too, so no expected message can contain the letters "pw".
    EXPECT_EQ(errors.find("pw"), std::string::npos) << errors;
  }
}

struct Read {
  base::Status status;
  Map element;
};

// The target stays agent.example.com while the urls name other hosts, so an http_addr that matches
// the case must have come from the url and not from the target.
Read readBack(Config config) {
  apiclient::CheckBundle b;
  b.CID = "/check_bundle/8";
  b.Type = "tessaly";
  b.Target = "agent.example.com";
  b.Config = std::move(config);
  b.Brokers = std::vector<std::string>{"/broker/1"};
  b.Checks = {"/check/8"};
  b.Period = 60;
  b.Timeout = 10;
  b.Status = "active";
  nivoraCheck c;
  c.CheckBundle = b;
  sdk::Data d = sdk::Data::forStored(checktest::checkSchema(), {.id = "/check_bundle/8"});
  Read out{checkBundleToState(c, d), {}};
  if (out.status) {
    const Value::List list = d.get("tessaly").asList();
    // EXPECT and not ASSERT: gtest's fatal assertions need a function returning void, and this one
    // returns a Read. The next line therefore has to guard front() itself.
    EXPECT_EQ(list.size(), 1u);
    if (!list.empty()) out.element = list.front().asMap();
  }
  return out;
}

TEST(TessalyTypeTest, APIToState) {
  struct Case {
    const char* name;
    Config config;
    Map changes;  // from the element with every attribute at its zero value
  };
  const Case cases[] = {
      {"service, dc and stale; no port key keeps the address bare",
       {{"url", "http://tessaly.service.tessaly/v1/health/service/web?dc=dc1&stale="},
        {"check_name_blacklist", ""},
        {"node_blacklist", ""},
        {"service_blacklist", ""},
        {"ca_chain", ""}},
       {{"service", "web"},
        {"dc", "dc1"},
        {"allow_stale", true},
        {"http_addr", "http://tessaly.service.tessaly"}}},
      {"port 8500 with a bare host stays bare; token and headers apart",
       {{"url", "http://agent/v1/health/node/n1"},
        {"port", "8500"},
        {"header_X-Tessaly-Token", "tok"},
        {"header_X-Trace", "1"},
        {"node_blacklist", "a,b"}},
       {{"node", "n1"},
        {"http_addr", "http://agent"},
        {"acl_token", "tok"},
        {"headers", Map{{"X-Trace", "1"}}},
        {"node_blacklist", List{"a", "b"}}}},
      {"port 8500 in the url reads back with it",
       {{"url", "http://agent:8500/v1/health/state/any"}, {"port", "8500"}},
       {{"state", "any"}, {"http_addr", "http://agent:8500"}}},
      {"another port joins a bare host",
       {{"url", "http://agent/v1/health/state/any"}, {"port", "8600"}},
       {{"state", "any"}, {"http_addr", "http://agent:8600"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = readBack(c.config);
    ASSERT_TRUE(r.status) << r.status.error().text;
    // What a bundle without the keys reads as: no defaults filled in.
    Map want = element({{"allow_stale", false}, {"http_addr", ""}});
    for (const auto& [k, v] : c.changes)
      want.insert_or_assign(k, v);
    // The whole element is compared, so an attribute the case does not list, such as key_file,
    // must come back as its zero value.
    EXPECT_EQ(Value(r.element), Value(want));
  }
}

// In the last case the url is good and names a node, so the error can come from nothing but the
// leftover rtt key.
TEST(TessalyTypeTest, ReadFailures) {
  struct Case {
    const char* name;
    Config config;
    std::string error;
  } cases[] = {
      {"no health path",
       {{"url", "http://agent/"}},
       "config \"url\" failed to match the health regexp"},
      {"a url that does not parse",
       {{"url", "http://a b/"}},
       "unable to parse \"url\" from config: "},
      {"an unknown key ends the read",
       {{"url", "http://agent/v1/health/node/n"}, {"rtt", "5"}},
       "PROVIDER BUG: API Config not empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = readBack(c.config);
    ASSERT_FALSE(r.status);
    EXPECT_THAT(r.status.error().text, HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace nivora
