#include "host/value.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// States are taken apart from their text where it is in the compact form;
// the members, texts and identifiers found so must be those a parse finds.
TEST(ValueTest, MembersOfACompactTextAreThoseItsParseHolds) {
  const Json cases[] = {
      Json::object(),
      {{"id", "/c/1"}},
      {{"id", 7}, {"name", "web"}},
      {{"id", ""}, {"tags", {"a", "b,c", "]"}}},
      {{"a", {{"b", {{"c", Json::array({1, -2, nullptr})}}}}}, {"id", "/x"}, {"z", true}},
      {{"id", "quote\" back\\ ctl\u0001 }"}, {"next", "{[\""}},
      {{"id", "caf\u00e9"}, {"ratio", 1.5}},
      {{"a", "ends\\"}, {"b", "\\\""}, {"id", "\\\\"}},
      {{"headers", {{"k\"ey", "v"}}}, {"id", "/h"}},
  };
  for (const Json& value : cases) {
    const std::string text = compact(value);
    EXPECT_EQ(idOfText(text), idOf(value)) << text;
    auto members = compactMembers(text);
    ASSERT_TRUE(members) << text;
    // Where the check for the compact form passes, it gives the same members.
    std::vector<MemberSpan> spans;
    if (compactObjectLength(text, 0, spans) == text.size()) {
      ASSERT_EQ(spans.size(), members->size()) << text;
      for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(text.substr(spans[i].key, spans[i].key_size), (*members)[i].first) << text;
        EXPECT_EQ(text.substr(spans[i].value, spans[i].value_size), (*members)[i].second) << text;
      }
    }
    ASSERT_EQ(members->size(), value.size()) << text;
    auto expected = value.items().begin();
    for (const auto& [key, member] : *members) {
      EXPECT_EQ(key, expected.key()) << text;
      EXPECT_EQ(member, compact(expected.value())) << text;
      if (expected.value().is_string()) {
        EXPECT_EQ(compactString(member), expected.value().get<std::string>()) << text;
      }
      ++expected;
    }
  }
  // A key with an escape is left to the parser.
  EXPECT_FALSE(compactMembers(compact({{"k\"ey", 1}})));
  EXPECT_EQ(idOfText(compact({{"i\"d", 1}, {"id", "/k"}})), "/k");
  EXPECT_EQ(compactString("1"), std::nullopt);
}

// The same value and the same kinds of number as the library's parse.
bool sameValue(const Json& a, const Json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !sameValue(*ia, *ib)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (!sameValue(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

// A declaration in the plain form is read without the library; whatever the
// plain reader takes must be what the library makes, and whatever it leaves
// (to be parsed and explained by the library) must not be half-read.
TEST(ValueTest, PlainTextsReadAsTheLibraryReadsThem) {
  const char* taken[] = {
      "{}",
      " \n\t\r[ ] ",
      R"({"b": 1, "a": -2, "c": 0, "d": -0, "e": 123456789012345678})",
      R"({"z": {"y": [true, false, null, "", "x y"]}, "a": [[], {}]})",
      R"({"resource": {"t": {"b": {"tags": ["env:bench", "${var.x}"]}, "a": {}}}})",
      "[\"\x7f\"]",
      R"({"a": "\n\t\"\\\/", "a\"b": 1})",  // escapes, in a key too
      "{\"a\": \"caf\xc3\xa9\"}",           // beyond ASCII
      R"({"a": 1.5, "b": 1e3, "c": -2.5E-3, "d": 0.1})",
      R"({"a": 1234567890123456789, "b": 18446744073709551615, "c": -9223372036854775808})",
  };
  for (const char* text : taken) {
    auto plain = parsePlainText(text);
    ASSERT_TRUE(plain.has_value()) << text;
    EXPECT_TRUE(sameValue(*plain, Json::parse(text))) << text << " read as " << plain->dump();
  }
  EXPECT_TRUE(parsePlainText("7")->is_number_unsigned());
  EXPECT_TRUE(parsePlainText("-7")->is_number_integer());

  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string left[] = {
      "",
      "   ",
      R"({"a": 1, "a": 2})",             // a key twice
      "{\"a\": \"tab\there\"}",          // a control character in a text
      "\xef\xbb\xbf{}",                  // a byte order mark
      R"({"a": "\u00e9"})",              // a \u escape, left to the library
      R"({"a": 18446744073709551616})",  // beyond 64 bits
      "{\"a\": \"\xc3\"}",               // UTF-8 cut short
      R"({"a": 01})",
      R"({"a": -})",
      R"({"a": 1,})",
      R"({"a" 1})",
      R"({"a": 1} {})",
      R"([1 2])",
      R"({"a": tru})",
      R"({"a": nul})",
      R"({"a": [1, 2)",
      R"({"a": "open)",
      "{1: 2}",
      "// c\n{}",
      deep,
  };
  for (const auto& text : left)
    EXPECT_FALSE(parsePlainText(text).has_value()) << text;
}

}  // namespace
}  // namespace host
