// nivora_rule_set through gantrel-lite with the real plug-in against
// nivora-sim: a rule set deleted outside the host fails every refresh, by
// design, until `state rm` forgets it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/sim_cli_fixture.h"
#include "tests/sim/sim_process.h"

namespace {

using ::testing::HasSubstr;
using testing_host::describe;
using testing_host::Json;
using testing_host::RunResult;

class RuleSetHostTest : public testing_host::SimCliTest {
 protected:
};

TEST_F(RuleSetHostTest, StateRmForgetsARuleSetDeletedOutsideTheHost) {
  write("gantrel.json", Json::parse(R"({
    "provider": {"nivora": {}},
    "resource": {
      "nivora_check": {"web": {
        "collector": {"id": "/broker/1"},
        "http": {"url": "https://www.example.com/"},
        "metric": {"name": "duration", "type": "numeric"}
      }},
      "nivora_rule_set": {"slow": {
        "check": "${nivora_check.web.check_id}",
        "metric_name": "duration",
        "if": {"value": {"max_value": "2"}, "then": {"severity": 2}}
      }}
    }
  })")
                            .dump(2));
  applyOk();
  ASSERT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
  ASSERT_EQ(sim_->call("DELETE", "/v2/rule_set/1").status, 204);

  // The refresh reports the service's 404 instead of planning a new rule set.
  RunResult refused = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(refused.exit_code, 1) << describe(refused);
  EXPECT_THAT(refused.out + refused.err, HasSubstr("API response code 404")) << describe(refused);

  RunResult rm = host({"state", "rm", "nivora_rule_set.slow"});
  ASSERT_EQ(rm.exit_code, 0) << describe(rm);
  RunResult replan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(replan.exit_code, 2) << describe(replan);
  applyOk();
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
  EXPECT_EQ(sim_->call("GET", "/v2/rule_set/2").status, 200);
}

}  // namespace
