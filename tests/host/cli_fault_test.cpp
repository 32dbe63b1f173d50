// gantrel-lite under faults: bad input, failing and dying plug-ins, a
// second run, a killed run. Whatever happens, the state stays valid and no
// object the service created goes unmentioned.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "base/format.h"
#include "tests/host/cli_fixture.h"

namespace testing_host {
namespace {

// Waits until the fake plug-in that a killed host left behind has finished
// and exited: it holds the store's lock for its life.
void waitForOrphanedPlugIn(const std::string& store) {
  // O_CREAT makes this work even when no plug-in ever made the lock file: the lock is then free
  // and flock returns at once. Otherwise LOCK_EX blocks until the holder's exit lets go of it.
  // Closing the descriptor gives the lock up again, so later runs can take it.
  int fd = ::open((store + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  // An ASSERT in a helper ends only the helper, not the test that called it.
  ASSERT_GE(fd, 0);
  ::flock(fd, LOCK_EX);
  ::close(fd);
}

// One object is applied first, so there is a real state to damage. The first half feeds bad
// declarations and compares the state file byte for byte. The second half breaks the state file
// itself and expects each command to refuse it and leave it as found.
TEST_F(CliTest, BadInputIsAnErrorAndLeavesTheStateAlone) {
  declare({{"a", {{"name", "first"}}}});
  applyOk();
  const std::string before = read("gantrel.state.json");
  // Each pair is a declaration and the part of the message it must cause. Positions are
  // line:column counted from 1: in the first case the 44th character is the brace standing where
  // the value of "name" should be. The raw strings must stay on one line with their exact spacing,
  // or the columns no longer match.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"resource\": {\"fake_thing\": {\"a\": {\"name\": }}}}",
       "gantrel.json:1:44: not valid JSON"},
      {R"({"resource": {"fake_thing": {"a": {"name": "${fake_thing.zz.id}"}}}})",
       "fake_thing.a: attribute \"name\": ${fake_thing.zz.id} refers to fake_thing.zz, which is "
       "not declared"},
      {R"({"resource": {"fake_thing": {"a": {"name": "${fake_thing.a.colour}"}}}})",
       "fake_thing has no attribute \"colour\""},
      {R"({"resource": {"fake_thing": {"a": {"name": "${fake_thing.b.id}"}, "b": {"name": "${fake_thing.a.id}"}}}})",
       "dependency cycle: fake_thing.a -> fake_thing.b -> fake_thing.a"},
      {R"({"resource": {"other_thing": {"a": {}}}})",
       "the provider has no resource type \"other_thing\""},
      {R"({"resource": {"fake_thing": {"a": {"name": "invalid"}}}})",
       "fake_thing.a: attribute \"name\": name may not be \"invalid\""},
      {R"({"resource": {"fake_thing": {"a": {"name": "x", "colour": "red"}}}})",
       "unknown attribute \"colour\""},
      // A second "a" would replace the first: renaming one resource to
      // another's name must not destroy an object.
      {R"({"resource": {"fake_thing": {"a": {"name": "first"}, "a": {"name": "second"}}}})",
       "gantrel.json:1:54: the key \"a\" is given twice in one object (first at "
       "gantrel.json:1:30)"},
      {R"({"resource": {"fake_thing": {"a": {"name": "first", "value": 1e400}}}})",
       "gantrel.json:1:62: the number 1e400 is out of range"},
  };
  for (const auto& [declaration, message] : cases) {
    write("gantrel.json", declaration);
    for (const char* command : {"validate", "plan", "apply"}) {
      // Only apply is judged with -auto-approve, which spares it the question. For validate and
      // plan the result is replaced by that of a second run without the flag.
      RunResult r = host({command, "-auto-approve"});
      if (std::string(command) != "apply") r = host({command});
      EXPECT_EQ(r.exit_code, 1) << command << " " << declaration << "\n" << describe(r);
      EXPECT_TRUE(contains(r.err, "Error: ")) << describe(r);
      EXPECT_TRUE(contains(r.err, message)) << command << " " << declaration << "\n" << describe(r);
    }
    // Compared once all three commands have run, so a write by any of them shows up here.
    EXPECT_EQ(read("gantrel.state.json"), before) << declaration;
  }

  // A broken state is refused as it stands, pointing at the copy kept before
  // its last write: taken as empty, it would make every object again.
  declare({{"a", {{"name", "first"}}}});
  // A complete resource entry, so that the cases built from it fail for the one thing each leaves
  // out or changes and not for a missing field.
  const std::string entry =
      R"({"address": "fake_thing.a", "type": "fake_thing", "name": "a", "id": "/thing/1",
          "attributes": {}})";
  // The cases go from text that is not JSON, through an unsupported version and missing lists, to
  // a file that is whole but contradicts itself. In the last one the regex turns the name into "b"
  // while the address still ends in ".a".
  const std::pair<std::string, std::string> states[] = {
      {"{\"format_version\": 1, \"resources\": [", "gantrel.state.json: not valid JSON"},
      {"{\"format_version\": 2}", "gantrel.state.json: state format version 2 is not supported"},
      {R"({"format_version": 1, "serial": 4, "pending_creates": []})",
       "gantrel.state.json: not a whole state file: \"resources\" is missing"},
      {R"({"format_version": 1, "serial": 4, "resources": [)" + entry + "]}",
       "gantrel.state.json: not a whole state file: \"pending_creates\" is missing"},
      {R"({"format_version": 1, "serial": 4, "pending_creates": [], "resources": [)" +
           std::regex_replace(entry, std::regex("\"name\": \"a\""), "\"name\": \"b\"") + "]}",
       "gantrel.state.json: resources[0]: \"address\" fake_thing.a disagrees with its \"name\" "
       "\"b\""},
  };
  for (const auto& [broken, message] : states) {
    write("gantrel.state.json", broken);
    for (const char* command : {"plan", "apply", "show", "state"}) {
      // state needs a subcommand, so it runs as "state list". Its result and that of apply stand;
      // plan and show are run again below without the flag.
      RunResult r = std::string(command) == "state" ? host({"state", "list"})
                                                    : host({command, "-auto-approve"});
      if (std::string(command) == "plan" || std::string(command) == "show") r = host({command});
      EXPECT_EQ(r.exit_code, 1) << command << "\n" << describe(r);
      // With "Error: " joined to the message, the file name must come first in the error and not
      // just somewhere in it.
      EXPECT_TRUE(contains(r.err, "Error: " + message)) << describe(r);
      EXPECT_TRUE(contains(r.err,
                           "The state file is left as it is and nothing was done. The copy kept "
                           "before its last write is gantrel.state.json.backup."))
          << describe(r);
    }
    // The broken text must survive exactly, since it may be all that is left to repair by hand.
    EXPECT_EQ(read("gantrel.state.json"), broken);
  }
  EXPECT_EQ(serviceObjects().size(), 1u);  // nothing sent
}

// A failed create stops only what depends on it: the rest is made, the
// skipped operations are named, and the run still ends in failure.
TEST_F(CliTest, AFailedCreateSkipsOnlyItsDependents) {
  // b refers to a, and c refers only to b, so c hangs on a at second hand. d and e refer to
  // nothing and must be made although a fails.
  declare({{"a", {{"name", "fail-create-a"}}},
           {"b", {{"name", "b"}, {"ref", "${fake_thing.a.id}"}}},
           {"c", {{"name", "c"}, {"ref", "${fake_thing.b.id}"}}},
           {"d", {{"name", "d"}}},
           {"e", {{"name", "e"}}}});
  RunResult r = host({"-parallelism", "1", "apply", "-auto-approve"});
  EXPECT_EQ(r.exit_code, 1) << describe(r);
  EXPECT_TRUE(contains(r.err, "Error: fake_thing.a: the service refused fail-create-a")) << r.err;
  // c is reported against a, the operation that failed, and not against b, which was itself
  // skipped.
  EXPECT_TRUE(contains(r.err,
                       "2 operations were not started because of the error above.\n"
                       "  fake_thing.b (create), which depends on fake_thing.a (create)\n"
                       "  fake_thing.c (create), which depends on fake_thing.a (create)\n"))
      << r.err;
  // A skipped operation must not be announced as started either.
  EXPECT_FALSE(contains(r.out, "fake_thing.b: Creating...")) << r.out;
  EXPECT_TRUE(contains(r.out, "fake_thing.e: Creation complete")) << r.out;
  EXPECT_TRUE(contains(r.out, "Stopped with errors. Resources: 2 added")) << r.out;
  // The state must match the service: a was refused and b and c were never sent, which leaves d
  // and e on both sides.
  const Json s = state();
  ASSERT_EQ(s["resources"].size(), 2u) << s.dump();
  EXPECT_EQ(s["resources"][0]["address"], "fake_thing.d");
  EXPECT_EQ(s["resources"][1]["address"], "fake_thing.e");
  EXPECT_TRUE(s["pending_creates"].empty()) << s.dump();  // nothing was sent for b, c
  EXPECT_EQ(serviceObjects().size(), 2u);
}

// Here the error arrives after the service already has the object. Dropping it would lose the
// object, so its id is kept and the entry is marked tainted, which makes the next plan replace it.
TEST_F(CliTest, ACreateThatFailsAfterTheObjectExistsIsKeptAndReplacedNextTime) {
  declare({{"a", {{"name", "fail-after-create-a"}}}});
  RunResult r = host({"apply", "-auto-approve"});
  EXPECT_EQ(r.exit_code, 1) << describe(r);
  EXPECT_TRUE(contains(r.err, "Error: fake_thing.a: created, but reading it back failed"));
  const Json s = state();
  ASSERT_EQ(s["resources"].size(), 1u);
  EXPECT_EQ(s["resources"][0]["id"], "/thing/1");
  EXPECT_EQ(s["resources"][0]["tainted"], true);
  RunResult plan = host({"plan"});
  EXPECT_TRUE(contains(plan.out, "# fake_thing.a is tainted, so must be replaced")) << plan.out;
  // A replacement counts once as an add and once as a destroy, and not as a change.
  EXPECT_TRUE(contains(plan.out, "Plan: 1 to add, 0 to change, 1 to destroy.")) << plan.out;
}

// The plug-in dies after the object is made but before its id comes back, so the host cannot tell
// whether the create happened. The test follows the pending entry from the crash, through runs
// that must not repeat the create, to the import that settles it.
TEST_F(CliTest, APlugInThatDiesMidCreateLeavesAPendingCreateToResolve) {
  declare({{"a", {{"name", "crash-a"}}}});
  RunResult r = host({"apply", "-auto-approve"});
  EXPECT_EQ(r.exit_code, 1) << describe(r);
  // Status 3 is the plug-in's own exit status; the host still ends with 1.
  EXPECT_TRUE(contains(r.err,
                       "fake_thing.a: the plug-in ended unexpectedly (exit status 3); the "
                       "create may have reached the service"))
      << r.err;
  Json s = state();
  ASSERT_EQ(s["pending_creates"].size(), 1u);
  // With no id known, the name is what a person has to find the object by, and the warnings below
  // quote it.
  EXPECT_EQ(s["pending_creates"][0]["look_for"], Json({{"name", "crash-a"}}));
  ASSERT_EQ(serviceObjects().size(), 1u);  // it did reach the service

  // Every run names it, and apply does not create it a second time.
  for (const char* command : {"plan", "apply", "show"}) {
    // As above, only apply keeps the result of the run with -auto-approve.
    RunResult next = host({command, "-auto-approve"});
    if (std::string(command) != "apply") next = host({command});
    EXPECT_TRUE(contains(next.err, "Warning: fake_thing.a: a create started at ")) << next.err;
    EXPECT_TRUE(contains(next.err, "Look on the service for a fake_thing with name \"crash-a\""))
        << next.err;
    EXPECT_TRUE(contains(next.err, "gantrel-lite import fake_thing.a ID")) << next.err;
    EXPECT_TRUE(contains(next.err, "gantrel-lite state rm fake_thing.a")) << next.err;
  }
  // The warning alone is not enough for apply: a create it had to hold back makes the run fail, so
  // a script does not take it for done.
  RunResult held = host({"apply", "-auto-approve"});
  EXPECT_EQ(held.exit_code, 1);
  EXPECT_TRUE(contains(held.err,
                       "fake_thing.a: not created: an earlier create of it may have "
                       "reached the service"))
      << held.err;
  // Two applies have run since the crash, and a repeated create would make this 2.
  EXPECT_EQ(serviceObjects().size(), 1u);

  // Importing the object by its id both records the resource and clears its pending create.
  RunResult import = host({"import", "fake_thing.a", "/thing/1"});
  ASSERT_EQ(import.exit_code, 0) << describe(import);
  s = state();
  EXPECT_TRUE(s["pending_creates"].empty());
  EXPECT_EQ(s["resources"][0]["id"], "/thing/1");
  // With -detailed-exitcode, 0 means that nothing is left to change, so the imported object fits
  // the declaration as it stands.
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
}

// The other way out of a pending create: state rm drops the record, after which the address is
// free to be created again.
TEST_F(CliTest, ForgettingAPendingCreateLetsTheNextApplyCreateIt) {
  declare({{"a", {{"name", "crash-a"}}}});
  host({"apply", "-auto-approve"});
  RunResult forget = host({"state", "rm", "fake_thing.a"});
  ASSERT_EQ(forget.exit_code, 0) << describe(forget);
  EXPECT_TRUE(contains(forget.out, "Forgot the pending create of fake_thing.a")) << forget.out;
  // The name has to change too, because "crash-a" would bring the plug-in down again.
  declare({{"a", {{"name", "fine"}}}});
  applyOk();
  EXPECT_EQ(state()["resources"].size(), 1u);
}

// Malformed answers are tried at two points: in reply to a create, and in reply to the request for
// the schema, which fails even a plan.
TEST_F(CliTest, GarbageFromThePlugInIsAClearError) {
  declare({{"a", {{"name", "garbage-a"}}}});
  RunResult r = host({"apply", "-auto-approve"});
  EXPECT_EQ(r.exit_code, 1) << describe(r);
  EXPECT_TRUE(contains(r.err, "the plug-in sent a malformed answer (not JSON, 16 bytes)")) << r.err;

  // Each run gets a copy of env_ when it starts, so this affects only the runs from here on.
  env_["FAKE_SCHEMA_GARBAGE"] = "1";
  // Taken after the failed apply, so the comparison covers the plan alone.
  const std::string before = read("gantrel.state.json");
  RunResult schema = host({"plan"});
  EXPECT_EQ(schema.exit_code, 1);
  EXPECT_TRUE(contains(schema.err,
                       "Error: reading the plug-in's schema: the plug-in sent a "
                       "malformed answer (not JSON"))
      << schema.err;
  EXPECT_EQ(read("gantrel.state.json"), before);
}

// A read that fails must not pass for an object that is gone. If it did, apply would drop the
// entry and create a second object; instead the run ends and the state keeps its exact text.
TEST_F(CliTest, ARefreshFailureStopsThePlan) {
  declare({{"a", {{"name", "first"}}}});
  applyOk();
  const std::string before = read("gantrel.state.json");
  env_["FAKE_READ_FAIL"] = "1";
  RunResult r = host({"apply", "-auto-approve"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "Error: fake_thing.a: the service is unreachable")) << r.err;
  EXPECT_EQ(read("gantrel.state.json"), before);
}

// Two FIFOs hold the first apply still at a known point: the plug-in writes to "started" once it
// is inside the create, then waits on "release". That leaves the first run holding the state's
// lock while the others try, with no sleeps to tune.
TEST_F(CliTest, ASecondApplyWhileOneRunsIsRefused) {
  ASSERT_EQ(::mkfifo(path("started").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(path("release").c_str(), 0600), 0);
  env_["FAKE_STARTED"] = path("started");
  env_["FAKE_RELEASE"] = path("release");
  declare({{"a", {{"name", "block-a"}}}});
  Running first(spec({"apply", "-auto-approve"}));
  {
    // Opening blocks until the plug-in is inside the create.
    int started = ::open(path("started").c_str(), O_RDONLY);
    char c;
    // One byte proves that the plug-in got there; a result of 0 would mean it closed the FIFO
    // without writing.
    ASSERT_EQ(::read(started, &c, 1), 1);
    ::close(started);
  }
  for (const char* command : {"apply", "destroy"}) {
    RunResult second = host({command, "-auto-approve"});
    EXPECT_EQ(second.exit_code, 1) << describe(second);
    // The message has to name the run that holds the lock, by process id and command, so the
    // expected text is built from the first run's pid.
    EXPECT_TRUE(contains(second.err,
                         "Error: the state gantrel.state.json is locked by another "
                         "run (process " +
                             std::to_string(first.pid()) + ", apply since "))
        << second.err;
  }
  // Opening for writing blocks until the plug-in has the FIFO open for reading; the byte then lets
  // the create finish.
  int release = ::open(path("release").c_str(), O_WRONLY);
  ASSERT_EQ(::write(release, "x", 1), 1);
  ::close(release);
  // The refused runs must not have disturbed the first one, which still succeeds and records its
  // object.
  RunResult done = first.wait();
  EXPECT_EQ(done.exit_code, 0) << describe(done);
  EXPECT_EQ(state()["resources"].size(), 1u);
}

// Reads the run's output until it has created this many objects.
void waitForCompletions(Running& run, int count) {
  std::string line;
  // The count is tested before the next read, so nothing more is read, and nothing can block, once
  // enough lines were seen. The loop also ends when the output does, possibly with fewer than
  // count.
  for (int complete = 0; complete < count && run.readLine(line);) {
    if (contains(line, "Creation complete")) ++complete;
  }
}

// Makes t0, t1 and so on, named check-0, check-1 and so on. No two names are equal, which lets a
// repeated name on the service be read as a double create, and there are no references to force an
// order.
Json manyThings(int count) {
  Json things = Json::object();
  for (int i = 0; i < count; ++i) {
    things["t" + std::to_string(i)] = {{"name", "check-" + std::to_string(i)}};
  }
  return things;
}

// Every object on the service is in the state, or named by a warning, and
// none was made twice.
void expectEveryObjectAccountedFor(const Json& objects, const Json& state,
                                   const std::string& warnings) {
  std::set<std::string> recorded, names;
  for (const auto& r : state["resources"])
    recorded.insert(r["id"].get<std::string>());
  for (const auto& [id, object] : objects.items()) {
    const std::string name = object["name"].get<std::string>();
    // insert reports false in second when the name was already there.
    EXPECT_TRUE(names.insert(name).second) << name << " exists twice";
    // An id in the state settles the object; only the others need a warning.
    if (recorded.contains(id)) continue;
    // The closing quote is part of the search: without it, a warning about check-10 would also
    // count for check-1.
    EXPECT_TRUE(contains(warnings, "with name \"" + name + "\""))
        << id << " " << name << " is unaccounted for";
  }
}

// SIGKILL gives the host no chance to tidy up, so what it had already written must be enough to
// account for every object. That is checked twice: for the state as the kill left it, and after
// another apply has made what was still missing.
TEST_F(CliTest, AKilledApplyLosesNoObject) {
  declare(manyThings(20));
  // Slows each create down, so that the kill lands while some of the 20 are still to be made.
  env_["FAKE_CREATE_DELAY_MS"] = "20";
  {
    Running apply(spec({"apply", "-auto-approve"}));
    waitForCompletions(apply, 5);
    apply.kill(SIGKILL);
    RunResult killed = apply.wait();
    EXPECT_EQ(killed.signal, SIGKILL);
  }
  // The plug-in outlives its host and may still be adding objects. Reading the service before it
  // exits could miss one.
  waitForOrphanedPlugIn(path("service.json"));
  env_.erase("FAKE_CREATE_DELAY_MS");
  // This snapshot and the state below must be taken before the next apply changes both; the last
  // check needs them as they were.
  const Json objects = serviceObjects();
  EXPECT_LT(objects.size(), 20u);
  const Json s = state();  // valid JSON, or this throws
  EXPECT_FALSE(s["pending_creates"].empty());
  // Only creates already sent are pending: at most one per worker.
  EXPECT_LE(s["pending_creates"].size(), 10u) << s.dump();

  // They are held back, and the plan says how many.
  RunResult plan = host({"plan", "-detailed-exitcode"});
  // 2 says that changes remain: besides the pending creates, some things were never sent.
  EXPECT_EQ(plan.exit_code, 2) << describe(plan);
  EXPECT_TRUE(contains(plan.out,
                       base::format(", %d held back until resolved.", s["pending_creates"].size())))
      << plan.out;

  RunResult again = host({"apply", "-auto-approve"});
  expectEveryObjectAccountedFor(serviceObjects(), state(), again.err);
  EXPECT_EQ(again.exit_code, 1) << describe(again);  // the pending ones are held back
  // The earlier objects are checked against the earlier state, with the later run's warnings
  // covering the creates that were pending then.
  expectEveryObjectAccountedFor(objects, s, again.err);
}

// Unlike a kill, SIGINT lets the host wait for the creates it has sent and record them. Nothing
// may stay pending, and state and service must agree without any warning.
TEST_F(CliTest, AnInterruptFinishesWhatIsUnderWayAndRecordsIt) {
  declare(manyThings(20));
  env_["FAKE_CREATE_DELAY_MS"] = "20";
  Running apply(spec({"apply", "-auto-approve"}));
  waitForCompletions(apply, 3);
  apply.kill(SIGINT);
  RunResult r = apply.wait();
  // All that was begun is recorded, yet the declaration was not fully applied, so the run still
  // counts as failed.
  EXPECT_EQ(r.exit_code, 1) << describe(r);
  EXPECT_TRUE(contains(r.err, "Interrupt received")) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "Error: interrupted: the operations under way were finished and "
                       "recorded"))
      << r.err;
  waitForOrphanedPlugIn(path("service.json"));
  const Json s = state();
  EXPECT_TRUE(s["pending_creates"].empty()) << s.dump();
  EXPECT_EQ(s["resources"].size(), serviceObjects().size());
  // Fewer than 20 shows that no further creates were started after the interrupt.
  EXPECT_LT(s["resources"].size(), 20u);
}

}  // namespace
}  // namespace testing_host
