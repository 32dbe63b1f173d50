// The set hashes of the type blocks and the text forms that every
// type's hash is built from.
#include <gtest/gtest.h>

#include <string>

#include "nivora/check_type.h"
#include "tests/checks/check_fixture.h"

namespace nivora {
namespace {

using checktest::crcOf;
using checktest::Map;
using sdk::Value;

// An http element as the framework hands it over: every attribute present.
Map httpElement(Map changes = {}) {
  // Attributes not under test keep these defaults, so an expected text below can be read as this
  // list with a few entries replaced. The empty texts write nothing, which leaves code, method,
  // read_limit, url and version in the default hash text.
  Map e{{"auth_method", ""}, {"auth_password", ""}, {"auth_user", ""},
        {"body_regexp", ""}, {"ca_chain", ""},      {"certificate_file", ""},
        {"ciphers", ""},     {"code", "^200$"},     {"extract", ""},
        {"headers", Map{}},  {"key_file", ""},      {"method", "GET"},
        {"payload", ""},     {"read_limit", 0},     {"url", "https://example.com/"},
        {"version", "1.1"}};
  // insert_or_assign is what lets a change win. A plain insert would keep the default already
  // stored under that key and the case would silently test the wrong element.
  for (auto& [k, v] : changes)
    e.insert_or_assign(k, v);
  return e;
}

// Derives the json element from the http one. The changes go in first and the three keys are
// erased afterwards, so a change to body_regexp, code or extract has no effect here.
Map jsonElement(Map changes = {}) {
  Map e = httpElement(std::move(changes));
  e.erase("body_regexp");
  e.erase("code");
  e.erase("extract");
  // emplace does nothing when the key exists, so a port given in the changes survives. With
  // {"port", 0} the element keeps 0, and 443 is used only when no port was passed.
  e.emplace("port", 443);
  return e;
}

// Port is 5432 and tls is present even when false, because both write something in the default
// case: 5432 is 1538 in hexadecimal, followed by "false".
Map tcpElement(Map changes = {}) {
  Map e{{"banner_regexp", ""},      {"ca_chain", ""}, {"certificate_file", ""}, {"ciphers", ""},
        {"host", "db.example.com"}, {"key_file", ""}, {"port", 5432},           {"tls", false}};
  for (auto& [k, v] : changes)
    e.insert_or_assign(k, v);
  return e;
}

// The expected texts are written out by hand instead of being built with checkHashText, so a
// changed order, number form or skip rule shows up as a text difference and not just as another
// number.
TEST(CheckTypeHashTest, HashOfTheHandWrittenText) {
  struct Case {
    const char* name;
    std::string block;
    Map element;
    std::string text;
  };
  // The pieces are joined without separators, in the alphabetical order of the attribute names.
  // For icmp_ping with availability 99.5, count 20 and interval 2000ms that gives "99.500000",
  // then "14" (20 in hexadecimal), then "2s". Zero is handled per attribute: http writes
  // read_limit 0 while json skips it, and json skips port 0 while tcp writes it.
  const Case cases[] = {
      {"http defaults: empty texts skipped, read_limit 0 written", "http", httpElement(),
       "^200$GET0https://example.com/1.1"},
      {"http: headers by name, untrimmed; texts trimmed; read_limit in hexadecimal", "http",
       httpElement({{"headers", Map{{"X-B", " 2"}, {"Accept", "text/plain"}}},
                    {"auth_user", " ops "},
                    {"read_limit", 255}}),
       "ops^200$Accepttext/plainX-B 2GETffhttps://example.com/1.1"},
      {"json: port in hexadecimal, read_limit 0 skipped", "json", jsonElement(),
       "GET1bbhttps://example.com/1.1"},
      {"json: port 0 skipped, read_limit written", "json",
       jsonElement({{"port", 0}, {"read_limit", 16}, {"payload", "{}"}}),
       "GET{}10https://example.com/1.1"},
      {"tcp defaults: port in hexadecimal, tls written", "tcp", tcpElement(),
       "db.example.com1538false"},
      {"tcp: texts in order and trimmed, port 0 written", "tcp",
       tcpElement({{"banner_regexp", "^SSH- "},
                   {"ciphers", "HIGH"},
                   {"key_file", " /k"},
                   {"port", 0},
                   {"tls", true}}),
       "^SSH-HIGHdb.example.com/k0true"},
      {"icmp_ping defaults", "icmp_ping",
       Map{{"availability", 100.0}, {"count", 5}, {"interval", "2s"}}, "100.00000052s"},
      {"icmp_ping: 2000ms hashes as 2s", "icmp_ping",
       Map{{"availability", 99.5}, {"count", 20}, {"interval", "2000ms"}}, "99.500000142s"},
      {"icmp_ping: an empty interval is skipped, count 0 written", "icmp_ping",
       Map{{"availability", 99.0}, {"count", 0}, {"interval", ""}}, "99.0000000"},
      {"httptrap: false written, an empty secret skipped", "httptrap",
       Map{{"async_metrics", false}, {"secret", ""}}, "false"},
      {"httptrap: the secret trimmed", "httptrap",
       Map{{"async_metrics", true}, {"secret", " s3cr3t\t"}}, "trues3cr3t"},
      {"httptrap: no async_metrics writes nothing for it", "httptrap", Map{{"secret", "s"}}, "s"},
      {"quelm: the query trimmed", "quelm", Map{{"query", " find(\"cpu\") \n"}}, "find(\"cpu\")"},
      {"quelm: an empty query", "quelm", Map{{"query", ""}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const checkType* type = checkTypeOfBlock(c.block);
    // An assertion, not an expectation: the lines below dereference the pointer, so an unknown
    // block name has to end the test here.
    ASSERT_NE(type, nullptr);
    // The text is compared before its checksum, so a failure shows which piece differs. The
    // checksum alone would only show two unrelated numbers.
    EXPECT_EQ(type->hashText(Value(c.element)), c.text);
    EXPECT_EQ(type->hash(Value(c.element)), crcOf(c.text));
    // The block's set hashes its elements the same way.
    EXPECT_EQ(type->block()->set_hash(Value(c.element)), crcOf(c.text));
  }
}

TEST(CheckTypeHashTest, WhiteSpaceAroundTextsDoesNotMatterHeaderValuesDo) {
  const auto hashCheckHTTP = [](const Value& e) { return checkTypeOfBlock("http")->hash(e); };
  const int plain = hashCheckHTTP(Value(httpElement({{"headers", Map{{"Accept", "a"}}}})));
  // Tabs and spaces around method and url must leave the hash equal to the plain element's, which
  // differs from this one in nothing else.
  EXPECT_EQ(hashCheckHTTP(Value(httpElement({{"headers", Map{{"Accept", "a"}}},
                                             {"method", " GET\t"},
                                             {"url", "https://example.com/ "}}))),
            plain);
  // The first check proves that header values reach the hash at all. Without it, the second would
  // not separate "not trimmed" from other causes of a difference. " a" and "a" must hash
  // differently, unlike the texts above.
  EXPECT_NE(hashCheckHTTP(Value(httpElement({{"headers", Map{{"Accept", "b"}}}}))), plain);
  EXPECT_NE(hashCheckHTTP(Value(httpElement({{"headers", Map{{"Accept", " a"}}}}))), plain);
}

// Exercises each writer of checkHashText on its own, so a wrong form can be told apart from a
// wrong attribute order in a block.
TEST(CheckTypeHashTest, TextForms) {
  const Map e{{"flag", true}, {"off", false},     {"ratio", 99.5}, {"neg", -26},
              {"zero", 0},    {"wait", "2000ms"}, {"bad", "soon"}, {"pad", "\t x \n"}};
  struct Case {
    const char* name;
    std::function<void(checkHashText&)> add;
    std::string text;
  };
  // Chained calls append to one text: flag and off give "truefalse". A negative integer is a sign
  // and the hexadecimal magnitude, so -26 becomes "-1a" and not a two's complement form. In the
  // zero case the result is a single "0", since the second call skips it.
  const Case cases[] = {
      {"bools", [](checkHashText& h) { h.boolean("flag").boolean("off"); }, "truefalse"},
      {"floats with six decimals", [](checkHashText& h) { h.floating("ratio"); }, "99.500000"},
      {"negative integers in hexadecimal", [](checkHashText& h) { h.integer("neg"); }, "-1a"},
      {"zero written or skipped",
       [](checkHashText& h) { h.integer("zero").integer("zero", /*skip_zero=*/true); }, "0"},
      {"durations in their printed form", [](checkHashText& h) { h.duration("wait"); }, "2s"},
      {"a duration that does not parse writes nothing", [](checkHashText& h) { h.duration("bad"); },
       ""},
      {"texts trimmed", [](checkHashText& h) { h.text("pad"); }, "x"},
      {"missing attributes write nothing",
       [](checkHashText& h) { h.text("none").integer("none").boolean("none").textMap("none"); },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new builder for each case, because the text accumulates over calls and would otherwise
    // carry over from the case before.
    checkHashText h{Value(e)};
    c.add(h);
    EXPECT_EQ(h.str(), c.text);
    EXPECT_EQ(h.sum(), crcOf(c.text));
  }
}

}  // namespace
}  // namespace nivora
