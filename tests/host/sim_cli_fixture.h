// gantrel-lite with the real plug-in (found beside it) against a nivora-sim
// started for each test.
#ifndef TESTS_HOST_SIM_CLI_FIXTURE_H_
#define TESTS_HOST_SIM_CLI_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "tests/host/cli_fixture.h"
#include "tests/sim/sim_process.h"

namespace testing_host {

class SimCliTest : public CliTest {
 protected:
  void SetUp() override { startSim(); }

  // Starts the simulator with the test token and these flags, and points the
  // plug-in at it.
  void startSim(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args = {"--token", simtest::kToken};
    args.insert(args.end(), flags.begin(), flags.end());
    sim_ = simtest::SimProcess::start(args);
    ASSERT_NE(sim_, nullptr);
    env_["NIVORA_API_URL"] = sim_->url() + "/v2";
    env_["NIVORA_API_TOKEN"] = simtest::kToken;
    env_["GANTREL_PLUGIN"] = "";  // found beside gantrel-lite
  }

  std::unique_ptr<simtest::SimProcess> sim_;
};

}  // namespace testing_host

#endif  // TESTS_HOST_SIM_CLI_FIXTURE_H_
