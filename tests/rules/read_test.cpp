// Reading a fetched rule set back into the if list: the criteria vocabulary,
// the then and over elements, and the forms kept from the current list so
// that a plan after apply settles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "nivora/rule_set_rules.h"
#include "sdk/protocol_json.h"
#include "tests/rules/rules_fixture.h"

namespace nivora {
namespace {

using rulestest::createData;
using rulestest::Json;
using rulestest::ruleSetConfig;
using rulestest::ruleSetRecord;

constexpr char kA[] = "/contact_group/1";
constexpr char kB[] = "/contact_group/2";

Json rule(const char* criteria, Json value, int severity = 0, int wait = 0) {
  return {{"criteria", criteria}, {"severity", severity}, {"value", value}, {"wait", wait}};
}

Json noGroups() {
  return {{"1", Json::array()},
          {"2", Json::array()},
          {"3", Json::array()},
          {"4", Json::array()},
          {"5", Json::array()}};
}

// The if list read from a record of these rules and groups, with current as
// the if list the resource data holds (none: an import).
base::Result<Json> readBack(const Json& rules, const Json& groups,
                            const Json& current = Json::array()) {
  apiclient::RuleSet rs = ruleSetRecord({{"_cid", "/rule_set/1"},
                                         {"check", "/check/7"},
                                         {"contact_groups", groups},
                                         {"rules", rules}});
  sdk::Value::List cur;
  if (!current.empty()) cur = createData(ruleSetConfig(current)).get(ruleSetIfAttr).asList();
  base::Result<sdk::Value::List> ifs = ruleSetRulesToState(rs, cur);
  if (!ifs) return base::fail(ifs.error());
  return sdk::encodeValue(sdk::Value(*ifs));
}

Json valueOnly(Json value) {
  return {{"value", {std::move(value)}}};
}

TEST(RuleSetReadTest, EveryCriterion) {
  Json windowed = rule("max value", "90");
  windowed["windowing_duration"] = 300;
  windowed["windowing_function"] = "stddev";
  const Json rules = {rule("on absence", 70.5),     rule("on change", nullptr),
                      rule("contains", "err"),      rule("match", "OK"),
                      rule("does not match", "OK"), rule("does not contain", "up"),
                      rule("min value", "1.5"),     windowed,
                      rule("on absence", "300"),    rule("min value", 90),
                      rule("max value", 2.5)};
  base::Result<Json> ifs = readBack(rules, noGroups());
  ASSERT_TRUE(ifs) << ifs.error().text;
  // Rules without severity, wait or groups have no then; rules without a
  // window no over.
  EXPECT_EQ(
      *ifs,
      Json({
          valueOnly({{"absent", "70s"}}),
          valueOnly({{"changed", true}}),
          valueOnly({{"contains", "err"}}),
          valueOnly({{"match", "OK"}}),
          valueOnly({{"not_match", "OK"}}),
          valueOnly({{"not_contain", "up"}}),
          valueOnly({{"min_value", "1.5"}}),
          valueOnly({{"max_value", "90"}, {"over", {{{"last", "300s"}, {"using", "stddev"}}}}}),
          valueOnly({{"absent", "300s"}}),
          valueOnly({{"min_value", "90"}}),
          valueOnly({{"max_value", "2.5"}}),
      }));
}

TEST(RuleSetReadTest, ValuesWithoutAForm) {
  struct Case {
    Json rule;
    const char* error;
  };
  const Case cases[] = {
      {rule("on fire", "90"), R"(PROVIDER BUG: Unsupported criteria "on fire")"},
      {rule("Max Value", "90"), R"(PROVIDER BUG: Unsupported criteria "Max Value")"},
      {rule("on absence", "soon"),
       R"(rule 0 for check ID /check/7 has an "on absence" value that is not a number of )"
       R"(seconds: "soon")"},
      {rule("on absence", nullptr),
       R"(rule 0 for check ID /check/7 has an "on absence" value that is not a number of )"
       R"(seconds: null)"},
      {rule("on absence", 1e300),
       R"(rule 0 for check ID /check/7 has an "on absence" value that is not a number of )"
       R"(seconds: 1e+300)"},
      {rule("min value", nullptr),
       R"(rule 0 for check ID /check/7 has a "min value" value that is neither a text nor a )"
       R"(number: null)"},
      {rule("contains", {{"text", "err"}}),
       R"(rule 0 for check ID /check/7 has a "contains" value that is neither a text nor a )"
       R"(number: {"text":"err"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule.dump());
    base::Result<Json> ifs = readBack(Json::array({c.rule}), noGroups());
    ASSERT_FALSE(ifs);
    EXPECT_EQ(ifs.error().text, c.error);
  }
}

TEST(RuleSetReadTest, ThenElements) {
  const Json max90 = {{"max_value", "90"}};
  Json groups = noGroups();
  groups["2"] = {kB, kA};
  struct Case {
    const char* name;
    Json rules;
    Json current;  // the if list held before the read
    Json want;     // the then elements read back, null for none
  };
  const Case cases[] = {
      {"wait in seconds, groups sorted",
       {rule("max value", "90", 2, 1)},
       Json::array(),
       {{{"after", "60s"}, {"severity", 2}, {"notify", {kA, kB}}}}},
      {"a current list equal as a set is kept as written",
       {rule("max value", "90", 2, 1)},
       {{{"then", {{{"after", "90s"}, {"severity", 2}, {"notify", {kB, kA, kB}}}}},
         {"value", {max90}}}},
       {{{"after", "60s"}, {"severity", 2}, {"notify", {kB, kA, kB}}}}},
      {"a current list that differs gives the service's, sorted",
       {rule("max value", "90", 2)},
       {{{"then", {{{"severity", 2}, {"notify", {kB}}}}}, {"value", {max90}}}},
       {{{"severity", 2}, {"notify", {kA, kB}}}}},
      {"a severity without groups notifies none",
       {rule("max value", "90", 1)},
       Json::array(),
       {{{"severity", 1}, {"notify", Json::array()}}}},
      {"severity 0 stays when the current rule has a then",
       {rule("max value", "90", 0)},
       {{{"then", {{{"severity", 0}}}}, {"value", {max90}}}},
       {{{"severity", 0}}}},
      {"a wait alone gives a then",
       {rule("max value", "90", 0, 3)},
       Json::array(),
       {{{"after", "180s"}, {"severity", 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Json> ifs = readBack(c.rules, groups, c.current);
    ASSERT_TRUE(ifs) << ifs.error().text;
    ASSERT_EQ(ifs->size(), 1u);
    EXPECT_EQ((*ifs)[0].value("then", Json()), c.want) << ifs->dump();
  }
}

// The service keeps one list per severity: two rules of severity 1 naming A
// and B both notify A and B. With the current lists at hand each rule keeps
// its own; without them (an import) both show both, sorted.
TEST(RuleSetReadTest, RulesOfOneSeverityShareTheirGroups) {
  Json groups = noGroups();
  groups["1"] = {kA, kB};
  const Json rules = {rule("max value", "90", 1), rule("on absence", 300, 1)};
  const Json current = {
      {{"then", {{{"notify", {kA}}}}}, {"value", {{{"max_value", "90"}}}}},
      {{"then", {{{"notify", {kB}}}}}, {"value", {{{"absent", "300s"}}}}},
  };
  auto thens = [](const Json& ifs) {
    return Json{ifs[0]["then"][0]["notify"], ifs[1]["then"][0]["notify"]};
  };
  base::Result<Json> kept = readBack(rules, groups, current);
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(thens(*kept), Json({{kA}, {kB}}));

  base::Result<Json> imported = readBack(rules, groups);
  ASSERT_TRUE(imported) << imported.error().text;
  EXPECT_EQ(thens(*imported), Json({{kA, kB}, {kA, kB}}));

  // A group added on the service shows on every rule of that severity.
  groups["1"] = {kA, kB, "/contact_group/3"};
  base::Result<Json> drifted = readBack(rules, groups, current);
  ASSERT_TRUE(drifted) << drifted.error().text;
  EXPECT_EQ(thens(*drifted), Json({{kA, kB, "/contact_group/3"}, {kA, kB, "/contact_group/3"}}));
}

// Rules read back in the service's order, whatever the current list says.
TEST(RuleSetReadTest, RulesComeInTheServicesOrder) {
  const Json current = {
      {{"value", {{{"max_value", "90"}}}}},
      {{"value", {{{"absent", "300s"}}}}},
  };
  base::Result<Json> ifs =
      readBack({rule("on absence", 300), rule("max value", "90")}, noGroups(), current);
  ASSERT_TRUE(ifs) << ifs.error().text;
  EXPECT_EQ(*ifs, Json({valueOnly({{"absent", "300s"}}), valueOnly({{"max_value", "90"}})}));
}

}  // namespace
}  // namespace nivora
