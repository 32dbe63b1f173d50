// Resource data: what operations read and write.
#include "sdk/resource_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/sethash.h"
#include "tests/sdk/fake_provider.h"

namespace sdk {
namespace {

// Checks sdk::Data against the schema of the fake thing, which is built once and kept in a static
// so that the returned reference stays valid. forCreate works from a configuration alone,
// forUpdate from a configuration over stored state, and forStored from state alone; the tests
// compare what get, getIfSet and configHas answer in these modes. Writes go through set and are
// read back with get, both after success and after refusal. The tests of undeclared names swap the
// global log sink and put the old one back before they assert.
const Schema& thingSchema() {
  static const std::shared_ptr<Resource> r = testing::thingResource();
  return r->schema;
}

TEST(DataGetTest, CreateReadsRawConfigDefaultsAndUnsetComputed) {
  Data d = Data::forCreate(thingSchema(), {{"name", "web"},
                                           {"notes", "  spaced \n"},
                                           {"rule", Value::List{Value::Map{{"value", "x"}}}},
                                           {"member", Value::List{Value::Map{{"id", "m1"}}}}});
  EXPECT_EQ(d.get("notes"), Value("  spaced \n"));  // no state function on reads
  EXPECT_EQ(d.get("port"), Value(443));             // "443" converted at declaration
  EXPECT_EQ(d.get("kind"), Value(""));              // optional+computed: unset on create
  EXPECT_EQ(d.get("created"), Value(0));
  // Block elements hold every declared attribute, defaults included.
  EXPECT_EQ(d.get("rule"),
            Value(Value::List{Value::Map{{"value", "x"}, {"function", ""}, {"a", ""}, {"b", ""}}}));
  // The configuration gives a list, but the attribute is declared as a set and reads as one.
  // weight comes from its default of 1.
  Value members = d.get("member");
  ASSERT_TRUE(members.isSet());
  EXPECT_EQ(members.items(),
            (Value::List{Value::Map{{"id", "m1"}, {"weight", 1}, {"query", ""}, {"key", ""}}}));
  EXPECT_EQ(d.id(), "");
}

TEST(DataGetTest, UpdateReadsStoredValueForOmittedOptionalComputed) {
  State stored{
      "/thing/1",
      {{"kind", "plain"}, {"rule", Value::List{Value::Map{{"value", "x"}, {"function", "avg"}}}}}};
  // The configured rule leaves function out. As that attribute is optional and computed, its value
  // comes from the stored rule at the same index.
  Data d = Data::forUpdate(
      thingSchema(), {{"name", "web"}, {"rule", Value::List{Value::Map{{"value", "x"}}}}}, stored);
  EXPECT_EQ(d.get("kind"), Value("plain"));
  // Inside a list element, matched by index.
  EXPECT_EQ(d.get("rule").asList().at(0).at("function"), Value("avg"));
  EXPECT_EQ(d.id(), "/thing/1");

  // Without a configuration only the state answers. name is missing there and reads as the empty
  // text of its kind, not as null.
  Data refresh = Data::forStored(thingSchema(), stored);
  EXPECT_EQ(refresh.get("kind"), Value("plain"));
  EXPECT_EQ(refresh.get("name"), Value(""));
}

TEST(DataGetTest, GetIfSetTreatsZeroValuesAsUnset) {
  // port and enabled have the defaults 443 and true, so an unset answer also shows that a
  // configured zero is not replaced by the default.
  Data d = Data::forCreate(
      thingSchema(),
      {{"name", ""}, {"port", 0}, {"enabled", false}, {"ratio", 0.5}, {"tags", Value::List{}}});
  EXPECT_FALSE(d.getIfSet("name"));
  EXPECT_FALSE(d.getIfSet("port"));
  EXPECT_FALSE(d.getIfSet("enabled"));
  EXPECT_FALSE(d.getIfSet("tags"));
  EXPECT_EQ(d.getIfSet("ratio"), Value(0.5));
}

TEST(DataGetTest, UndeclaredNameIsLoggedAsProviderBug) {
  std::vector<std::string> lines;
  // The sink holds a reference to lines, a local of this test, so it must not stay installed after
  // the test returns.
  auto previous = base::setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  Data d = Data::forCreate(thingSchema(), {});
  // An undeclared name gives a null value, whereas a declared but unset one gives the zero of its
  // kind.
  EXPECT_TRUE(d.get("no_such").isNull());
  // Restored before the first ASSERT, which would leave the test early and skip this step.
  base::setLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(lines[0].rfind("[ERROR] PROVIDER BUG:", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("\"no_such\""), std::string::npos);
}

TEST(DataConfigHasTest, OnlyWhatTheConfigurationGivesCounts) {
  const Value::Map config = {
      {"name", ""},        // an empty text is given
      {"port", 0},         // so is zero, over a default
      {"notes", Value()},  // null is not
      {"ratio", Value::unknown()},
      {"rule", Value::List{Value::Map{{"value", "x"}}}},
      {"member", Value::List{Value::Map{{"id", "m1"}}}},
      {"headers", Value::Map{{"h", "v"}}},
  };
  // kind and tags exist in the state only. The update built from it must therefore give the same
  // answers as the create.
  const State stored{"/thing/1", {{"kind", "plain"}, {"tags", Value::List{"a:b"}}}};
  struct Case {
    // Attribute name, then list indexes or map keys, joined by dots. An index that is out of range
    // or not a number answers false, as rule.1.value and rule.x.value show.
    std::string key;
    bool want;
  } cases[] = {
      {"name", true},          {"port", true},
      {"notes", false},        {"ratio", true},
      {"enabled", false},  // a default
      {"kind", false},     // stored only
      {"tags", false},         {"rule", true},
      {"rule.0.value", true},  {"rule.0.function", false},
      {"rule.1.value", false}, {"rule.x.value", false},
      {"member.0.id", true},   {"member.0.weight", false},  // a default inside a block
      {"headers.h", true},     {"headers.z", false},
      {"ratio.0", false},  // through an unknown value
      {"name.0", false},
  };
  Data create = Data::forCreate(thingSchema(), config);
  Data update = Data::forUpdate(thingSchema(), config, stored);
  for (const Case& c : cases) {
    EXPECT_EQ(create.configHas(c.key), c.want) << c.key;
    EXPECT_EQ(update.configHas(c.key), c.want) << "update: " << c.key;
  }
  // Even a value present in the state does not count when there is no configuration.
  Data refresh = Data::forStored(thingSchema(), stored);
  EXPECT_FALSE(refresh.configHas("kind"));
}

TEST(DataConfigHasTest, UndeclaredNameIsLoggedAsProviderBug) {
  std::vector<std::string> lines;
  auto previous = base::setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  Data d = Data::forCreate(thingSchema(), {{"name", "web"}});
  // The path has two steps, but the log line must quote the attribute name alone, without the
  // index.
  EXPECT_FALSE(d.configHas("no_such.0"));
  base::setLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[ERROR] PROVIDER BUG:", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("\"no_such\""), std::string::npos);
}

TEST(DataSetTest, RefusedWritesLeaveTheOldValue) {
  struct Case {
    const char* attribute;
    Value value;
    const char* error;
  };
  // set does not convert text to other kinds: "true" is refused for a bool. A fault inside a list
  // or block is reported with its full path. The message for secret leaves out the offending 5,
  // since that attribute is sensitive, while the one for tags shows its 7.
  const Case cases[] = {
      {"no_such", Value(1), "attribute \"no_such\" is not declared"},
      {"enabled", Value("true"), "attribute \"enabled\": expected bool, got string \"true\""},
      {"rule", Value(Value::Map{}), "attribute \"rule\": expected list, got map"},
      {"tags", Value(Value::List{Value("a:b"), Value(7)}),
       "attribute \"tags[1]\": expected string, got int 7"},
      {"rule", Value(Value::List{Value("x")}),
       "attribute \"rule[0]\": expected a block, got string \"x\""},
      {"member", Value(Value::List{Value::Map{{"id", "m"}, {"weight", "2"}}}),
       "attribute \"member[0].weight\": expected int, got string \"2\""},
      {"secret", Value(5), "attribute \"secret\": expected string, got int"},
  };
  // The same for a value given to copy and one given to move.
  for (const bool moved : {false, true}) {
    for (const Case& c : cases) {
      Data d = Data::forCreate(thingSchema(), {});
      // Reading an undeclared name would log a provider bug, and there is no old value to compare.
      const bool declared = thingSchema().contains(c.attribute);
      Value before = declared ? d.get(c.attribute) : Value();
      // A fresh copy for each round, because the moving call may empty it and the table is used
      // twice.
      Value given = c.value;
      auto status = moved ? d.set(c.attribute, std::move(given)) : d.set(c.attribute, given);
      ASSERT_FALSE(status) << c.attribute;
      EXPECT_EQ(status.error().text, c.error);
      if (declared) {
        // Holds for lists as well: the valid first tag of the refused list is not kept.
        EXPECT_EQ(d.get(c.attribute), before);
      }
    }
  }
}

TEST(DataSetTest, AcceptedWritesTakeTheDeclaredKind) {
  Data d = Data::forCreate(thingSchema(), {{"name", "web"}, {"port", 8080}});
  ASSERT_TRUE(d.set("name", Value()));
  EXPECT_EQ(d.get("name"), Value(""));  // null stores the zero value
  // An integer is widened for a float attribute, so 3 reads back as 3.0.
  ASSERT_TRUE(d.set("ratio", Value(int16_t{3})));
  EXPECT_EQ(d.get("ratio"), Value(3.0));
  ASSERT_TRUE(d.set("port", Value(uint32_t{9000})));
  EXPECT_EQ(d.get("port"), Value(9000));
  // A value of the declared kind given to copy is kept as it is.
  const Value api("api");
  ASSERT_TRUE(d.set("name", api));
  EXPECT_EQ(d.get("name"), api);
  // A list for a set is keyed with the attribute's own hash; undeclared keys
  // of an element are dropped, missing ones are zero.
  ASSERT_TRUE(d.set("member", Value(Value::List{Value::Map{{"id", "m1"}, {"extra", "x"}}})));
  Value members = d.get("member");
  ASSERT_TRUE(members.isSet());
  // The key is the decimal text of the hash of the id alone, as the member block's set_hash
  // defines it.
  EXPECT_EQ(members.asSet().keys(), std::vector<std::string>{std::to_string(base::hashText("m1"))});
  // weight is 0 here, not 1: the declared default fills values read from a configuration, not
  // values written with set.
  EXPECT_EQ(members.items(),
            (Value::List{Value::Map{{"id", "m1"}, {"weight", 0}, {"query", ""}, {"key", ""}}}));
}

TEST(DataIdTest, LastNonEmptyIdentifierIsTracked) {
  Data d = Data::forCreate(thingSchema(), {});
  d.setId("/thing/7");
  // Clearing the identifier empties id() but must not wipe the remembered one.
  d.setId("");
  EXPECT_EQ(d.id(), "");
  EXPECT_EQ(d.lastNonEmptyId(), "/thing/7");
}

}  // namespace
}  // namespace sdk
