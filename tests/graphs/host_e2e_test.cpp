// nivora_graph through gantrel-lite, the real plug-in and nivora-sim, for
// what only the host shows: a graph that another client left unreadable fails
// every refresh, and `state rm` gets the host out.
#include "tests/host/sim_cli_fixture.h"
#include "tests/sim/sim_process.h"

namespace testing_host {
namespace {

class GraphHostTest : public SimCliTest {
 protected:
  void declareGraph(const std::string& name) const {
    const Json graph = {{"name", name}, {"metric", {{{"metric_type", "text"}}}}};
    write("gantrel.json", Json{{"provider", {{"nivora", Json::object()}}},
                               {"resource", {{"nivora_graph", {{"g", graph}}}}}}
                              .dump(2));
  }
};

TEST_F(GraphHostTest, StateRmGetsPastAGraphThatCannotBeRead) {
  declareGraph("g");
  applyOk();

  // Another client stores a datapoint without derive.
  simtest::Reply stored =
      sim_->call("PUT", "/v2/graph/1", R"({"title":"g","datapoints":[{"metric_type":"text"}]})");
  ASSERT_EQ(stored.status, 200) << stored.body;

  RunResult plan = host({"plan"});
  EXPECT_EQ(plan.exit_code, 1) << describe(plan);
  EXPECT_TRUE(contains(plan.out + plan.err, "PROVIDER BUG: Unsupported type for derive: <nil>"))
      << describe(plan);
  EXPECT_EQ(host({"plan"}).exit_code, 1) << "every refresh fails the same way";

  RunResult rm = host({"state", "rm", "nivora_graph.g"});
  EXPECT_EQ(rm.exit_code, 0) << describe(rm);
  EXPECT_TRUE(state()["resources"].empty()) << state().dump(2);

  // The graph is planned afresh and created beside the unreadable one.
  plan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 2) << describe(plan);
  applyOk();
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
  EXPECT_EQ(sim_->call("GET", "/v2/graph/2").status, 200);
}

}  // namespace
}  // namespace testing_host
