#include "base/suggest.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SuggestTest, OnlyOneClearlyCloseNameIsSuggested) {
  const std::vector<std::string> check = {"period", "timeout", "target", "tags", "http", "json"};
  const struct {
    const char* given;
    const char* expected;  // "" for no suggestion
  } cases[] = {
      {"perod", "period"},     // a letter left out
      {"peroid", "period"},    // two letters swapped
      {"Period", "period"},    // a letter in another case
      {"timeuot", "timeout"},  // swapped, in a longer name
      {"htp", "http"},        {"tag", "tags"}, {"jsno", "json"}, {"colour", ""},  // nothing close
      {"tgas", "tags"},  // a swap at the end
      {"period", ""},    // a known name needs no suggestion
      {"tgs", "tags"},   // one edit away from tags, two from target
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closestName(c.given, check).value_or(""), c.expected) << c.given;
  }
  // Two names equally close: neither is clearly meant.
  EXPECT_EQ(closestName("cat", {"bat", "hat"}), std::nullopt);
  EXPECT_EQ(didYouMean("perod", check), "; did you mean `period`?");
  EXPECT_EQ(didYouMean("colour", check), "");
}

TEST(SuggestTest, EditDistance) {
  const struct {
    const char* a;
    const char* b;
    size_t distance;
  } cases[] = {
      {"", "", 0},       {"", "abc", 3},           {"abc", "abc", 0},
      {"abc", "abd", 1}, {"abc", "acb", 1},        {"abc", "ab", 1},
      {"ab", "abc", 1},  {"kitten", "sitting", 3}, {"ca", "abc", 3},  // a swap is not edited again
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace base
