// Validation of configurations, through the validate and plan entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/sethash.h"
#include "sdk/lifecycle.h"
#include "tests/sdk/fake_provider.h"

namespace sdk {
namespace {

using Strings = std::vector<std::string>;

// Adds to the required name or replaces it, so a case can give a name of its own. A case that
// needs the name missing passes an empty map instead of calling this.
Value::Map with(Value::Map extra) {
  Value::Map config{{"name", "web"}};
  for (auto& [k, v] : extra)
    config.insert_or_assign(k, v);
  return config;
}

// Blocks and sets are given as lists in a configuration, and the indexes in the expected messages
// count the elements of these lists from 0.
Value list(std::initializer_list<Value> items) {
  return Value(Value::List(items));
}

// Keeps the order of the diagnostics, so the tables below check the order of the messages as well
// as their text.
Strings summaries(const Diagnostics& diagnostics, Diagnostic::Severity severity) {
  Strings out;
  for (const Diagnostic& d : diagnostics) {
    if (d.severity == severity) out.push_back(d.summary);
  }
  return out;
}

// Errors and warnings are complete lists: an unexpected message fails the case just as a missing
// one does.
struct ValidationCase {
  const char* name;
  Value::Map config;
  Strings errors;
  Strings warnings = {};
  // The token's environment variable: unset when null.
  const char* token_env = "env-token-1";
};

// gtest calls this to name the case in a failure instead of printing its bytes.
void PrintTo(const ValidationCase& c, std::ostream* os) {
  *os << c.name;
}

// The set key of a member element follows from its id alone, so two elements with the id "m1"
// share it even if their weights differ. This must stand before kCases, which uses it while being
// initialized.
const std::string kM1Key = std::to_string(base::hashText("m1"));

// Messages come in order of attribute name: "creatd" before "prot", although the configuration
// gives them the other way round. Only "prot" gets a suggestion, because the name close to
// "creatd" is a computed attribute that could not be set anyway. Values that were filled in are
// treated differently from configured ones: port 443 draws a warning when it is written out, but
// none when it is the default, and the default of "beta" does not conflict with a configured
// "alpha". One failure does not hide others, so a bad weight in element 0 still leaves the missing
// id in element 1 to be reported.
const ValidationCase kCases[] = {
    {"minimal", with({}), {}},
    {"exact conversions to declared kinds",
     with({{"port", "8080"}, {"enabled", "true"}, {"ratio", "1.5"}, {"alpha", 5}}),
     {}},
    {"unknown top-level name", with({{"bogus", 1}}), {"Unsupported attribute \"bogus\""}},
    {"unknown name inside a block",
     with({{"rule", list({Value::Map{{"value", "x"}, {"bogus", 1}}})}}),
     {"Unsupported attribute \"rule[0].bogus\""}},
    {"a near miss of a name, not of a computed one",
     with({{"prot", 1}, {"creatd", 1}}),
     {"Unsupported attribute \"creatd\"", "Unsupported attribute \"prot\"; did you mean `port`?"}},
    {"every failure inside a block, a failed value not also missing",
     with({{"rule", list({Value::Map{{"value", "x"}, {"bogus", 1}, {"vaule", "y"}},
                          Value::Map{{"value", list({"x"})}}})}}),
     {"Unsupported attribute \"rule[0].bogus\"",
      "Unsupported attribute \"rule[0].vaule\"; did you mean `value`?",
      "Invalid value for \"rule[1].value\": expected string, got list"}},
    {"the rest of a block with a failed part is still checked",
     with({{"member",
            list({Value::Map{{"id", "m1"}, {"weight", "x"}}, Value::Map{{"weight", 2}}})}}),
     {"Invalid value for \"member[0].weight\": expected int, got string \"x\"",
      "The attribute \"member[1].id\" is required, but no value was given"}},
    {"text that is no int",
     with({{"port", "80x"}}),
     {"Invalid value for \"port\": expected int, got string \"80x\""}},
    {"text that is no bool",
     with({{"enabled", "yes"}}),
     {"Invalid value for \"enabled\": expected bool, got string \"yes\""}},
    {"list for a text",
     with({{"name", list({"a"})}}),
     {"Invalid value for \"name\": expected string, got list"}},
    {"missing required", {}, {"The attribute \"name\" is required, but no value was given"}},
    {"missing required inside a set element",
     with({{"member", list({Value::Map{{"weight", 2}}})}}),
     {"The attribute \"member[0].id\" is required, but no value was given"}},
    {"required met by the environment only", with({}), {}, {}, "from-env"},
    {"required without config or environment",
     with({}),
     {"The attribute \"token\" is required, but no value was given"},
     {},
     nullptr},
    {"environment variable set to empty counts as unset",
     with({}),
     {"The attribute \"token\" is required, but no value was given"},
     {},
     ""},
    {"required given as empty text is present", with({{"token", ""}}), {}, {}, nullptr},
    {"computed attribute in config",
     with({{"created", 5}}),
     {"The attribute \"created\" is computed and cannot be set in the configuration"}},
    {"too many list elements",
     with({{"rule", list({Value::Map{{"value", "1"}}, Value::Map{{"value", "2"}},
                          Value::Map{{"value", "3"}}})}}),
     {"The attribute \"rule\" allows at most 2 element(s), but 3 were given"}},
    {"explicitly empty set below its minimum",
     with({{"member", list({})}}),
     {"The attribute \"member\" needs at least 1 element(s), but 0 were given"}},
    {"conflict inside one element, empty values count",
     with({{"rule", list({Value::Map{{"value", "x"}, {"a", ""}, {"b", ""}}})}}),
     {"The attributes \"rule[0].a\" and \"rule[0].b\" conflict: only one of them may be set"}},
    {"conflicting names in different elements are fine",
     with({{"rule", list({Value::Map{{"value", "x"}, {"a", "1"}},
                          Value::Map{{"value", "y"}, {"b", "2"}}})}}),
     {}},
    {"top-level conflict",
     with({{"alpha", "a"}, {"beta", "b"}}),
     {"The attributes \"alpha\" and \"beta\" conflict: only one of them may be set"}},
    {"a default does not count for a conflict", with({{"alpha", "a"}}), {}},
    {"validator error reported unchanged", with({{"name", "bad"}}), {"invalid name \"bad\""}},
    {"validator warning does not stop",
     with({{"name", "old"}}),
     {},
     {"name \"old\" is deprecated"}},
    {"set of texts validated per element",
     with({{"tags", list({"a:b", "nocolon"})}}),
     {"tag \"nocolon\" lacks a ':'"}},
    {"map validated whole",
     with({{"headers", Value::Map{{"a", "1"}, {"b", "2"}, {"c", "3"}}}}),
     {"at most 2 headers"}},
    {"a block's validator sees its elements together",
     with({{"rule", list({Value::Map{{"value", "x"}}, Value::Map{{"value", "x"}}})}}),
     {},
     {"rule: two rules of one value"}},
    {"defaults are not validated", with({}), {}},
    {"configured value equal to the default is", with({{"port", 443}}), {"port 443 is reserved"}},
    {"sensitive value hidden in a validator message",
     with({{"secret", "hunter2"}}),
     {"secret (sensitive value) is too short"}},
    {"sensitive value inside a block hidden in another attribute's message",
     with({{"name", "bad"}, {"member", list({Value::Map{{"id", "m1"}, {"key", "bad"}}})}}),
     {"invalid name (sensitive value)"}},
    {"duplicate set key with different contents",
     with({{"member", list({Value::Map{{"id", "m1"}, {"weight", 1}},
                            Value::Map{{"id", "m1"}, {"weight", 2}}})}}),
     {},
     {"The elements 0 and 1 of \"member\" have the same set key " + kM1Key +
      " but different contents; only element 0 is kept"}},
    {"unknown values are not checked", with({{"name", Value::unknown()}}), {}},
};

// The instance is never configured, so these cases also show that validating and planning a create
// work without it.
class ValidationTest : public ::testing::TestWithParam<ValidationCase> {
 protected:
  void SetUp() override {
    base::setLogSink([](std::string_view) {});
    // Null and empty text are separate cases: null removes the variable, while "" leaves it set
    // but empty. Both must end in the same error about the missing token.
    if (GetParam().token_env) {
      setenv("FAKE_THING_TOKEN", GetParam().token_env, 1);
    } else {
      unsetenv("FAKE_THING_TOKEN");
    }
  }
  void TearDown() override {
    // The environment is shared by all tests of the process, so the token must not stay behind for
    // the next one.
    unsetenv("FAKE_THING_TOKEN");
    base::setLogSink(nullptr);
  }
  ProviderInstance instance{testing::fakeProvider(std::make_shared<testing::FakeService>())};
};

// Validation is checked against the table, and the plan is then checked against validation, so the
// two entry points cannot drift apart.
TEST_P(ValidationTest, ValidateAndPlanReportTheSame) {
  const ValidationCase& c = GetParam();
  Diagnostics validated = instance.validateResourceConfig("fake_thing", c.config);
  EXPECT_EQ(summaries(validated, Diagnostic::Severity::kError), c.errors);
  EXPECT_EQ(summaries(validated, Diagnostic::Severity::kWarning), c.warnings);

  // Without a prior state this plans a create from the same configuration.
  PlanResult plan = instance.planResourceChange("fake_thing", std::nullopt, c.config);
  // Compares complete diagnostics, so severities and attribute paths must agree too, not only the
  // summaries.
  EXPECT_EQ(plan.diagnostics, validated);
  // Warnings alone still give a planned state, but a single error withholds it.
  EXPECT_EQ(plan.planned_state.has_value(), c.errors.empty());
}

// The case names hold spaces, quotes and commas, which gtest does not accept in a test name, so
// caseName supplies the name.
INSTANTIATE_TEST_SUITE_P(Cases, ValidationTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return testing::caseName(info.param.name); });

TEST(ValidationPathTest, DiagnosticsCarryTheAttributePath) {
  // Without a token there would be a third diagnostic for the missing required attribute, and the
  // count below would be wrong.
  setenv("FAKE_THING_TOKEN", "t", 1);
  ProviderInstance instance(testing::fakeProvider(std::make_shared<testing::FakeService>()));
  // Two faults at different depths: the second tag has no colon, and the only member element has
  // no id.
  Diagnostics d = instance.validateResourceConfig(
      "fake_thing", with({{"tags", list({"a:b", "x"})}, {"member", list({Value::Map{}})}}));
  // Unset before the first assertion, because a failing ASSERT would leave the test without
  // reaching a later cleanup.
  unsetenv("FAKE_THING_TOKEN");
  // An ASSERT, since the next lines index both entries.
  ASSERT_EQ(d.size(), 2u);
  // The member's path comes first although the configuration lists the tags first. A missing value
  // is reported at the path where it should have been, down to the attribute inside the element.
  EXPECT_EQ(pathText(d[0].attribute), "member[0].id");
  // For a set of plain texts the path ends at the element's index, here 1 for "x".
  EXPECT_EQ(pathText(d[1].attribute), "tags[1]");
  // The type is looked up before the attributes are checked, so even an empty configuration gets
  // this message first.
  EXPECT_EQ(instance.validateResourceConfig("fake_nothing", {}).at(0).summary,
            "Unknown resource type \"fake_nothing\"");
}

}  // namespace
}  // namespace sdk
