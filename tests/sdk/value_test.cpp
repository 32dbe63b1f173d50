/*
 * Checks how a HashedSet derives keys from its elements and how base::format prints a Value. The
 * set tests add elements and read back the size, keys and list, with a supplied hash or the
 * default one. The format test runs a table of verb, value and expected text through one loop, and
 * a set wrapped in a Value is among its rows.
 */
#include "sdk/value.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/sethash.h"
#include "sdk/hashed_set.h"

namespace sdk {
namespace {

TEST(HashedSetTest, ListsInByteOrderOfKeysAndKeepsFirstElement) {
  // Keys 10, 9 and 10 again: "10" lists before "9", and the second element
  // under key 10 is dropped.
  SetHash hash{"byField", [](const Value& v) { return static_cast<int>(v.at("h").asInt()); }};
  HashedSet set(hash);
  EXPECT_TRUE(set.add(Value(Value::Map{{"h", 9}, {"n", "nine"}})));
  EXPECT_TRUE(set.add(Value(Value::Map{{"h", 10}, {"n", "ten"}})));
  EXPECT_FALSE(set.add(Value(Value::Map{{"h", 10}, {"n", "other"}})));
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set.keys(), (std::vector<std::string>{"10", "9"}));
  // Index 0 belongs to key "10". Finding "ten" and not "other" shows that the refused add left the
  // stored element alone.
  EXPECT_EQ(set.list()[0].at("n").asString(), "ten");
}

TEST(HashedSetTest, DefaultHashOfTextIsTheTextHash) {
  HashedSet set;
  set.add(Value("env:prod"));
  EXPECT_EQ(set.keys(), std::vector<std::string>{std::to_string(base::hashText("env:prod"))});
}

TEST(HashedSetTest, CopiesDoNotSeeLaterAdds) {
  HashedSet a;
  a.add(Value("x"));
  HashedSet b = a;
  // The add goes to the copy, so storage shared between the two would show up as a second element
  // in a.
  b.add(Value("y"));
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.size(), 2u);
}

}  // namespace
}  // namespace sdk

namespace sdk {
namespace {

TEST(ValueFormatTest, PrintsGoLikeForms) {
  Value list(Value::List{Value("a"), Value(1), Value()});
  Value map(Value::Map{{"k", Value(1.5)}});
  HashedSet set;
  set.add(Value("x"));
  struct Case {
    const char* verb;
    Value value;
    const char* want;
  };
  const Case cases[] = {
      {"%#v", list, "[]interface {}{\"a\", 1, interface {}(nil)}"},
      {"%v", list, "[a 1 <nil>]"},
      {"%#v", map, "map[string]interface {}{\"k\":1.5}"},
      {"%T", map, "map[string]interface {}"},
      {"%#v", Value(set), "[]interface {}{\"x\"}"},
      {"%v", Value(), "<nil>"},
      {"%q", Value("x"), "\"x\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::format(c.verb, c.value), c.want) << c.verb;
  }
}

}  // namespace
}  // namespace sdk
