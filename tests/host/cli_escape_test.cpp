// gantrel-lite's ways past a state that does not match the service:
// -refresh=false, the hint on an object deleted outside the tool, and the
// commands that show one resource.
#include "tests/host/cli_fixture.h"

namespace testing_host {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class EscapeTest : public CliTest {
 protected:
  std::string idOf(const std::string& address) const {
    const Json recorded = state();
    for (const auto& r : recorded["resources"]) {
      if (r["address"] == address) return r["id"].get<std::string>();
    }
    return "";
  }
  // Deletes an object on the fake service, as someone outside the tool would.
  void deleteOutside(const std::string& address) const {
    Json service = Json::parse(read("service.json"));
    ASSERT_EQ(service["things"].erase(idOf(address)), 1u) << address;
    write("service.json", service.dump());
  }
};

const Json kTwo = {{"a", {{"name", "first"}, {"value", 1}}},
                   {"b", {{"name", "second"}, {"value", 1}}}};

TEST_F(EscapeTest, AnObjectDeletedOutsideIsNamedWithTheWayPastIt) {
  declare(kTwo);
  applyOk();
  deleteOutside("fake_thing.a");
  env_["FAKE_MISSING_IS_ERROR"] = "1";
  const std::string before = read("gantrel.state.json");
  for (const std::string command : {"plan", "apply", "destroy", "refresh"}) {
    std::vector<std::string> args = {command};
    if (command == "apply" || command == "destroy") args.push_back("-auto-approve");
    RunResult r = host(args);
    EXPECT_EQ(r.exit_code, 1) << command << "\n" << describe(r);
    EXPECT_TRUE(contains(
        r.err,
        "Error: fake_thing.a: fetching thing: API response code 404: " + idOf("fake_thing.a") +
            " not found\n  The object may have been deleted outside gantrel-lite. To "
            "forget it (the next apply creates it again):\n    gantrel-lite state rm "
            "fake_thing.a\n  To go on without reading the service, add "
            "-refresh=false"))
        << command << "\n"
        << describe(r);
    EXPECT_FALSE(contains(r.err, "fake_thing.b:")) << describe(r);
    EXPECT_EQ(read("gantrel.state.json"), before) << command;
  }

  // Other errors of a read get no such hint.
  env_["FAKE_READ_FAIL"] = "1";
  RunResult unreachable = host({"plan"});
  EXPECT_EQ(unreachable.exit_code, 1);
  EXPECT_FALSE(contains(unreachable.err, "state rm")) << unreachable.err;
}

TEST_F(EscapeTest, RefreshFalseUsesTheStateAsStored) {
  declare(kTwo);
  applyOk();
  deleteOutside("fake_thing.a");
  env_["FAKE_MISSING_IS_ERROR"] = "1";

  Json edited = kTwo;
  edited["b"]["value"] = 2;
  declare(edited);
  RunResult plan = host({"plan", "-refresh=false", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 2) << describe(plan);
  EXPECT_FALSE(contains(plan.out, "Refreshing state")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "~ value = 1 -> 2")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "Plan: 0 to add, 1 to change, 0 to destroy.")) << plan.out;

  RunResult apply = host({"apply", "-auto-approve", "--refresh=false"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  EXPECT_EQ(serviceObjects()[idOf("fake_thing.b")]["value"], 2);
  RunResult settled = host({"plan", "-refresh=false", "-detailed-exitcode"});
  EXPECT_EQ(settled.exit_code, 0) << describe(settled);

  // -refresh=true is the default, spelt out.
  EXPECT_EQ(host({"plan", "-refresh=true"}).exit_code, 1);

  RunResult destroy = host({"destroy", "-auto-approve", "-refresh=false"});
  ASSERT_EQ(destroy.exit_code, 0) << describe(destroy);
  EXPECT_FALSE(contains(destroy.out, "Refreshing state")) << destroy.out;
  EXPECT_TRUE(contains(destroy.out, "Destroy complete! Resources: 2 destroyed.")) << destroy.out;
  EXPECT_TRUE(state()["resources"].empty());
}

}  // namespace
}  // namespace testing_host
