// gantrel-lite's commands end to end, over the built binary and the fake
// plug-in.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/host/cli_fixture.h"

namespace testing_host {
namespace {

// Runs the built binary on declarations the tests write, then checks its exit code, its output
// streams, the state file and the objects the fake service holds. A test declares things, runs
// commands, and often edits the declaration or the environment before running again. Files and
// env_ carry over between the runs of one test, so the order of its steps matters. Identifiers
// count up from /thing/1 in order of creation, and many expected texts rely on that. The pair here
// forces an order: a takes a value from the data source and b takes a's identifier, so b cannot be
// created first.
const Json kPair = {
    {"a", {{"name", "first"}, {"value", 1}, {"ref", "${data.fake_source.s.value}"}}},
    {"b", {{"name", "second"}, {"ref", "${fake_thing.a.id}"}}}};
// Goes to declare beside the things, as a top-level data section. A test that declares kPair has
// to pass this too, because a's ref names the source s.
const Json kSource = {{"data", {{"fake_source", {{"s", {{"name", "src"}}}}}}}};

TEST_F(CliTest, ApplyCreatesInDependencyOrderAndAPlanAfterwardsIsEmpty) {
  declare(kPair, kSource);
  // With -detailed-exitcode the exit code tells the result: 2 when changes are planned, 0 when
  // there are none. Without the flag a plan with changes exits with 0, as the test with 700 things
  // expects.
  RunResult plan = host({"plan", "-detailed-exitcode"});
  ASSERT_EQ(plan.exit_code, 2) << describe(plan);
  EXPECT_TRUE(contains(plan.out, "data.fake_source.s: Reading...")) << plan.out;
  // This is b's ref, unknown because a has no identifier before it is created. The check after it
  // is a's ref, already known because the data source is read during the plan.
  EXPECT_TRUE(contains(plan.out, "+ ref    = (known after apply)")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "+ ref    = \"value-of-src\"")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "Plan: 2 to add, 0 to change, 0 to destroy.")) << plan.out;
  EXPECT_FALSE(exists("gantrel.state.json"));  // a plan writes nothing

  RunResult apply = applyOk();
  // b needs the identifier that a's creation returns, so a has to be complete, not merely started,
  // before b begins.
  EXPECT_LT(position(apply.out, "fake_thing.a: Creation complete after "),
            position(apply.out, "fake_thing.b: Creating..."));
  EXPECT_TRUE(contains(apply.out, "fake_thing.a: Creation complete after "));
  // The leading "s" is the end of the elapsed time. Matching from there pins the identifier and
  // the line's end without depending on how long the creation took.
  EXPECT_TRUE(contains(apply.out, "s [id=/thing/1]\n")) << apply.out;
  EXPECT_TRUE(contains(apply.out, "Apply complete! Resources: 2 added, 0 changed, 0 destroyed."));

  const Json s = state();
  EXPECT_EQ(s["format_version"], 1);
  // The size is asserted, not just expected, because the next line indexes element 1. The
  // resources stand in the order of their addresses, so that element is b.
  ASSERT_EQ(s["resources"].size(), 2u);
  const Json& b = s["resources"][1];
  EXPECT_EQ(b["address"], "fake_thing.b");
  // The state holds the resolved identifier, not the reference text. The reference itself survives
  // as the entry in dependencies.
  EXPECT_EQ(b["attributes"]["ref"], "/thing/1");
  EXPECT_EQ(b["dependencies"], Json::array({"fake_thing.a"}));
  EXPECT_TRUE(s["pending_creates"].empty());
  struct stat info {};
  ASSERT_EQ(::stat(path("gantrel.state.json").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. What is left must be 0600: read and write for
  // the owner and nothing for the group or others, since the state can hold secret values.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The backup is expected even after a first apply, which found no state file. The lock must be
  // gone once the command has ended.
  EXPECT_TRUE(exists("gantrel.state.json.backup"));
  EXPECT_FALSE(exists("gantrel.state.json.lock"));

  // The second plan reads a back from the service before comparing, so exit code 0 shows that the
  // recorded state, the service and the declaration agree.
  RunResult again = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(again.exit_code, 0) << describe(again);
  EXPECT_TRUE(contains(again.out, "fake_thing.a: Refreshing state... [id=/thing/1]"));
  EXPECT_TRUE(contains(again.out, "No changes."));
  EXPECT_FALSE(contains(again.out, "Plan:")) << again.out;
}

// Takes one pair through three edits in turn, each building on the state the last apply left: an
// update that keeps the identifier, a replacement that changes it, and a removal.
TEST_F(CliTest, EditsUpdateInPlaceTypeChangesReplaceAndRemovalsDestroy) {
  declare(kPair, kSource);
  applyOk();

  Json edited = kPair;
  // Only a changes here. Its identifier stays /thing/1 through an update in place, so b's ref
  // stays the same and the plan counts one change, not two.
  edited["a"]["value"] = 2;
  declare(edited, kSource);
  RunResult plan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 2);
  EXPECT_TRUE(contains(plan.out, "~ value = 1 -> 2")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "Plan: 0 to add, 1 to change, 0 to destroy.")) << plan.out;
  RunResult update = applyOk();
  EXPECT_TRUE(contains(update.out, "fake_thing.a: Modifying... [id=/thing/1]")) << update.out;
  EXPECT_TRUE(contains(update.out, "fake_thing.a: Modifications complete after ")) << update.out;
  // No declaration sets serial, so the value comes back from the plug-in. It stands at 2 after one
  // creation and one update.
  EXPECT_EQ(state()["resources"][0]["attributes"]["serial"], 2);

  // A new type replaces a; b refers to a's identifier, which is unknown until then.
  edited["a"]["type"] = "fancy";
  declare(edited, kSource);
  plan = host({"plan"});
  EXPECT_TRUE(contains(plan.out, "-/+ resource \"fake_thing\" \"a\"")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "~ type   = \"basic\" -> \"fancy\" # forces replacement"))
      << plan.out;
  EXPECT_TRUE(contains(plan.out, "~ ref = \"/thing/1\" -> (known after apply)")) << plan.out;
  // A replacement counts twice, as one to add and one to destroy. The one to change is b, whose
  // ref must follow a's new identifier.
  EXPECT_TRUE(contains(plan.out, "Plan: 1 to add, 1 to change, 1 to destroy.")) << plan.out;
  RunResult replace = applyOk();
  // The old object has to be gone before the new one is begun, not the other way round.
  EXPECT_LT(position(replace.out, "fake_thing.a: Destruction complete"),
            position(replace.out, "fake_thing.a: Creating..."));
  const Json s = state();
  // /thing/1 and /thing/2 went to the first a and to b, and identifiers are not used again, so the
  // new a gets /thing/3. b's ref must have moved along with it.
  EXPECT_EQ(s["resources"][0]["id"], "/thing/3");
  EXPECT_EQ(s["resources"][1]["attributes"]["ref"], "/thing/3");
  // Two objects, not three: the replaced a is gone from the service as well as from the state.
  EXPECT_EQ(serviceObjects().size(), 2u);

  // Nothing refers to b, so it can leave the declaration alone. Removing a first would leave b's
  // ref pointing at something undeclared.
  edited.erase("b");
  declare(edited, kSource);
  RunResult removal = applyOk();
  EXPECT_TRUE(contains(removal.out, "- resource \"fake_thing\" \"b\"")) << removal.out;
  EXPECT_TRUE(contains(removal.out, "fake_thing.b: Destroying... [id=/thing/2]")) << removal.out;
  EXPECT_EQ(state()["resources"].size(), 1u);
}

// The plan's texts are rendered in parallel and written as they are done:
// with more changes than are held at once, each still shows once, whole and
// in the order of the addresses.
TEST_F(CliTest, ALargePlanShowsEveryChangeOnceInOrder) {
  Json things = Json::object();
  std::vector<std::string> expected;
  for (int i = 0; i < 700; ++i) {
    things["t" + std::to_string(i)] = {{"name", "thing " + std::to_string(i)}};
    expected.push_back("  # fake_thing.t" + std::to_string(i) + " will be created");
  }
  // Addresses sort as text, not by number: t1, t10, t100 and so on come before t2. The list was
  // built in numeric order, so it has to be sorted to match the plan.
  std::sort(expected.begin(), expected.end());
  declare(things);
  RunResult plan = host({"plan"});
  ASSERT_EQ(plan.exit_code, 0) << describe(plan);
  std::vector<std::string> shown;
  std::istringstream lines(plan.out);
  // Counts the lines that close a resource's block. The whole line must be four spaces and a
  // brace, so a block cut short or mixed with another one would make the count or the headings
  // differ.
  size_t closed = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  # ")) shown.push_back(line);
    if (line == "    }") ++closed;
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(closed, expected.size());
  // The line breaks at both ends require the summary to be a line of its own, not run together
  // with the last block.
  EXPECT_TRUE(contains(plan.out, "\nPlan: 700 to add, 0 to change, 0 to destroy.\n")) << plan.out;
}

// Answers in the compact form are recorded as they are, others parsed
// first: the plans and the state are the same either way.
TEST_F(CliTest, AnswersInAnyLayoutGiveTheSamePlansAndState) {
  declare(kPair, kSource);
  // One entry per layout: the first plan, the update plan and the final state file joined
  // together. The applies' outputs are left out, as their completion lines carry elapsed times
  // that can differ.
  std::vector<std::string> runs;
  // The compact layout has to come first, because the environment variable set for the spaced one
  // is not taken back.
  for (bool spaced : {false, true}) {
    // Both the service's objects and the state must go, so that the second pass creates the pair
    // afresh and gets the same identifiers. Removing a file that is not there is no error.
    std::filesystem::remove(path("service.json"));
    std::filesystem::remove(path("gantrel.state.json"));
    if (spaced) env_["FAKE_SPACED_ANSWERS"] = "1";
    RunResult plan = host({"plan"});
    ASSERT_EQ(plan.exit_code, 0) << describe(plan);
    applyOk();
    Json edited = kPair;
    edited["a"]["value"] = 2;
    declare(edited, kSource);
    RunResult update = host({"plan"});
    applyOk();
    // Puts value back to 1 for the next pass. Otherwise its first plan would show 2 and the two
    // runs would differ for a reason unrelated to the layout.
    declare(kPair, kSource);
    runs.push_back(plan.out + update.out + read("gantrel.state.json"));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// The reverse of creation: b refers to a, so b's destruction must be complete before a's begins.
TEST_F(CliTest, DestroyRemovesDependentsFirstAndEmptiesEverything) {
  declare(kPair, kSource);
  applyOk();
  RunResult destroy = host({"destroy", "-auto-approve"});
  ASSERT_EQ(destroy.exit_code, 0) << describe(destroy);
  EXPECT_LT(position(destroy.out, "fake_thing.b: Destruction complete"),
            position(destroy.out, "fake_thing.a: Destroying..."));
  EXPECT_TRUE(contains(destroy.out, "Destroy complete! Resources: 2 destroyed."));
  // The state file stays after a destroy, with an empty list of resources. A second destroy then
  // has nothing to do and still succeeds.
  EXPECT_TRUE(state()["resources"].empty());
  EXPECT_TRUE(serviceObjects().empty());
  RunResult nothing = host({"destroy", "-auto-approve"});
  EXPECT_EQ(nothing.exit_code, 0) << describe(nothing);
}

TEST_F(CliTest, ImportBringsAnObjectBackAndThePlanShowsOnlyTheDifferences) {
  declare({{"a", {{"name", "first"}, {"value", 1}}}});
  applyOk();
  // Drops a from the state only. The object must stay on the service, since the import further
  // down brings the same /thing/1 back.
  RunResult forget = host({"state", "rm", "fake_thing.a"});
  ASSERT_EQ(forget.exit_code, 0) << describe(forget);
  EXPECT_TRUE(contains(forget.out,
                       "Removed fake_thing.a from the state; the object on the "
                       "service is left as it is [id=/thing/1]"));
  EXPECT_EQ(serviceObjects().size(), 1u);

  // The declaration now says 7 while the object still holds 1. The import must record what the
  // service holds; had it recorded the declared value, the plan after it would show no change.
  declare({{"a", {{"name", "first"}, {"value", 7}}}});
  RunResult import = host({"import", "fake_thing.a", "/thing/1"});
  ASSERT_EQ(import.exit_code, 0) << describe(import);
  EXPECT_TRUE(contains(import.out, "fake_thing.a: Importing from ID \"/thing/1\"..."));
  EXPECT_TRUE(contains(import.out, "Import successful!"));
  RunResult plan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 2);
  EXPECT_TRUE(contains(plan.out, "~ value = 1 -> 7")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "Plan: 0 to add, 1 to change, 0 to destroy.")) << plan.out;

  // The first refusal relies on the import above, which put a back into the state. Each of these
  // must end with exit code 1 and its message on the error stream.
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"import", "fake_thing.a", "/thing/1"}, "fake_thing.a is already in the state"},
      {{"import", "fake_thing.zz", "/thing/1"}, "fake_thing.zz is not declared"},
      {{"import", "nonsense", "/thing/1"}, "invalid address \"nonsense\""},
      {{"state", "rm", "fake_thing.zz"}, "fake_thing.zz is not in the state"},
  };
  for (const auto& [args, message] : refusals) {
    RunResult r = host(args);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_TRUE(contains(r.err, message)) << describe(r);
  }
  // a has to leave the state again, or the next import would be refused as already there before
  // the identifier was looked up. Only /thing/1 was ever created, so /thing/99 finds nothing.
  host({"state", "rm", "fake_thing.a"});
  RunResult missing = host({"import", "fake_thing.a", "/thing/99"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(contains(missing.err, "Cannot import non-existent remote object")) << missing.err;
}

TEST_F(CliTest, SecretsNeverReachTheOutput) {
  declare({{"a", {{"name", "first"}, {"secret", "hunter2"}}}});
  RunResult apply = applyOk();
  RunResult show = host({"show"});
  ASSERT_EQ(show.exit_code, 0) << describe(show);
  EXPECT_TRUE(contains(show.out, "resource \"fake_thing\" \"a\" {")) << show.out;
  EXPECT_TRUE(contains(show.out, "secret = (sensitive value)")) << show.out;
  // From here on the plug-in's requests are logged, so the plan's error stream is searched for
  // secrets as well. The check for a request line below proves that logging was really on.
  env_["GANTREL_LOG"] = "debug";
  declare({{"a", {{"name", "first"}, {"secret", "hunter3"}}}});
  RunResult plan = host({"plan"});
  EXPECT_TRUE(contains(plan.out, "~ secret = (sensitive value)")) << plan.out;
  EXPECT_TRUE(contains(plan.err, "[DEBUG] plug-in request")) << plan.err;
  // Both streams of the three runs are searched, for the old and the new value alike, because a
  // plan of a change has both at hand.
  for (const RunResult* r : {&apply, &show, &plan}) {
    for (const char* secret : {"hunter2", "hunter3", "t0ken"}) {
      EXPECT_FALSE(contains(r->out + r->err, secret)) << secret << "\n" << describe(*r);
    }
  }
  // Debug logging is still on, so the exact match also shows that log lines stay out of the
  // standard output.
  RunResult list = host({"state", "list"});
  EXPECT_EQ(list.out, "fake_thing.a\n");
}

// A refused apply must leave neither a state file nor an object behind, and must exit with 1 so
// that a script can tell it from a finished one.
TEST_F(CliTest, ApplyAsksBeforeChanging) {
  declare({{"a", {{"name", "first"}}}});
  for (const std::string input : {"no\n", ""}) {
    RunResult r = host({"apply"}, input);
    EXPECT_EQ(r.exit_code, 1) << describe(r);
    EXPECT_TRUE(contains(r.out, "Only 'yes' will be accepted to approve.")) << r.out;
    EXPECT_TRUE(contains(r.out, "Cancelled")) << r.out;
    EXPECT_FALSE(exists("gantrel.state.json"));
    EXPECT_TRUE(serviceObjects().empty());
  }
  RunResult yes = host({"apply"}, "yes\n");
  EXPECT_EQ(yes.exit_code, 0) << describe(yes);
  EXPECT_EQ(serviceObjects().size(), 1u);
}

TEST_F(CliTest, FlagsAndEnvironment) {
  declare({{"a", {{"name", "first"}}}});
  // -chdir, and -state relative to it, from another folder.
  RunSpec s = spec({"-chdir", path(""), "apply", "-auto-approve", "-state", "other.json"});
  // Running from the root folder makes -chdir the only way to reach the declaration, and shows
  // that other.json is placed relative to that folder.
  s.cwd = "/";
  RunResult moved = run(s);
  ASSERT_EQ(moved.exit_code, 0) << describe(moved);
  EXPECT_TRUE(exists("other.json"));
  EXPECT_FALSE(exists("gantrel.state.json"));

  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out, err;
  };
  // The wrong calls end with 1 and name the culprit. An unknown command also lists the commands of
  // its own level: those of state after "state frob", the top ones after "frob".
  const Case cases[] = {
      {{"--version"}, 0, "gantrel-lite ", ""},
      {{"--help"}, 0, "import", ""},
      {{"validate"}, 0, "Success! The declaration is valid.", ""},
      {{"schema"}, 0, "\"fake_thing\"", ""},
      {{"-parallelism", "0", "plan"}, 1, "", "-parallelism"},
      {{"plan", "extra"}, 1, "", "extra"},
      {{"plan", "one", "two", "-three"}, 1, "", "not expected: one two -three\n"},
      {{"frob"}, 1, "", "Error: unknown command frob\n\nCommands:\n  validate "},
      {{"-chdir", ".", "frob"}, 1, "", "Error: unknown command frob\n"},
      {{"state", "frob"}, 1, "", "unknown command state frob\n\nCommands of state:\n  list "},
      {{"state"}, 1, "", "a command is required after gantrel-lite state\n"},
      {{}, 1, "", "a command is required after gantrel-lite\n"},
      {{"-plugin", "/nonexistent/plugin", "plan"},
       1,
       "",
       "the plug-in /nonexistent/plugin cannot be run"},
  };
  for (const auto& c : cases) {
    RunResult r = host(c.args);
    // Labels a failure with the first argument. The case without arguments needs the check, as
    // indexing an empty vector is undefined.
    const std::string given = c.args.empty() ? "(no arguments)" : c.args[0];
    EXPECT_EQ(r.exit_code, c.exit) << given << "\n" << describe(r);
    EXPECT_TRUE(contains(r.out, c.out)) << given << "\n" << describe(r);
    EXPECT_TRUE(contains(r.err, c.err)) << given << "\n" << describe(r);
  }
}

TEST_F(CliTest, GantrelLogKeepsTheLinesOfItsLevelAndAbove) {
  declare({{"a", {{"name", "first"}}}});
  // One sample line per level. The plug-in's line without a level counts as info: it shows at info
  // and is hidden at warn. The request line is the host's own and counts as debug.
  const std::string trace = "[TRACE] fake plug-in trace line", debug = "fake plug-in started",
                    info = "fake plug-in line without a level",
                    warn = "[WARN] fake plug-in warning line",
                    error = "[ERROR] fake plug-in error line",
                    request = "[DEBUG] fake_thing.a: plug-in request ",
                    unknown =
                        "Warning: GANTREL_LOG=\"verbose\" is not a log level (accepted: trace, "
                        "debug, info, warn, error, in any case); logging everything\n";
  struct Case {
    std::string level;
    std::vector<std::string> shown, hidden;
  };
  // Level names work in any case. An unknown one logs everything and adds a warning, which must
  // not appear for a valid level such as trace.
  const Case cases[] = {
      {"", {}, {trace, debug, info, warn, error, request}},
      {"trace", {trace, debug, info, warn, error, request}, {unknown}},
      {"DEBUG", {debug, info, warn, error, request}, {trace}},
      {"Info", {info, warn, error}, {trace, debug, request}},
      {"warn", {warn, error}, {info, debug}},
      {"ERROR", {error}, {warn}},
      {"verbose", {unknown, trace, error, request}, {}},
  };
  for (const auto& c : cases) {
    env_["GANTREL_LOG"] = c.level;
    RunResult r = host({"plan"});
    EXPECT_EQ(r.exit_code, 0) << c.level << "\n" << describe(r);
    for (const auto& line : c.shown)
      EXPECT_TRUE(contains(r.err, line)) << c.level << ": " << line << "\n" << r.err;
    for (const auto& line : c.hidden)
      EXPECT_FALSE(contains(r.err, line)) << c.level << ": " << line << "\n" << r.err;
  }
  // The host's lines name the address and the protocol method together.
  env_["GANTREL_LOG"] = "debug";
  RunResult r = host({"plan"});
  EXPECT_TRUE(contains(r.err, "[DEBUG] fake_thing.a: plug-in request ")) << r.err;
  EXPECT_TRUE(contains(r.err, ": PlanResourceChange\n")) << r.err;
  // A log file with a level keeps only the lines of that level and above.
  env_["GANTREL_LOG"] = "warn";
  env_["GANTREL_LOG_PATH"] = path("plugin.log");
  EXPECT_EQ(host({"validate"}).exit_code, 0);
  // An exact match, so the file holds the two lines in the order they were written and nothing of
  // the lower levels.
  EXPECT_EQ(read("plugin.log"), warn + "\n" + error + "\n");
}

TEST_F(CliTest, ThePlugInLogGoesWhereTheEnvironmentSays) {
  declare({{"a", {{"name", "first"}}}});
  RunResult quiet = host({"validate"});
  EXPECT_FALSE(contains(quiet.err, "fake plug-in started")) << quiet.err;
  env_["GANTREL_LOG"] = "debug";
  RunResult debug = host({"validate"});
  EXPECT_TRUE(contains(debug.err, "fake plug-in started")) << debug.err;
  // env_ carries over between runs, so the level from the run before has to be cleared to try the
  // log path by itself.
  env_["GANTREL_LOG"] = "";
  env_["GANTREL_LOG_PATH"] = path("plugin.log");
  RunResult logged = host({"validate"});
  EXPECT_FALSE(contains(logged.err, "fake plug-in started"));
  EXPECT_TRUE(contains(read("plugin.log"), "fake plug-in started"));
}

}  // namespace
}  // namespace testing_host
