// The fixture of the end-to-end suites over the plug-in protocol: a
// nivora-sim and the built plug-in, started and configured against each other
// for every test, with the simulator's journal read back as requests.
#ifndef TESTS_PROTOCOL_PROVIDER_FIXTURE_H_
#define TESTS_PROTOCOL_PROVIDER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/protocol/answers.h"
#include "tests/sim/sim_process.h"

namespace testing_plugin {

inline const std::string kProviderPlugin = NIVORA_BINARY_DIR "/gantrel-provider-nivora";

// One request as the simulator's journal holds it.
struct Request {
  std::string method, path, body;
  bool operator==(const Request&) const = default;
};

inline void PrintTo(const Request& r, std::ostream* os) {
  *os << r.method << " " << r.path << " " << r.body;
}

class ProviderE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = simtest::SimProcess::start();
    ASSERT_TRUE(sim);
    plugin = PluginProcess::start(kProviderPlugin);
    ASSERT_TRUE(plugin) << "cannot start " << kProviderPlugin;
    Json r = call("ConfigureProvider",
                  {{"config", {{"key", simtest::kToken}, {"api_url", sim->url() + "/v2"}}}});
    ASSERT_EQ(r["diagnostics"], Json::array());
  }

  Json call(std::string_view method, const Json& params) {
    return testing_plugin::result(*plugin, method, params);
  }
  Json planOf(std::string_view type, const Json& prior, const Json& config) {
    return call("PlanResourceChange", {{"type", type}, {"prior_state", prior}, {"config", config}});
  }
  Json applyOf(std::string_view type, const Json& prior, const Json& planned, const Json& config) {
    return call(
        "ApplyResourceChange",
        {{"type", type}, {"prior_state", prior}, {"planned_state", planned}, {"config", config}});
  }

  // The API requests recorded since the last call, then forgotten.
  std::vector<Request> takeJournal() {
    simtest::Reply r = sim->call("GET", "/_sim/journal");
    EXPECT_EQ(r.status, 200);
    sim->call("DELETE", "/_sim/journal");
    std::vector<Request> out;
    for (const Json& e : Json::parse(r.body))
      out.push_back({e["method"], e["path"], e["body"]});
    return out;
  }

  std::unique_ptr<simtest::SimProcess> sim;
  std::unique_ptr<PluginProcess> plugin;
};

}  // namespace testing_plugin

#endif  // TESTS_PROTOCOL_PROVIDER_FIXTURE_H_
