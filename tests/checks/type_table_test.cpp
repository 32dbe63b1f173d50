// Both directions of every check type's mapping, one table each across the
// types: a block element as configured and the bundle it makes, and a
// fetched bundle and the element (or error, and log lines) it reads back as.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nivora/check.h"
#include "tests/checks/check_fixture.h"

namespace nivora {
namespace {

using checktest::checkConfig;
using checktest::createData;
using checktest::LogCapture;
using checktest::Map;
using sdk::Value;

using Config = apiclient::CheckBundleConfig;

// base is taken by value, so shared constants such as kJSONBlock stay untouched while a case gets
// its own changed copy. A key can be replaced or added but not removed, which is why the cases
// with a missing key, such as icmp_ping without interval, spell out their config in full.
Map with(Map base, const Map& changes) {
  for (const auto& [k, v] : changes)
    base.insert_or_assign(k, v);
  return base;
}

// The same rule for a bundle's config. The changes are usually a braced list that could suit
// either overload, so the type of the first argument decides: with(kJSONBlock, ...) gives a Map
// and with(kJSONKeys, ...) a Config.
Config with(Config base, const Config& changes) {
  for (const auto& [k, v] : changes)
    base.insert_or_assign(k, v);
  return base;
}

// What each type writes for a block that sets only what it requires.
const Config kHTTPKeys{{"auth_method", ""}, {"auth_password", ""},
                       {"auth_user", ""},   {"body", ""},
                       {"ca_chain", ""},    {"certificate_file", ""},
                       {"ciphers", ""},     {"code", "^200$"},
                       {"extract", ""},     {"key_file", ""},
                       {"method", "GET"},   {"payload", ""},
                       {"read_limit", "0"}, {"url", "https://example.com:8443/health"},
                       {"port", "8443"},    {"http_version", "1.1"}};
// port is 443 although the url says 8443: the block leaves its port unset, and the default is sent
// in preference to the url's. http has no port attribute, so kHTTPKeys carries the url's 8443.
// read_limit 0 is left out here but written as "0" for http.
const Config kJSONKeys{{"auth_method", ""},
                       {"auth_password", ""},
                       {"auth_user", ""},
                       {"ca_chain", ""},
                       {"certificate_file", ""},
                       {"ciphers", ""},
                       {"key_file", ""},
                       {"method", "GET"},
                       {"payload", ""},
                       {"port", "443"},
                       {"url", "https://example.com:8443/stats"},
                       {"http_version", "1.1"}};
// The bundle's key names differ from the block's attributes: banner_regexp is sent as banner_match
// and tls as use_ssl. The host has no key at all, because it becomes the bundle's target.
const Config kTCPKeys{{"banner_match", ""}, {"ca_chain", ""}, {"certificate_file", ""},
                      {"ciphers", ""},      {"key_file", ""}, {"port", "5432"},
                      {"use_ssl", "false"}};
// The interval is a bare count of milliseconds: 2000 here reads back as "2s" in the other test.
const Config kICMPPingKeys{{"avail_needed", "100"}, {"count", "5"}, {"interval", "2000"}};

// What the service adds to the config of a trap.
const Config kTrapServiceKeys{{"reverse:secret_key", "9fbe2ffdb6bf8ba1"},
                              {"submission_url", "https://127.0.0.1:43191/trap/u-1/s3cr3t"}};

// These blocks and the key sets above are pairs: a url or port changed in one has to be changed in
// the other, and in the element the bundle test expects for that type.
const Map kHTTPBlock{{"url", "https://example.com:8443/health"}};
const Map kJSONBlock{{"url", "https://example.com:8443/stats"}};
const Map kTCPBlock{{"host", "db.example.com"}, {"port", 5432}};

// Attributes that a case leaves out still reach the bundle through their defaults, such as method
// GET and code ^200$ for the minimal http block.
TEST(CheckTypeToAPITest, BlockElementToBundle) {
  struct Case {
    const char* name;
    // The name of the block, which is not always the bundle's type: icmp_ping makes a bundle of
    // type ping_icmp.
    std::string block;
    Map element;
    Map top;  // top-level attributes beside the block
    // target is empty when neither the block nor a top-level attribute supplies one, as for
    // icmp_ping and httptrap without a configured target.
    std::string type, target;
    Config config;
  };
  // Who decides the target differs by type. http takes the url's host unless a target is
  // configured; tcp's host and quelm's fixed name replace a configured one; icmp_ping and httptrap
  // leave it as it is; statsd sends its source address. A new type needs a case with a configured
  // target and one without.
  const Case cases[] = {
      {"http: every key written, empty texts and read_limit 0 included",
       "http",
       kHTTPBlock,
       {},
       "http",
       "example.com",
       kHTTPKeys},
      {"http: every attribute; a configured target wins over the URL's host",
       "http",
       {{"auth_method", "Basic"},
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
        {"version", "2.0"}},
       {{"target", "web-1"}},
       "http",
       "web-1",
       {{"auth_method", "Basic"},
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
        {"http_version", "2.0"}}},
      {"json: the default port wins over the URL's; no read_limit",
       "json",
       kJSONBlock,
       {},
       "json",
       "example.com",
       kJSONKeys},
      {"json: port 0 takes the URL's port",
       "json",
       with(kJSONBlock, {{"port", 0}}),
       {},
       "json",
       "example.com",
       with(kJSONKeys, {{"port", "8443"}})},
      {"json: a configured port and read limit; headers",
       "json",
       with(kJSONBlock,
            {{"port", 9000}, {"read_limit", 100}, {"headers", Map{{"Accept", "text/plain"}}}}),
       {},
       "json",
       "example.com",
       with(kJSONKeys, {{"port", "9000"}, {"read_limit", "100"}, {"header_Accept", "text/plain"}})},
      {"tcp: unset texts written empty, tls false",
       "tcp",
       kTCPBlock,
       {},
       "tcp",
       "db.example.com",
       kTCPKeys},
      {"tcp: every attribute; the host replaces a configured target",
       "tcp",
       with(kTCPBlock, {{"banner_regexp", "^SSH-"},
                        {"ca_chain", "/etc/ca.pem"},
                        {"certificate_file", "/etc/cert.pem"},
                        {"ciphers", "HIGH"},
                        {"key_file", "/etc/key.pem"},
                        {"tls", true}}),
       {{"target", "other.example.com"}},
       "tcp",
       "db.example.com",
       {{"banner_match", "^SSH-"},
        {"ca_chain", "/etc/ca.pem"},
        {"certificate_file", "/etc/cert.pem"},
        {"ciphers", "HIGH"},
        {"key_file", "/etc/key.pem"},
        {"port", "5432"},
        {"use_ssl", "true"}}},
      {"icmp_ping: defaults; the target untouched",
       "icmp_ping",
       {},
       {},
       "ping_icmp",
       "",
       kICMPPingKeys},
      {"icmp_ping: fractions dropped; a configured target kept",
       "icmp_ping",
       {{"availability", 99.9}, {"count", 20}, {"interval", "2.9ms"}},
       {{"target", "ping.example.com"}},
       "ping_icmp",
       "ping.example.com",
       {{"avail_needed", "99"}, {"count", "20"}, {"interval", "2"}}},
      {"icmp_ping: 99.5 is sent as 99",
       "icmp_ping",
       {{"availability", 99.5}, {"interval", "1m"}},
       {},
       "ping_icmp",
       "",
       with(kICMPPingKeys, {{"avail_needed", "99"}, {"interval", "60000"}})},
      {"icmp_ping: an interval under a millisecond is sent as 0",
       "icmp_ping",
       {{"interval", "100µs"}},
       {},
       "ping_icmp",
       "",
       with(kICMPPingKeys, {{"interval", "0"}})},
      {"httptrap: async_metrics false sends no key, an unset secret is sent empty",
       "httptrap",
       {},
       {},
       "httptrap",
       "",
       {{"secret", ""}}},
      {"httptrap: asynch_metrics with an h; the configured target kept",
       "httptrap",
       {{"async_metrics", true}, {"secret", "s3cr3t"}},
       {{"target", "trap.example.com"}},
       "httptrap",
       "trap.example.com",
       {{"asynch_metrics", "true"}, {"secret", "s3cr3t"}}},
      {"statsd: without a target its source address is sent",
       "statsd",
       {{"source_ip", "10.0.0.5"}},
       {},
       "statsd",
       "10.0.0.5",
       {}},
      {"statsd: a matching target is accepted",
       "statsd",
       {{"source_ip", "10.0.0.5"}},
       {{"target", "10.0.0.5"}},
       "statsd",
       "10.0.0.5",
       {}},
      {"quelm: the fixed target replaces a configured one",
       "quelm",
       {{"query", "find(\"cpu\") | average()"}},
       {{"target", "example.com"}},
       "quelm",
       "q._quelm",
       {{"query", "find(\"cpu\") | average()"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // top is laid over the finished config, so a target given there lands beside the block and not
    // inside it.
    Map config = with(checkConfig(c.block, c.element), c.top);
    // A fresh check for each case, so no key or target parsed for one case can linger in the
    // bundle of the next.
    nivoraCheck check = newCheck();
    base::Status s = check.ParseConfig(createData(config));
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(check.CheckBundle.Type, c.type);
    EXPECT_EQ(check.CheckBundle.Target, c.target);
    EXPECT_EQ(check.CheckBundle.Config, c.config);
  }
}

// Types differ in how strictly they read. A leftover rtt key fails an http read, while tcp and
// httptrap log it and go on. icmp_ping fails on a number it cannot parse but leaves unknown keys
// alone, and statsd and quelm ignore them. An unconverted port fails json, yet an unconverted
// read_limit is merely logged for http.
TEST(CheckTypeToStateTest, BundleToBlockElement) {
  struct Case {
    const char* name;
    std::string type;  // the bundle's
    Config config;
    std::string target;
    std::string block;
    // A null Value() marks an attribute the read must leave unset; the comparison at the end of
    // the loop gives it that meaning.
    Map element;        // when the read succeeds
    std::string error;  // else the read's error
    // The lines the read must log, in order. An empty list means it must log nothing.
    std::vector<std::string> log;
  };
  // The element for kHTTPKeys. Names change on the way back: body reads as body_regexp and
  // http_version as version. The port key has no attribute to go to, but 8443 is still in the url.
  const Map http{
      {"auth_method", ""}, {"auth_password", ""}, {"auth_user", ""},
      {"body_regexp", ""}, {"ca_chain", ""},      {"certificate_file", ""},
      {"ciphers", ""},     {"code", "^200$"},     {"extract", ""},
      {"headers", Map{}},  {"key_file", ""},      {"method", "GET"},
      {"payload", ""},     {"read_limit", 0},     {"url", "https://example.com:8443/health"},
      {"version", "1.1"}};
  // The empty texts of kJSONKeys are not listed, because the comparison at the end of the loop
  // lets a zero value pass when the case does not mention it.
  const Map json{{"headers", Map{}},
                 {"method", "GET"},
                 {"port", 443},
                 {"url", "https://example.com:8443/stats"},
                 {"version", "1.1"}};
  // host comes from the bundle's target, as kTCPKeys has no key for it. The texts come back typed:
  // "5432" as a number and "false" as a boolean.
  const Map tcp{
      {"banner_regexp", ""},      {"ca_chain", ""}, {"certificate_file", ""}, {"ciphers", ""},
      {"host", "db.example.com"}, {"key_file", ""}, {"port", 5432},           {"tls", false}};
  // The read adds "ms" to the interval's text and parses the result as a duration, which the error
  // cases make visible: "2s" turns into 2sms, whose unit sms is unknown, and a missing key leaves
  // just ms.
  const Map ping{{"availability", 100.0}, {"count", 5}, {"interval", "2s"}};
  // A failed read starts with this text, followed by the bundle's type in quotes and the type's
  // own error. It is the type and not the block, so the icmp_ping cases expect "ping_icmp".
  const std::string read_error =
      "Unable to parse check config: unable to parse the API config for ";
  // The accepted boolean texts depend on the type. tcp takes "Yes" but not "on", while httptrap
  // takes "on" and "off" but not "yes". A refused text is logged and leaves the attribute unset
  // without failing the read, so one parser shared by both types would break these cases.
  const Case cases[] = {
      {"http: empty texts kept; the port stays in url",
       "http",
       kHTTPKeys,
       "example.com",
       "http",
       http,
       "",
       {}},
      {"http: headers from their keys; service keys dropped",
       "http",
       with(kHTTPKeys, {{"header_Accept", "application/json"},
                        {"reverse:secret_key", "k"},
                        {"submission_url", "u"}}),
       "example.com",
       "http",
       with(http, {{"headers", Map{{"Accept", "application/json"}}}}),
       "",
       {}},
      {"http: an unknown short key fails the read",
       "http",
       with(kHTTPKeys, {{"rtt", "5"}}),
       "example.com",
       "http",
       {},
       read_error +
           "\"http\": PROVIDER BUG: API Config not empty: map[string]string{\"rtt\":\"5\"}",
       {}},
      {"http: a read_limit that is no number is logged and the read goes on",
       "http",
       with(kHTTPKeys, {{"read_limit", "lots"}}),
       "example.com",
       "http",
       with(http, {{"read_limit", Value()}}),
       "",
       {"[ERROR]: Unable to convert read_limit to an integer: strconv.ParseInt: parsing \"lots\": "
        "invalid syntax"}},
      {"json: empty texts and zeros left unset",
       "json",
       kJSONKeys,
       "example.com",
       "json",
       json,
       "",
       {}},
      {"json: port 0 stays unset; an unknown long key is dropped silently",
       "json",
       with(kJSONKeys, {{"port", "0"}, {"some_long_key", "x"}}),
       "example.com",
       "json",
       with(json, {{"port", Value()}}),
       "",
       {}},
      {"json: a port that is no number fails the read",
       "json",
       with(kJSONKeys, {{"port", "https"}}),
       "example.com",
       "json",
       {},
       read_error +
           "\"json\": PROVIDER BUG: API Config not empty: map[string]string{\"port\":\"https\"}",
       {"[ERROR]: Unable to convert port to an integer: strconv.ParseInt: parsing \"https\": "
        "invalid syntax"}},
      {"tcp: the host from the target; service keys dropped",
       "tcp",
       with(kTCPKeys, {{"reverse:secret_key", "k"}}),
       "db.example.com",
       "tcp",
       tcp,
       "",
       {}},
      {"tcp: \"Yes\" is true",
       "tcp",
       with(kTCPKeys, {{"use_ssl", "Yes"}}),
       "db.example.com",
       "tcp",
       with(tcp, {{"tls", true}}),
       "",
       {}},
      {"tcp: \"on\" is logged and leaves tls unset",
       "tcp",
       with(kTCPKeys, {{"use_ssl", "on"}}),
       "db.example.com",
       "tcp",
       with(tcp, {{"tls", Value()}}),
       "",
       {"PROVIDER BUG: unsupported boolean: \"on\" for API Config Key \"use_ssl\"",
        "[ERROR]: PROVIDER BUG: API Config not empty: []string{\"use_ssl\"}"}},
      {"tcp: a port that is no number is logged",
       "tcp",
       with(kTCPKeys, {{"port", "ssh"}}),
       "db.example.com",
       "tcp",
       with(tcp, {{"port", Value()}}),
       "",
       {"[ERROR]: Unable to convert port to an integer: strconv.ParseInt: parsing \"ssh\": "
        "invalid syntax",
        "[ERROR]: PROVIDER BUG: API Config not empty: []string{\"port\"}"}},
      {"tcp: unknown keys: one line per key, each naming all of them, never their values",
       "tcp",
       with(kTCPKeys, {{"rtt", "5"}, {"proto", "v4"}}),
       "db.example.com",
       "tcp",
       tcp,
       "",
       {"[ERROR]: PROVIDER BUG: API Config not empty: []string{\"proto\", \"rtt\"}",
        "[ERROR]: PROVIDER BUG: API Config not empty: []string{\"proto\", \"rtt\"}"}},
      {"icmp_ping: defaults; keys it does not know are left alone",
       "ping_icmp",
       with(kICMPPingKeys, {{"reverse:secret_key", "k"}}),
       "",
       "icmp_ping",
       ping,
       "",
       {}},
      {"icmp_ping: the whole percent sent for 99.5; 500 milliseconds",
       "ping_icmp",
       with(kICMPPingKeys, {{"avail_needed", "99"}, {"interval", "500"}}),
       "",
       "icmp_ping",
       with(ping, {{"availability", 99.0}, {"interval", "500ms"}}),
       "",
       {}},
      {"icmp_ping: an interval of 0",
       "ping_icmp",
       with(kICMPPingKeys, {{"interval", "0"}}),
       "",
       "icmp_ping",
       with(ping, {{"interval", "0s"}}),
       "",
       {}},
      {"icmp_ping: missing avail_needed",
       "ping_icmp",
       {{"count", "5"}, {"interval", "2000"}},
       "",
       "icmp_ping",
       {},
       read_error + "\"ping_icmp\": unable to parse avail_needed: strconv.ParseFloat: parsing "
                    "\"\": invalid syntax",
       {}},
      {"icmp_ping: count not a number",
       "ping_icmp",
       with(kICMPPingKeys, {{"count", "five"}}),
       "",
       "icmp_ping",
       {},
       read_error +
           "\"ping_icmp\": unable to parse count: strconv.ParseInt: parsing \"five\": invalid "
           "syntax",
       {}},
      {"icmp_ping: an interval with a unit of its own",
       "ping_icmp",
       with(kICMPPingKeys, {{"interval", "2s"}}),
       "",
       "icmp_ping",
       {},
       read_error +
           "\"ping_icmp\": unable to parse interval: time: unknown unit sms in duration 2sms",
       {}},
      {"icmp_ping: missing interval",
       "ping_icmp",
       {{"avail_needed", "100"}, {"count", "5"}},
       "",
       "icmp_ping",
       {},
       read_error + "\"ping_icmp\": unable to parse interval: time: invalid duration ms",
       {}},
      {"httptrap: \"true\"; the secret kept; the service's keys dropped",
       "httptrap",
       with(kTrapServiceKeys, {{"asynch_metrics", "true"}, {"secret", "s3cr3t"}}),
       "",
       "httptrap",
       {{"async_metrics", true}, {"secret", "s3cr3t"}},
       "",
       {}},
      {"httptrap: \"on\" is true, an empty secret kept",
       "httptrap",
       {{"asynch_metrics", "on"}, {"secret", ""}},
       "",
       "httptrap",
       {{"async_metrics", true}, {"secret", ""}},
       "",
       {}},
      {"httptrap: \"off\" is false",
       "httptrap",
       {{"asynch_metrics", "off"}, {"secret", "s"}},
       "",
       "httptrap",
       {{"async_metrics", false}, {"secret", "s"}},
       "",
       {}},
      {"httptrap: \"yes\" is logged and leaves async_metrics unset",
       "httptrap",
       {{"asynch_metrics", "yes"}, {"secret", "s"}},
       "",
       "httptrap",
       {{"async_metrics", Value()}, {"secret", "s"}},
       "",
       {"PROVIDER BUG: unsupported value \"yes\" returned in key \"asynch_metrics\""}},
      {"httptrap: unknown keys logged by name only, after the service's keys are dropped",
       "httptrap",
       with(kTrapServiceKeys, {{"secret", "s"}, {"rtt", "5"}, {"api_token", "tok-123"}}),
       "",
       "httptrap",
       {{"secret", "s"}},
       "",
       {"[ERROR]: PROVIDER BUG: API Config not empty: []string{\"api_token\", \"rtt\"}",
        "[ERROR]: PROVIDER BUG: API Config not empty: []string{\"api_token\", \"rtt\"}"}},
      {"statsd: the source address from the target; the config not looked at",
       "statsd",
       {{"rtt", "5"}},
       "10.0.0.5",
       "statsd",
       {{"source_ip", "10.0.0.5"}},
       "",
       {}},
      {"quelm: the query; the config not otherwise looked at",
       "quelm",
       {{"query", "q:x"}, {"rtt", "5"}},
       "q._quelm",
       "quelm",
       {{"query", "q:x"}},
       "",
       {}},
      {"quelm: no query is the empty text", "quelm", {}, "q._quelm", "quelm", {{"query", ""}}, "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nivoraCheck check;
    check.CheckBundle.CID = "/check_bundle/12";
    check.CheckBundle.Status = "active";
    check.CheckBundle.Type = c.type;
    check.CheckBundle.Config = c.config;
    check.CheckBundle.Target = c.target;
    sdk::Data d = sdk::Data::forStored(checktest::checkSchema(), {.id = "12"});
    // Made before the read so that it catches what the read logs, and inside the loop so that a
    // case does not see the lines of the one before.
    LogCapture log;
    base::Status s = checkBundleToState(check, d);
    // Compared ahead of the error branch because a read can both log and fail: json's port "https"
    // logs the failed conversion and then fails on the key left over.
    EXPECT_EQ(log.lines(), c.log);
    // An empty error means the read must succeed. A failing case ends in this branch, so its
    // element is never looked at and is left empty in the table.
    if (!c.error.empty()) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(s) << s.error().text;
    // The target is stored for each type that reads successfully, even where the element repeats
    // it, as tcp's host and statsd's source_ip do.
    EXPECT_EQ(d.get("target"), Value(c.target));
    // The httptrap read takes the service's two keys out of the bundle it was given, and does not
    // merely skip them. That changes the caller's check, so the test looks at check and not at d.
    if (c.type == "httptrap") {
      EXPECT_FALSE(check.CheckBundle.Config.contains("reverse:secret_key"));
      EXPECT_FALSE(check.CheckBundle.Config.contains("submission_url"));
    }
    // Looked up by block name and not by type, since a ping_icmp bundle is stored under icmp_ping.
    std::vector<Value> elements = d.get(c.block).items();
    // Fatal, because front() on an empty vector below would be undefined behaviour.
    ASSERT_EQ(elements.size(), 1u);
    // An attribute the read leaves unset is stored as its zero value.
    Map want;
    // Attributes marked with a null Value() are kept out of want. For read_limit "lots" want has
    // no read_limit, so a non-zero one in the state would turn up in got and fail the comparison.
    for (const auto& [k, v] : c.element) {
      if (!v.isNull()) want.insert_or_assign(k, v);
    }
    Map got;
    for (const auto& [k, v] : elements.front().asMap()) {
      // A zero is kept when the case lists that same zero and dropped otherwise. json's unlisted
      // empty texts disappear, while httptrap's async_metrics false from "off" stays on both
      // sides. If a case expects tls true and the state holds false, the false is dropped and got
      // lacks the entry, so the comparison fails. A listed false and an unset attribute look alike
      // here, as both are stored as zero.
      if (!v.isZero() || (want.contains(k) && want.at(k) == v)) got.insert_or_assign(k, v);
    }
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace nivora
