// gantrel-lite's ways past a state that does not match the service:
// -refresh=false, -target, the hint on an object deleted outside the tool,
// and the commands that show one resource.
#include "tests/host/cli_fixture.h"

namespace testing_host {
namespace {

// Puts the recorded state and the fake service out of step, then checks how the command line
// reports this and how a user gets past it. A test declares objects and applies them first,
// because the helpers look identifiers up in the state file that the apply writes. It then removes
// an object from the service's own file or edits the declaration, runs further commands, and
// compares exit codes, output, the state and the service's objects. Switches for the fake service
// go through the environment and affect the runs that come after they are set.
class EscapeTest : public CliTest {
 protected:
  std::string idOf(const std::string& address) const {
    // Held in a local because the loop refers into it. The state is read afresh at each call, so
    // the result follows the latest run.
    const Json recorded = state();
    for (const auto& r : recorded["resources"]) {
      if (r["address"] == address) return r["id"].get<std::string>();
    }
    // An address the state does not hold gives an empty text, which the target test uses to check
    // that a resource is still recorded.
    return "";
  }
  // Deletes an object on the fake service, as someone outside the tool would.
  void deleteOutside(const std::string& address) const {
    Json service = Json::parse(read("service.json"));
    // The erase returns how many entries it removed, so this fails if the object was not on the
    // service to begin with. The state file is left alone, which is what makes the two disagree.
    ASSERT_EQ(service["things"].erase(idOf(address)), 1u) << address;
    write("service.json", service.dump());
  }
};

// Neither object refers to the other, so trouble with one must not be reported for the other.
const Json kTwo = {{"a", {{"name", "first"}, {"value", 1}}},
                   {"b", {{"name", "second"}, {"value", 1}}}};

TEST_F(EscapeTest, AnObjectDeletedOutsideIsNamedWithTheWayPastIt) {
  declare(kTwo);
  applyOk();
  deleteOutside("fake_thing.a");
  // Makes the fake service answer the read of a missing object with an error. It is set after the
  // apply, just before the runs that must meet that error.
  env_["FAKE_MISSING_IS_ERROR"] = "1";
  const std::string before = read("gantrel.state.json");
  // These four commands read the service before they act, so each one stops at the same missing
  // object.
  for (const std::string command : {"plan", "apply", "destroy", "refresh"}) {
    std::vector<std::string> args = {command};
    if (command == "apply" || command == "destroy") args.push_back("-auto-approve");
    RunResult r = host(args);
    EXPECT_EQ(r.exit_code, 1) << command << "\n" << describe(r);
    // One text covers the plug-in's message, the identifier and the indented hint, so their order
    // and line breaks are checked too.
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
    // The file is compared byte for byte: a failed run must not forget the object by itself, as
    // that is left to "state rm".
    EXPECT_EQ(read("gantrel.state.json"), before) << command;
  }

  // Other errors of a read get no such hint.
  env_["FAKE_READ_FAIL"] = "1";
  // "state rm" occurs in the hint, so its absence shows that the hint is tied to a missing object
  // and not to failed reads in general.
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
  // Just b changes, while a is the object missing from the service. A plan that looked at the
  // service would stop at a.
  edited["b"]["value"] = 2;
  declare(edited);
  RunResult plan = host({"plan", "-refresh=false", "-detailed-exitcode"});
  // With -detailed-exitcode, 2 means there are changes, 0 means there are none and 1 is an error.
  EXPECT_EQ(plan.exit_code, 2) << describe(plan);
  EXPECT_FALSE(contains(plan.out, "Refreshing state")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "~ value = 1 -> 2")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "Plan: 0 to add, 1 to change, 0 to destroy.")) << plan.out;

  // The option is written with two dashes here and with one elsewhere; both forms are accepted.
  RunResult apply = host({"apply", "-auto-approve", "--refresh=false"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  EXPECT_EQ(serviceObjects()[idOf("fake_thing.b")]["value"], 2);
  // The apply recorded the new value of b in the state, so the same plan now finds nothing to do.
  RunResult settled = host({"plan", "-refresh=false", "-detailed-exitcode"});
  EXPECT_EQ(settled.exit_code, 0) << describe(settled);

  // -refresh=true is the default, spelt out.
  EXPECT_EQ(host({"plan", "-refresh=true"}).exit_code, 1);

  // The count includes a, which is already gone from the service, so deleting a missing object
  // does not stop the run.
  RunResult destroy = host({"destroy", "-auto-approve", "-refresh=false"});
  ASSERT_EQ(destroy.exit_code, 0) << describe(destroy);
  EXPECT_FALSE(contains(destroy.out, "Refreshing state")) << destroy.out;
  EXPECT_TRUE(contains(destroy.out, "Destroy complete! Resources: 2 destroyed.")) << destroy.out;
  EXPECT_TRUE(state()["resources"].empty());
}

// b refers to a, which reads the data source; c stands alone.
Json chain(int value) {
  // The same value goes into all three objects, so declaring the chain again with another number
  // gives each of them a pending change.
  return {{"a", {{"name", "first"}, {"value", value}, {"ref", "${data.fake_source.s.value}"}}},
          {"b", {{"name", "second"}, {"value", value}, {"ref", "${fake_thing.a.id}"}}},
          {"c", {{"name", "third"}, {"value", value}}}};
}
const Json kSource = {{"data", {{"fake_source", {{"s", {{"name", "src"}}}}}}}};

// A plan or apply follows references from the target to what it needs, and a destroy follows them
// the other way, to what needs the target. The steps share one state and build on each other, so
// their order matters.
TEST_F(EscapeTest, TargetLimitsARunToTheTargetsAndWhatTheyNeed) {
  declare(chain(1), kSource);
  applyOk();
  declare(chain(2), kSource);

  // Target b refers to a, and a refers to the data source, so both are read. The plan counts two
  // changes, a and b, and leaves out c although it has changed as well.
  RunResult plan = host({"plan", "-target", "fake_thing.b", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 2) << describe(plan);
  EXPECT_TRUE(contains(plan.out, "data.fake_source.s: Reading...")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "fake_thing.a: Refreshing state...")) << plan.out;
  EXPECT_FALSE(contains(plan.out, "fake_thing.c")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "# fake_thing.b will be updated in-place")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "Plan: 0 to add, 2 to change, 0 to destroy.")) << plan.out;
  EXPECT_TRUE(contains(plan.err,
                       "Warning: -target is in effect: this plan is partial. It covers "
                       "only the targets and what they depend on"))
      << plan.err;

  // A dependency brings in neither its dependents nor the data source it does not need.
  RunResult apply = host({"apply", "-auto-approve", "-target", "fake_thing.c"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  EXPECT_TRUE(contains(apply.out, "Resources: 0 added, 1 changed, 0 destroyed.")) << apply.out;
  EXPECT_FALSE(contains(apply.out, "fake_source")) << apply.out;
  EXPECT_EQ(serviceObjects()[idOf("fake_thing.c")]["value"], 2);
  // The old value shows that the pending change of a was left alone.
  EXPECT_EQ(serviceObjects()[idOf("fake_thing.a")]["value"], 1);
  // The change of b is pending too, but b depends on a and not the reverse, so the count is one.
  RunResult onlyA = host({"plan", "-target", "fake_thing.a"});
  EXPECT_TRUE(contains(onlyA.out, "Plan: 0 to add, 1 to change, 0 to destroy.")) << onlyA.out;

  // A target only the state holds is destroyed alone; targets repeat.
  Json without = chain(2);
  without.erase("c");
  declare(without, kSource);
  // Naming the target twice must count it once, hence one object to destroy. This is only a plan,
  // so c is still there for the checks at the end.
  RunResult removal =
      host({"plan", "-target", "fake_thing.c", "-target", "fake_thing.c", "-refresh=false"});
  // Without -detailed-exitcode a plan with changes still ends with 0.
  EXPECT_EQ(removal.exit_code, 0) << describe(removal);
  EXPECT_TRUE(contains(removal.out, "# fake_thing.c will be destroyed")) << removal.out;
  EXPECT_TRUE(contains(removal.out, "Plan: 0 to add, 0 to change, 1 to destroy.")) << removal.out;

  // destroy takes what depends on the target with it, dependents first.
  declare(chain(2), kSource);
  RunResult destroy = host({"destroy", "-auto-approve", "-target", "fake_thing.a"});
  ASSERT_EQ(destroy.exit_code, 0) << describe(destroy);
  // Compares where the two lines stand in the output: b has to be completely gone before the
  // deletion of a begins, since b refers to a.
  EXPECT_LT(position(destroy.out, "fake_thing.b: Destruction complete"),
            position(destroy.out, "fake_thing.a: Destroying..."));
  EXPECT_TRUE(contains(destroy.out, "Destroy complete! Resources: 2 destroyed.")) << destroy.out;
  EXPECT_TRUE(contains(destroy.err, "the targets and what depends on them")) << destroy.err;
  // The one resource left is c, which has no tie to a.
  EXPECT_EQ(state()["resources"].size(), 1u);
  EXPECT_FALSE(idOf("fake_thing.c").empty());
}

TEST_F(EscapeTest, MistakesAreNamedInTheOrderGivenAndChangeNothing) {
  declare(kTwo);
  applyOk();
  const std::string before = read("gantrel.state.json");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> errors;  // in this order
  };
  // Where two arguments are wrong, both errors are expected, in the order of the arguments. In the
  // last case a is in the state but stands between two unknown addresses, and the state must still
  // hold it afterwards: one bad address stops the whole removal.
  const Case cases[] = {
      {{"plan", "-target", "fake_thing.zz"},
       {"Error: -target fake_thing.zz: fake_thing.zz is neither declared nor in the state\n"}},
      {{"apply", "-auto-approve", "-target", "nonsense", "-target", "fake_thing.zz"},
       {"Error: -target nonsense: invalid address \"nonsense\"", "-target fake_thing.zz:"}},
      {{"destroy", "-auto-approve", "-target", "fake_thing.zz"}, {"-target fake_thing.zz:"}},
      {{"plan", "-target"}, {"--target: 1 required"}},
      {{"show", "fake_thing.zz"},
       {"Error: fake_thing.zz is not in the state; gantrel-lite state list names the resources "
        "it holds\n"}},
      {{"show", "nonsense"}, {"invalid address \"nonsense\""}},
      {{"state", "show"}, {"ADDRESS is required"}},
      {{"state", "show", "fake_thing.a", "fake_thing.b"}, {"not expected: fake_thing.b\n"}},
      {{"state", "rm", "fake_thing.y", "fake_thing.a", "fake_thing.x"},
       {"Error: fake_thing.y is not in the state", "Error: fake_thing.x is not in the state"}},
  };
  for (const auto& c : cases) {
    RunResult r = host(c.args);
    std::string given;
    for (const auto& arg : c.args)
      given += arg + " ";
    EXPECT_EQ(r.exit_code, 1) << given << "\n" << describe(r);
    // Each search starts where the last match was found, so an error printed before its
    // predecessor is not found. If y's error is at 0 and x's at 45, the search for x starts at 0
    // and moves on to 45. A text that is missing leaves the start where it was, so the later ones
    // are still looked for.
    size_t at = 0;
    for (const auto& error : c.errors) {
      const size_t found = r.err.find(error, at);
      EXPECT_NE(found, std::string::npos) << given << "\n" << error << "\n" << describe(r);
      at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(read("gantrel.state.json"), before) << given;
  }
  // Both objects survive the apply and destroy cases, which were given -auto-approve and could
  // have changed the service.
  EXPECT_EQ(serviceObjects().size(), 2u);
}

TEST_F(EscapeTest, ShowAndStateShowPrintOneResource) {
  declare(kTwo);
  applyOk();
  RunResult show = host({"show", "fake_thing.a"});
  ASSERT_EQ(show.exit_code, 0) << describe(show);
  EXPECT_TRUE(show.out.starts_with("# fake_thing.a:\nresource \"fake_thing\" \"a\" {\n"))
      << show.out;
  EXPECT_TRUE(contains(show.out, "name   = \"first\"")) << show.out;
  EXPECT_FALSE(contains(show.out, "fake_thing.b")) << show.out;
  RunResult stateShow = host({"state", "show", "fake_thing.a"});
  ASSERT_EQ(stateShow.exit_code, 0) << describe(stateShow);
  // The two commands must print exactly the same text, so the checks on the first cover the
  // second.
  EXPECT_EQ(stateShow.out, show.out);
  // Without an address b is printed, which shows that its absence above comes from the address
  // given.
  RunResult all = host({"show"});
  EXPECT_TRUE(contains(all.out, "fake_thing.b")) << all.out;
}

}  // namespace
}  // namespace testing_host
