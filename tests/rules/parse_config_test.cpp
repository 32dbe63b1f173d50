// Building a rule set record from resource data: the rules of the if list in
// order, the contact groups per severity, the rule set's own attributes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "nivora/rule_set.h"
#include "tests/rules/rules_fixture.h"

namespace nivora {
namespace {

using rulestest::createData;
using rulestest::encoded;
using rulestest::Json;
using rulestest::ruleSetConfig;

// The keys for severities 1 to 5 are sent even when no rule notifies a group; severity 0 has no
// key.
constexpr char kNoGroups[] = R"({"1":[],"2":[],"3":[],"4":[],"5":[]})";
constexpr char kA[] = "/contact_group/1";
constexpr char kB[] = "/contact_group/2";

// Runs the configuration through ParseConfig on a new record and hands back only that record. An
// error is passed on as it is, so Refusals can compare its whole text.
base::Result<apiclient::RuleSet> parse(const Json& config) {
  nivoraRuleSet r = newRuleSet();
  if (base::Status s = r.ParseConfig(createData(config)); !s) return base::fail(s.error());
  return r.RuleSet;
}

TEST(RuleSetParseConfigTest, Rules) {
  struct Case {
    const char* name;
    const char* metric_type;
    Json ifs;
    std::string rules;  // the "rules" bytes sent
    // Cases that notify nobody leave this out and so also check that no group slips in.
    std::string groups = kNoGroups;
  };
  // The limit stays the text "90" in the record, unlike absent, which is sent as a number.
  const Json max90 = {{"max_value", "90"}};
  // Durations change unit on the way: after is cut to whole minutes (90 s / 60 gives 1), while
  // absent and last become seconds (1m10s is 70, 5m is 300). Severity is 1 when a then is given
  // without one, and 0 when there is no then at all. Groups keep the order in which they first
  // appear among the rules of a severity: kB, kA, kB gives group 2, then group 1. An absent that
  // does not parse is sent as 0, whereas the same text in after or last is refused.
  const Case cases[] = {
      {"after 90s waits one whole minute",
       "numeric",
       {{{"then", {{{"after", "90s"}, {"notify", {kA}}, {"severity", 2}}}}, {"value", {max90}}}},
       R"([{"criteria":"max value","severity":2,"value":"90","wait":1}])",
       R"({"1":[],"2":["/contact_group/1"],"3":[],"4":[],"5":[]})"},
      {"after 10m waits ten minutes",
       "numeric",
       {{{"then", {{{"after", "10m"}}}}, {"value", {max90}}}},
       R"([{"criteria":"max value","severity":1,"value":"90","wait":10}])"},
      {"absent 70s is sent as a number of seconds",
       "numeric",
       {{{"then", {Json::object()}}, {"value", {{{"absent", "70s"}}}}}},
       R"([{"criteria":"on absence","severity":1,"value":70,"wait":0}])"},
      {"absent 1m10s is the same number",
       "text",
       {{{"value", {{{"absent", "1m10s"}}}}}},
       R"([{"criteria":"on absence","severity":0,"value":70,"wait":0}])"},
      {"absent keeps a fraction of a second",
       "numeric",
       {{{"value", {{{"absent", "70.5s"}}}}}},
       R"([{"criteria":"on absence","severity":0,"value":70.5,"wait":0}])"},
      {"changed true is sent with a null value",
       "numeric",
       {{{"value", {{{"changed", true}}}}}},
       R"([{"criteria":"on change","severity":0,"value":null,"wait":0}])"},
      {"max value over a stddev window",
       "numeric",
       {{{"value", {{{"max_value", "90"}, {"over", {{{"last", "5m"}, {"using", "stddev"}}}}}}}}},
       R"([{"criteria":"max value","severity":0,"value":"90","wait":0,)"
       R"("windowing_duration":300,"windowing_function":"stddev"}])"},
      {"an over element left empty takes its defaults",
       "numeric",
       {{{"value", {{{"min_value", "1.5"}, {"over", {Json::object()}}}}}}},
       R"([{"criteria":"min value","severity":0,"value":"1.5","wait":0,)"
       R"("windowing_duration":300,"windowing_function":"average"}])"},
      {"text criteria in list order",
       "text",
       {{{"value", {{{"contains", "err"}}}}},
        {{"value", {{{"match", "OK"}}}}},
        {{"value", {{{"not_match", "OK"}}}}},
        {{"value", {{{"not_contain", "up"}}}}}},
       R"([{"criteria":"contains","severity":0,"value":"err","wait":0},)"
       R"({"criteria":"match","severity":0,"value":"OK","wait":0},)"
       R"({"criteria":"does not match","severity":0,"value":"OK","wait":0},)"
       R"({"criteria":"does not contain","severity":0,"value":"up","wait":0}])"},
      {"an absent text that does not parse counts as no time",
       "numeric",
       {{{"value", {{{"absent", "soon"}}}}}},
       R"([{"criteria":"on absence","severity":0,"value":0,"wait":0}])"},
      {"two rules of one severity share one list of groups",
       "numeric",
       {{{"then", {{{"notify", {kA}}}}}, {"value", {max90}}},
        {{"then", {{{"notify", {kB, kA}}}}}, {"value", {{{"absent", "300s"}}}}}},
       R"([{"criteria":"max value","severity":1,"value":"90","wait":0},)"
       R"({"criteria":"on absence","severity":1,"value":300,"wait":0}])",
       R"({"1":["/contact_group/1","/contact_group/2"],"2":[],"3":[],"4":[],"5":[]})"},
      {"a group named twice is sent once",
       "numeric",
       {{{"then", {{{"notify", {kB, kA, kB}}, {"severity", 5}}}}, {"value", {max90}}}},
       R"([{"criteria":"max value","severity":5,"value":"90","wait":0}])",
       R"({"1":[],"2":[],"3":[],"4":[],"5":["/contact_group/2","/contact_group/1"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<apiclient::RuleSet> rs = parse(ruleSetConfig(c.ifs, c.metric_type));
    // Has to come before rs is dereferenced below; it also ends the loop at the first case that is
    // refused.
    ASSERT_TRUE(rs) << rs.error().text;
    // Encoded bytes are compared, not values, so a limit sent as 90 instead of "90" fails, and so
    // does a different order of keys or rules.
    EXPECT_EQ(encoded(*rs->Rules), c.rules);
    EXPECT_EQ(encoded(*rs->ContactGroups), c.groups);
  }
}

TEST(RuleSetParseConfigTest, Refusals) {
  struct Case {
    const char* name;
    const char* metric_type;
    Json ifs;
    const char* error;
  };
  // The error when a rule yields no criteria: its value element is missing, holds only attributes
  // that do not apply to the metric type, or holds only a false changed.
  const char* empty0 = "rule 0 for check ID /check/1 has an empty criteria";
  // The range cases protect unsigned 32-bit numbers: -2 minutes would wrap to 4294967294, and
  // 4294967296 seconds, which is 2 to the power 32, would wrap to 0. One bad rule refuses the
  // whole record even when the rule before it is good, as the case naming rule 1 shows.
  const Case cases[] = {
      {"contains does not count for a numeric metric",
       "numeric",
       {{{"value", {{{"contains", "err"}}}}}},
       empty0},
      {"max value does not count for a text metric",
       "text",
       {{{"value", {{{"max_value", "90"}}}}}},
       empty0},
      {"changed false alone", "numeric", {{{"value", {{{"changed", false}}}}}}, empty0},
      {"no value element", "numeric", {{{"then", {Json::object()}}}}, empty0},
      {"the position of the rule is counted from 0",
       "numeric",
       {{{"value", {{{"max_value", "90"}}}}}, {{"then", {Json::object()}}}},
       "rule 1 for check ID /check/1 has an empty criteria"},
      {"after that does not parse",
       "numeric",
       {{{"then", {{{"after", "soon"}}}}, {"value", {{{"max_value", "90"}}}}}},
       R"(unable to parse "after" duration "soon": time: invalid duration soon)"},
      {"a negative after would wrap",
       "numeric",
       {{{"then", {{{"after", "-2m"}}}}, {"value", {{{"max_value", "90"}}}}}},
       R"("after" duration "-2m" is out of range: the service keeps "wait" as whole minutes )"
       R"(from 0 to 4294967295)"},
      {"last that does not parse",
       "numeric",
       {{{"value", {{{"max_value", "90"}, {"over", {{{"last", "soon"}}}}}}}}},
       "unable to parse duration last attribute"},
      {"last beyond 32 bits of seconds would wrap",
       "numeric",
       {{{"value", {{{"max_value", "90"}, {"over", {{{"last", "4294967296s"}}}}}}}}},
       R"("last" duration "4294967296s" is out of range: the service keeps )"
       R"("windowing_duration" as whole seconds from 0 to 4294967295)"},
      {"a metric type outside the schema's",
       "histogram",
       {{{"value", {{{"max_value", "90"}}}}}},
       R"(PROVIDER BUG: unsupported rule set metric type: "histogram")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<apiclient::RuleSet> rs = parse(ruleSetConfig(c.ifs, c.metric_type));
    ASSERT_FALSE(rs);
    // The whole text is compared, so rewording a message in ParseConfig means changing it here
    // too.
    EXPECT_EQ(rs.error().text, c.error);
  }
}

TEST(RuleSetParseConfigTest, OwnAttributes) {
  // One plain rule without a then, the same in both halves, so that only the rule set's own
  // attributes differ.
  const Json ifs = {{{"value", {{{"max_value", "90"}}}}}};
  // Unset link and notes are sent as null, an unset parent not at all, no
  // tags as null.
  base::Result<apiclient::RuleSet> bare = parse(ruleSetConfig(ifs));
  ASSERT_TRUE(bare);
  // The whole record is compared because a missing key matters as much as a null one: parent must
  // not appear, while link, notes and tags must. There is no _cid either, as nothing has been
  // created yet.
  EXPECT_EQ(encoded(*bare),
            R"({"check":"/check/1","contact_groups":{"1":[],"2":[],"3":[],"4":[],"5":[]},)"
            R"("link":null,"metric_name":"duration","metric_tags":null,"metric_type":"numeric",)"
            R"("notes":null,"rules":[{"criteria":"max value","severity":0,"value":"90",)"
            R"("wait":0}],"tags":null})");

  // Attributes that are set reach the record unchanged; the parent, for one, stays 12_latency and
  // gains no path in front.
  base::Result<apiclient::RuleSet> full =
      parse(ruleSetConfig(ifs, "numeric",
                          {{"link", "https://wiki.example.com/latency"},
                           {"notes", "page the web team"},
                           {"parent", "12_latency"},
                           {"tags", {"team:web", "env:prod"}}}));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Link, "https://wiki.example.com/latency");
  EXPECT_EQ(full->Notes, "page the web team");
  EXPECT_EQ(full->Parent, "12_latency");
  // Tags can be null, as the bare record shows, so this comes before the dereference. The match
  // below ignores their order.
  ASSERT_TRUE(full->Tags);
  EXPECT_THAT(*full->Tags, ::testing::UnorderedElementsAre("team:web", "env:prod"));
}

}  // namespace
}  // namespace nivora
