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

}  // namespace
}  // namespace host
