// The set hashes of the elements built on read, against texts written by hand.
#include <gtest/gtest.h>

#include "nivora/rule_set_rules.h"
#include "tests/rules/rules_fixture.h"

namespace nivora {
namespace {

using rulestest::crcOf;
using sdk::Value;
using List = sdk::Value::List;
using Map = sdk::Value::Map;

TEST(RuleSetChecksumTest, Then) {
  // The list is sorted before each CID is trimmed: " /contact_group/2" sorts
  // first. The severity is in lower-case hexadecimal.
  const Value then(Map{
      {"after", Value(" 60s ")},
      {"notify", Value(List{Value("/contact_group/1"), Value(" /contact_group/2")})},
      {"severity", Value(12)},
  });
  EXPECT_EQ(ruleSetThenChecksum(then), crcOf("60s/contact_group/2/contact_group/1c"));
  // Missing attributes, an empty after and severity 0 contribute nothing.
  EXPECT_EQ(ruleSetThenChecksum(Value(Map{{"severity", Value(2)}})), crcOf("2"));
  EXPECT_EQ(ruleSetThenChecksum(Value(Map{{"after", Value("")}, {"severity", Value(0)}})),
            crcOf(""));
}

TEST(RuleSetChecksumTest, OverAndValue) {
  EXPECT_EQ(
      ruleSetValueOverChecksum(Value(Map{{"last", Value("300s")}, {"using", Value(" average\n")}})),
      crcOf("300saverage"));
  EXPECT_EQ(ruleSetValueOverChecksum(Value(Map{{"using", Value("stddev")}})), crcOf("stddev"));
  EXPECT_EQ(ruleSetValueOverChecksum(Value(Map{})), crcOf(""));
  // Every value element hashes as the empty text.
  EXPECT_EQ(ruleSetValueChecksum(Value(Map{{"max_value", Value("90")}})), crcOf(""));
}

}  // namespace
}  // namespace nivora
