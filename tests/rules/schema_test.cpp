// What validation of a nivora_rule_set configuration reports, and the state
// form of after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nivora/rule_set_rules.h"
#include "sdk/validate.h"
#include "tests/rules/rules_fixture.h"

namespace nivora {
namespace {

using rulestest::configMap;
using rulestest::Json;
using rulestest::ruleSetConfig;
using rulestest::ruleSetSchema;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Writes if lists as JSON, decodes them against the rule set schema, passes them to
// sdk::validateConfig and compares the summaries of the diagnostics. rule() builds one element of
// the list and validate() wraps the list in a complete configuration, runs it and splits the
// result into errors and warnings. Expected texts are mostly spelled out in full, so a changed
// wording or attribute path fails here. The stored form of after is checked apart from validation,
// by calling normalizeRuleSetWait directly.
constexpr char kA[] = "/contact_group/1";
constexpr char kB[] = "/contact_group/2";

// Summaries in the order they were reported. Whatever is not of severity kError lands in warnings.
struct Found {
  std::vector<std::string> errors, warnings;
};

// configMap also expects decoding to succeed, so a configuration that cannot be decoded fails the
// test in addition to whatever validation says about it.
Found validate(const Json& ifs, const char* metric_type = "numeric") {
  Found out;
  for (const sdk::Diagnostic& d :
       sdk::validateConfig(*ruleSetSchema(), configMap(ruleSetConfig(ifs, metric_type)))
           .diagnostics) {
    (d.severity == sdk::Diagnostic::Severity::kError ? out.errors : out.warnings)
        .push_back(d.summary);
  }
  return out;
}

// Both blocks are written as one-element lists, hence paths such as if[0].value[0] in the
// messages. A null then leaves the block out, while an empty object gives a then block without
// attributes.
Json rule(Json then, Json value) {
  Json r = {{"value", {std::move(value)}}};
  if (!then.is_null()) r["then"] = {std::move(then)};
  return r;
}

// Raises no diagnostic by itself, so what a test sees comes from the then block beside it.
const Json kMax90 = {{"max_value", "90"}};

TEST(RuleSetSchemaTest, CriteriaConflictWithinOneValue) {
  // One conflict is reported once, not once for each side, and names contains first although the
  // rule gives max_value first.
  EXPECT_THAT(validate({rule(nullptr, {{"max_value", "90"}, {"contains", "x"}})}).errors,
              ElementsAre(R"(The attributes "if[0].value[0].contains" and )"
                          R"("if[0].value[0].max_value" conflict: only one of them may be set)"));
  // A false changed still conflicts: being configured counts, not the value.
  EXPECT_THAT(validate({rule(nullptr, {{"changed", false}, {"absent", "70s"}})}).errors,
              ElementsAre(R"(The attributes "if[0].value[0].absent" and )"
                          R"("if[0].value[0].changed" conflict: only one of them may be set)"));
  // Only min_value and max_value take a window.
  EXPECT_THAT(validate({rule(nullptr, {{"max_value", "90"}, {"over", {Json::object()}}}),
                        rule(nullptr, {{"min_value", "9"}, {"over", {Json::object()}}})})
                  .errors,
              IsEmpty());
  // An empty over block is enough to conflict with absent.
  EXPECT_THAT(validate({rule(nullptr, {{"absent", "90s"}, {"over", {Json::object()}}})}).errors,
              ElementsAre(R"(The attributes "if[0].value[0].absent" and )"
                          R"("if[0].value[0].over" conflict: only one of them may be set)"));
  // Criteria of different rules do not conflict.
  EXPECT_THAT(validate({rule(nullptr, kMax90), rule(nullptr, {{"contains", "x"}})}, "text").errors,
              IsEmpty());
}

TEST(RuleSetSchemaTest, Bounds) {
  EXPECT_THAT(validate(Json::array()).errors,
              ElementsAre(R"(The attribute "if" needs at least 1 element(s), but 0 were given)"));
  EXPECT_THAT(validate({rule({{"severity", 6}}, kMax90)}).errors,
              ElementsAre(::testing::HasSubstr("severity")));
  EXPECT_THAT(validate({rule({{"notify", {"/user/1"}}}, kMax90)}).errors,
              ElementsAre(::testing::HasSubstr("/user/1")));
  // "-1m" parses as a duration; it is the lower bound that refuses it.
  EXPECT_THAT(validate({rule({{"after", "-1m"}}, kMax90)}).errors,
              ElementsAre(R"(Invalid after specified ("-1m"): minimum value must be 0s)"));
  // absent stands in then here, not in value; one error is expected and its text is left open.
  EXPECT_THAT(validate({rule({{"absent", "60s"}}, kMax90)}).errors, ::testing::SizeIs(1));
  // "windowing_duration" is 32 bits of seconds.
  EXPECT_THAT(
      validate({rule(nullptr, {{"max_value", "9"}, {"over", {{{"last", "4294967296s"}}}}})}).errors,
      ElementsAre(R"(Invalid last specified ("4294967296s"): maximum value must be less than )"
                  R"(or equal to 1193046h28m15s)"));
  // The largest accepted value: 4294967295 s is 1193046 h (4294965600 s) plus 28 min 15 s (1695
  // s), the limit named in the message above.
  EXPECT_THAT(
      validate({rule(nullptr, {{"max_value", "9"}, {"over", {{{"last", "4294967295s"}}}}})}).errors,
      IsEmpty());
}

TEST(RuleSetSchemaTest, AfterIsKeptInWholeMinutes) {
  EXPECT_THAT(
      validate({rule({{"after", "90s"}}, kMax90)}).warnings,
      ElementsAre(R"(after "90s" waits 60s: the service counts the wait in whole minutes)"));
  EXPECT_THAT(validate({rule({{"after", "30s"}}, kMax90)}).warnings,
              ElementsAre(R"(after "30s" waits 0s: the service counts the wait in whole minutes)"));
  EXPECT_THAT(validate({rule({{"after", "2m"}}, kMax90), rule({{"after", "0s"}}, kMax90)}).warnings,
              IsEmpty());

  struct Case {
    const char* configured;
    const char* stored;
  };
  // The wait is cut down to whole minutes and written in seconds: 1h0m59s is 3659 s, thus 60
  // minutes, thus "3600s". A result of zero is stored as empty text, so "30s" and "0s" look alike.
  for (const Case& c : {Case{"90s", "60s"}, Case{"30s", ""}, Case{"0s", ""}, Case{"10m", "600s"},
                        Case{"1h0m59s", "3600s"}}) {
    EXPECT_EQ(normalizeRuleSetWait(sdk::Value(c.configured)), c.stored) << c.configured;
  }
  // A text that cannot be parsed turns into a value carrying the parse error.
  EXPECT_EQ(normalizeRuleSetWait(sdk::Value("soon")),
            "<unable to normalize time duration soon: time: invalid duration soon>");
}

TEST(RuleSetSchemaTest, RulesOfOneSeverityNamingDifferentGroupsDrawAWarning) {
  const std::string shared =
      "rules 0 and 2 of if notify at severity 1 but name different contact groups: the service "
      "keeps one list of groups per severity, so each of them notifies /contact_group/1, "
      "/contact_group/2";
  // Rule 0 gives no severity and counts as severity 1. Rule 1 lies between the two, which shows
  // that the message uses positions in the whole if list.
  EXPECT_THAT(validate({rule({{"notify", {kA}}}, kMax90), rule({{"severity", 2}}, kMax90),
                        rule({{"notify", {kB, kA}}, {"severity", 1}}, kMax90)})
                  .warnings,
              ElementsAre(shared));
  // The same groups in another order or named twice, or other severities: nothing to say.
  EXPECT_THAT(
      validate({rule({{"notify", {kA, kB}}}, kMax90), rule({{"notify", {kB, kA, kB}}}, kMax90),
                rule({{"notify", {kB}}, {"severity", 2}}, kMax90)})
          .warnings,
      IsEmpty());
  // A rule of that severity that names none notifies the others' groups too.
  EXPECT_THAT(validate({rule({{"notify", {kA}}}, kMax90), rule(Json::object(), kMax90)}).warnings,
              ElementsAre(::testing::HasSubstr("each of them notifies /contact_group/1")));
}

}  // namespace
}  // namespace nivora
