/*
 * Checks the conversions between API data, configured values and stored state: tags, text lists
 * and maps, contact group identifiers, durations and import identifiers. Most tests run a table of
 * inputs and expected results, with SCOPED_TRACE naming the case that failed. Much of what they
 * fix is the handling of odd input, which by function is dropped, logged, returned as an error or
 * turned into a message in the result. The last test takes the import function through a
 * configured provider instance, to show what becomes of the empty identifier it gives for a
 * malformed escape.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/sethash.h"
#include "nivora/interface.h"
#include "nivora/tags.h"
#include "nivora/utils.h"
#include "sdk/lifecycle.h"
#include "sdk/resource_data.h"
#include "tests/support/log_capture.h"

namespace nivora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::LogCapture;

// Later colons belong to the value, so "a:b:c" gives "a" and "b:c". Without a colon the whole text
// is the category and the value is empty, just as when the colon comes last.
TEST(TagTest, CategoryAndValueSplitAtTheFirstColon) {
  struct Case {
    std::string tag, category, value;
  };
  const Case cases[] = {
      {"env:prod", "env", "prod"}, {"env:", "env", ""},   {":prod", "", "prod"},
      {"prod", "prod", ""},        {"a:b:c", "a", "b:c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(nivoraTag{c.tag}.Category(), c.category);
    EXPECT_EQ(nivoraTag{c.tag}.Value(), c.value);
  }
}

TEST(TagTest, ApiTagsKeepOrderAndDuplicates) {
  EXPECT_THAT(apiToTags(std::vector<std::string>{"b:2", "a:1", "b:2"}),
              ElementsAre(nivoraTag{"b:2"}, nivoraTag{"a:1"}, nivoraTag{"b:2"}));
  EXPECT_THAT(apiToTags(std::optional<std::vector<std::string>>()), IsEmpty());
}

TEST(TagTest, StateSetCollapsesDuplicatesAndKeysByTheTextHash) {
  sdk::HashedSet set = tagsToState(apiToTags(std::vector<std::string>{"env:prod", "env:prod"}));
  ASSERT_EQ(set.size(), 1u);
  EXPECT_THAT(set.keys(), ElementsAre(std::to_string(base::hashText("env:prod"))));

  // The same keys as the framework gives a configured tags set.
  sdk::HashedSet configured(tagMakeConfigSchema("tags")->set_hash);
  // This set hashes with the schema's own set_hash, so the comparison breaks if that and
  // tagsToState ever key the same tag differently.
  configured.add(sdk::Value("env:prod"));
  EXPECT_EQ(configured, set);
}

TEST(TagTest, ConfigSchemaIsAnOptionalSetOfCheckedTexts) {
  sdk::AttributePtr attr = tagMakeConfigSchema("tags");
  EXPECT_EQ(attr->type, sdk::Type::kSet);
  EXPECT_EQ(attr->elem, sdk::Type::kString);
  EXPECT_TRUE(attr->optional);
  EXPECT_FALSE(attr->required || attr->computed);
  ASSERT_TRUE(attr->validate);
  // The check is given one element and its path, not the whole set.
  EXPECT_THAT(attr->validate(sdk::Value("env:prod"), "tags.0").errors, IsEmpty());
  EXPECT_THAT(attr->validate(sdk::Value("prod"), "tags.0").errors,
              ElementsAre(base::Error(R"(tag "prod" is missing a category)")));
  // Each call builds a definition of its own: descriptions are set in place.
  EXPECT_NE(tagMakeConfigSchema("tags"), attr);
}

// Only non-empty texts at the top level survive: the number, the null and the nested list are
// dropped without an error, and the "c" inside the list is not lifted out.
TEST(ListConversionTest, FlattenKeepsNonEmptyTextsInOrder) {
  EXPECT_THAT(flattenList({"a", "", 5, sdk::Value(), "b", sdk::Value::List{"c"}}),
              ElementsAre("a", "b"));

  sdk::HashedSet set;
  set.add(sdk::Value(""));
  set.add(sdk::Value("x"));
  EXPECT_THAT(flattenSet(set), ElementsAre("x"));

  EXPECT_THAT(derefStringList({"a", std::nullopt, "b"}), ElementsAre("a", "b"));
}

TEST(ListConversionTest, StringListToSetMakesOneElementPerText) {
  EXPECT_EQ(stringListToSet({"/broker/1", "/broker/2"}, "id"),
            (sdk::Value::List{sdk::Value::Map{{"id", "/broker/1"}},
                              sdk::Value::Map{{"id", "/broker/2"}}}));
}

TEST(InterfaceListTest, CollectsTextsAndTextLists) {
  LogCapture log;
  // The extra parentheses keep the macro from splitting the braced list at its commas. Unlike
  // flattenList, List() does open a nested list of texts, and an empty one adds nothing.
  EXPECT_THAT((interfaceList{{"a", sdk::Value::List{"b", "c"}, sdk::Value::List{}, "d"}}.List()),
              ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(log.lines(), IsEmpty());
}

// One element that is neither a text nor a list of texts empties the whole result, including the
// "kept" before it, and logs a single line. A list with one wrong member, such as "a" and 1,
// counts as wrong altogether.
TEST(InterfaceListTest, OtherElementsDropEverythingAndLog) {
  struct Case {
    sdk::Value bad;
    std::string line;
  };
  const Case cases[] = {
      {5, "[ERROR] PROVIDER BUG: unable to convert 5 to list"},
      {sdk::Value(), "[ERROR] PROVIDER BUG: unable to convert <nil> to list"},
      {sdk::Value::Map{{"k", "v"}},
       R"([ERROR] PROVIDER BUG: unable to convert map[string]interface {}{"k":"v"} to list)"},
      {sdk::Value::List{"a", 1},
       R"([ERROR] PROVIDER BUG: unable to convert []interface {}{"a", 1} to list)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    EXPECT_THAT((interfaceList{{"kept", c.bad, "after"}}.List()), IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre(c.line));
  }
}

// An empty map, a value that is no map and a missing key all give nullopt, so callers cannot tell
// them apart. Empty texts inside a map are kept, as for "X-A".
TEST(InterfaceMapTest, CollectMapOnlyForANonEmptyMapOfTexts) {
  const interfaceMap element{{
      {"headers", sdk::Value::Map{{"Accept", "text/plain"}, {"X-A", ""}}},
      {"dimmensions", sdk::Value::Map{}},
      {"url", "https://example.com"},
  }};
  EXPECT_EQ(element.CollectMap("headers"),
            (std::map<std::string, std::string>{{"Accept", "text/plain"}, {"X-A", ""}}));
  EXPECT_EQ(element.CollectMap("dimmensions"), std::nullopt);
  EXPECT_EQ(element.CollectMap("url"), std::nullopt);
  EXPECT_EQ(element.CollectMap("missing"), std::nullopt);
}

TEST(FailoverGroupTest, IdentifierAndCIDConvert) {
  // Zero stands for no group and becomes the empty text; the way back is not symmetric, as an
  // empty CID is an error.
  EXPECT_EQ(failoverGroupIDToCID(0), "");
  EXPECT_EQ(failoverGroupIDToCID(42), "/contact_group/42");

  struct Case {
    std::string cid;
    base::Result<int64_t> want;
  };
  // Twenty digits fit the form of a CID but not int64_t, so this case reaches the number
  // conversion and gets its range message instead of the one for a CID of the wrong form.
  const std::string huge = "99999999999999999999";
  const Case cases[] = {
      {"/contact_group/42", 42},
      {"/contact_group/9223372036854775807", INT64_MAX},
      {"/contact_group/42/",
       base::fail(R"(Did not find a valid contact_group ID in the CID "/contact_group/42/")")},
      {"/contact_group/4a",
       base::fail(R"(Did not find a valid contact_group ID in the CID "/contact_group/4a")")},
      {"", base::fail(R"(Did not find a valid contact_group ID in the CID "")")},
      {"/contact_group/" + huge,
       base::fail("invalid contact_group ID: unable to find an ID in \"/contact_group/" + huge +
                  "\": strconv.Atoi: parsing \"" + huge + "\": value out of range")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cid);
    EXPECT_EQ(failoverGroupCIDToID(c.cid), c.want);
  }
}

TEST(IndirectTest, AbsentTextBecomesNoValue) {
  EXPECT_EQ(indirect(std::optional<std::string>("note")), sdk::Value("note"));
  EXPECT_TRUE(indirect(std::optional<std::string>()).isNull());
  EXPECT_EQ(indirect(std::string("plain")), sdk::Value("plain"));
  EXPECT_EQ(indirect(sdk::Value(7)), sdk::Value(7));
}

TEST(StateFunctionTest, SuppressWhitespaceTrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in, want;
  };
  // Trimming goes by decoded characters at both ends and leaves inner spaces alone. The bytes c0
  // a0 would decode to a space if overlong forms were accepted; as invalid UTF-8 they must end the
  // trim and stay.
  const Case cases[] = {
      {" \t select 1;\r\n", "select 1;"},
      {"a  b", "a  b"},
      {"\u00a0\u2003x\u3000\u0085", "x"},  // no-break, em and ideographic spaces, next line
      {"\u200bx", "\u200bx"},              // a zero-width space is not white space
      {"\xff \xc0\xa0", "\xff \xc0\xa0"},  // invalid and overlong bytes stay
      {" \n ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(suppressWhitespace(sdk::Value(c.in)), c.want);
  }
}

TEST(StateFunctionTest, NormalizeDurationsToWholeSeconds) {
  struct Case {
    sdk::Value in;
    std::string want;
  };
  // Fractions are cut toward zero, so "-1.5s" gives "-1s" and not "-2s". Input that cannot be
  // converted comes back as a message in place of the duration, with another wording when the
  // value is not a text at all.
  const Case cases[] = {
      {"1m30s", "90s"},
      {"1.9s", "1s"},
      {"100ms", "0s"},
      {"-1.5s", "-1s"},
      {"300s", "300s"},
      {"bogus", R"(<unable to normalize time duration bogus: time: invalid duration bogus>)"},
      {"", R"(<unable to normalize time duration : time: invalid duration >)"},
      {60, "<unable to normalize duration on 60>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(normalizeTimeDurationStringToSeconds(c.in), c.want);
  }
}

TEST(DiffSuppressTest, EquivalentDurationsOnly) {
  const sdk::Data data = sdk::Data::forStored(sdk::Schema{}, sdk::State{});
  struct Case {
    std::string old_text, new_text;
    bool same;
  };
  // Durations are compared by length, so "60s" equals "1m". A text that does not parse suppresses
  // nothing, even when both sides are the same, as with "x".
  const Case cases[] = {
      {"60s", "1m", true}, {"1h", "3600s", true}, {"1m", "61s", false},
      {"", "60s", false},  {"60s", "", false},    {"x", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_text + " -> " + c.new_text);
    EXPECT_EQ(suppressEquivalentTimeDurations("after", c.old_text, c.new_text, data), c.same);
  }
}

TEST(ImportTest, IdentifierIsPercentDecoded) {
  struct Case {
    std::string given, want;
  };
  // "%2F" decodes to a slash and "%60" to a backquote. Bad hex digits or an escape cut short still
  // count as a successful import here, but with an empty identifier.
  const Case cases[] = {
      {"%2Frule_set%2F12%60x", "/rule_set/12`x"},
      {"/rule_set/12", "/rule_set/12"},
      {"/rule_set/%zz", ""},
      {"/rule_set/12%2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    sdk::Data data = sdk::Data::forStored(sdk::Schema{}, sdk::State{c.given, {}});
    base::Result<std::vector<sdk::Data>> imported =
        importStatePassthroughUnescape(data, sdk::Context{});
    ASSERT_TRUE(imported.has_value());
    ASSERT_EQ(imported->size(), 1u);
    EXPECT_EQ(imported->front().id(), c.want);
  }
}

}  // namespace
}  // namespace nivora

namespace nivora {
namespace {

// Through the framework: a malformed escape must fail the import, not record
// an object without identifier.
TEST(ImportTest, FrameworkRefusesTheEmptyIdentifier) {
  auto resource = std::make_shared<sdk::Resource>();
  resource->read = [](sdk::Data&, const sdk::Context&) -> base::Status { return {}; };
  // Both callbacks succeed for any identifier, so neither can be the reason the second import
  // below fails.
  resource->exists = [](sdk::Data&, const sdk::Context&) -> base::Result<bool> { return true; };
  resource->importer = sdk::Importer{importStatePassthroughUnescape};
  auto provider = std::make_shared<sdk::Provider>();
  provider->resources = {{"nivora_rule_set", resource}};
  provider->configure = [](sdk::Data&) -> base::Result<sdk::Context> { return sdk::Context{}; };

  sdk::ProviderInstance instance(provider);
  ASSERT_FALSE(sdk::hasErrors(instance.configure({})));

  sdk::ImportResult good = instance.importResourceState("nivora_rule_set", "%2Frule_set%2F7");
  EXPECT_FALSE(sdk::hasErrors(good.diagnostics));
  ASSERT_EQ(good.imported.size(), 1u);
  EXPECT_EQ(good.imported[0].state.id, "/rule_set/7");

  // The importer itself reports no error for this text; the instance turns the empty identifier
  // into an error diagnostic and returns no object.
  sdk::ImportResult bad = instance.importResourceState("nivora_rule_set", "/rule_set/%zz");
  EXPECT_TRUE(sdk::hasErrors(bad.diagnostics));
  EXPECT_THAT(bad.imported, IsEmpty());
}

}  // namespace
}  // namespace nivora
