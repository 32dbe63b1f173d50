// gantrel-lite, the real plug-in and nivora-sim together, as an operator
// runs them: each test starts the simulator on a free port and applies
// declarations of nivora_check resources against it.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

#include "tests/host/sim_cli_fixture.h"
#include "tests/sim/sim_process.h"

namespace testing_host {
namespace {

// A working check that differs between callers only in name and url. metric is a list of two
// blocks, while collector and http are given as single objects. No type is set, though a later
// plan shows that the state holds "http".
Json httpCheck(const std::string& name, const std::string& url) {
  return {{"name", name},
          {"period", "60s"},
          {"collector", {{"id", "/broker/1"}}},
          {"http", {{"url", url}}},
          {"metric",
           {{{"name", "code"}, {"type", "text"}},
            {{"name", "duration"}, {"type", "numeric"}, {"unit", "seconds"}}}},
          {"tags", {"env:test"}}};
}

// Adds to the simulator fixture the means to write a declaration, to script faults and to read
// what the service holds. Tests set bundles() against state(), the service's side against the
// host's own record, so a check that is lost or doubled shows up as a difference.
class E2eTest : public SimCliTest {
 protected:
  void killAnApplyOfTwentyChecks();
  // Keys of checks become the last part of the address: {"web": ...} gives nivora_check.web. The
  // provider block is left empty, so the token has to come from the environment.
  void declareChecks(const Json& checks) const {
    write("gantrel.json",
          Json{{"provider", {{"nivora", Json::object()}}}, {"resource", {{"nivora_check", checks}}}}
              .dump(2));
  }
  void useExample(const std::string& name) const {
    std::ifstream in(std::string(NIVORA_SOURCE_DIR) + "/examples/" + name + "/gantrel.json");
    std::stringstream text;
    text << in.rdbuf();
    write("gantrel.json", text.str());
  }

  // The check bundles the simulator holds, by CID.
  std::map<std::string, Json> bundles() const {
    auto reply = sim_->call("GET", "/_sim/dump", "", nullptr);
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::map<std::string, Json> out;
    // Kept in a variable because the loop holds a reference into it; ranging over
    // Json::parse(...)["objects"] directly would, before C++23, leave that reference dangling.
    const Json dump = Json::parse(reply.body);
    for (const auto& object : dump["objects"]) {
      // Objects of other types, or without a _cid, are passed over. The map sorts CIDs as text, so
      // /check_bundle/10 comes before /check_bundle/2.
      const std::string cid = object.value("_cid", "");
      if (cid.starts_with("/check_bundle/")) out[cid] = object;
    }
    return out;
  }
  // Hands the simulator one rule: match picks the requests, the other keys say how many are struck
  // and what happens to them. A failed ASSERT leaves this helper alone, not the test that called
  // it.
  void fault(const Json& rule) const {
    ASSERT_EQ(sim_->call("POST", "/_sim/faults", rule.dump(), nullptr).status / 100, 2);
  }
};

TEST_F(E2eTest, TheWebCheckExampleAppliesAndLeavesNoChange) {
  useExample("web-check");
  RunResult apply = applyOk();
  EXPECT_TRUE(contains(apply.out, "nivora_check.web: Creating...")) << apply.out;
  EXPECT_TRUE(contains(apply.out, "nivora_check.web: Creation complete after ")) << apply.out;
  EXPECT_TRUE(contains(apply.out, "[id=/check_bundle/1]")) << apply.out;
  const auto onService = bundles();
  ASSERT_EQ(onService.size(), 1u);
  EXPECT_EQ(onService.begin()->second["display_name"], "example.com home page");
  EXPECT_EQ(state()["resources"][0]["id"], "/check_bundle/1");

  // With -detailed-exitcode a plan exits 0 when nothing is to change, 2 when something is and 1 on
  // an error. Right after an apply it has to be 0; a value that came back from the service in
  // another form would show here as a change.
  RunResult plan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 0) << describe(plan);
  RunResult show = host({"show"});
  EXPECT_TRUE(contains(show.out, "id                 = \"/check_bundle/1\"")) << show.out;
}

TEST_F(E2eTest, TheJsonCheckExampleAppliesAndLeavesNoChange) {
  useExample("json-check");
  applyOk();
  EXPECT_EQ(bundles().begin()->second["type"], "json");
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
}

TEST_F(E2eTest, AnEditUpdatesInPlaceAndATypeChangeReplaces) {
  Json checks = {{"web", httpCheck("web", "https://example.com/")}};
  declareChecks(checks);
  applyOk();

  checks["web"]["period"] = "120s";
  declareChecks(checks);
  RunResult plan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 2) << describe(plan);
  EXPECT_TRUE(contains(plan.out, "~ period = \"60s\" -> \"120s\"")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "Plan: 0 to add, 1 to change, 0 to destroy.")) << plan.out;
  RunResult update = applyOk();
  EXPECT_TRUE(contains(update.out, "nivora_check.web: Modifications complete after "))
      << update.out;
  EXPECT_EQ(bundles().at("/check_bundle/1")["period"], 120);
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);

  checks["web"]["type"] = "json";
  // The block is copied under its new name before the old one is erased; the other way round there
  // would be nothing left to copy.
  checks["web"]["json"] = checks["web"]["http"];
  checks["web"].erase("http");
  declareChecks(checks);
  plan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 2) << describe(plan);
  EXPECT_TRUE(contains(plan.out, "-/+ resource \"nivora_check\" \"web\"")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "\"http\" -> \"json\" # forces replacement")) << plan.out;
  // A replacement counts as one add and one destroy, not as a change.
  EXPECT_TRUE(contains(plan.out, "Plan: 1 to add, 0 to change, 1 to destroy.")) << plan.out;
  applyOk();
  const auto onService = bundles();
  ASSERT_EQ(onService.size(), 1u);
  // The new object has its own CID; being the only one left, it shows that /check_bundle/1 was
  // deleted as well.
  EXPECT_EQ(onService.begin()->first, "/check_bundle/2");
  EXPECT_EQ(onService.begin()->second["type"], "json");
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
}

TEST_F(E2eTest, DestroyEmptiesTheStateAndTheService) {
  declareChecks({{"a", httpCheck("a", "https://a.example.com/")},
                 {"b", httpCheck("b", "https://b.example.com/")}});
  applyOk();
  ASSERT_EQ(bundles().size(), 2u);
  RunResult destroy = host({"destroy", "-auto-approve"});
  ASSERT_EQ(destroy.exit_code, 0) << describe(destroy);
  EXPECT_TRUE(contains(destroy.out, "Destroy complete! Resources: 2 destroyed."));
  EXPECT_TRUE(state()["resources"].empty());
  EXPECT_TRUE(bundles().empty());
}

TEST_F(E2eTest, ACheckDeletedOutsideIsNamedAndRefreshFalseGetsPastIt) {
  Json checks = {{"a", httpCheck("a", "https://a.example.com/")},
                 {"b", httpCheck("b", "https://b.example.com/")}};
  declareChecks(checks);
  applyOk();
  // Which check gets which CID depends on the order of the creates, so the ids are taken from the
  // state by address.
  std::map<std::string, std::string> ids;
  const Json recorded = state();
  for (const auto& r : recorded["resources"])
    ids[r["address"].get<std::string>()] = r["id"].get<std::string>();
  // Sent straight to the service, so the state still lists the check after it is gone.
  ASSERT_EQ(sim_->call("DELETE", "/v2" + ids["nivora_check.a"]).status, 204);

  // A plan first reads the recorded objects again, and the 404 for a stops it. The message carries
  // the command that gets past it, on a line of its own.
  RunResult blocked = host({"plan"});
  EXPECT_EQ(blocked.exit_code, 1) << describe(blocked);
  EXPECT_TRUE(contains(blocked.err,
                       "Error: nivora_check.a: fetching check bundle: API response "
                       "code 404:"))
      << blocked.err;
  EXPECT_TRUE(contains(blocked.err, "\n    gantrel-lite state rm nivora_check.a\n")) << blocked.err;

  // The rest of the declaration still applies, against the state as stored.
  checks["b"]["period"] = "120s";
  declareChecks(checks);
  // Without the refresh nothing asks the service about a, whose declaration still equals its
  // record, so b is the one change.
  RunResult apply = host({"apply", "-auto-approve", "-refresh=false"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  EXPECT_TRUE(contains(apply.out, "Resources: 0 added, 1 changed, 0 destroyed.")) << apply.out;
  EXPECT_EQ(bundles().at(ids["nivora_check.b"])["period"], 120);
  EXPECT_EQ(host({"plan", "-refresh=false", "-detailed-exitcode"}).exit_code, 0);

  // Forgetting the deleted check lets the next apply make it again.
  ASSERT_EQ(host({"state", "rm", "nivora_check.a"}).exit_code, 0);
  RunResult recreate = applyOk();
  EXPECT_TRUE(contains(recreate.out, "Resources: 1 added, 0 changed, 0 destroyed."))
      << recreate.out;
  EXPECT_EQ(bundles().size(), 2u);
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
}

TEST_F(E2eTest, TargetAppliesAndDestroysOnlyWhatItNames) {
  declareChecks({{"a", httpCheck("a", "https://a.example.com/")},
                 {"b", httpCheck("b", "https://b.example.com/")}});
  RunResult first = host({"apply", "-auto-approve", "-target", "nivora_check.a"});
  ASSERT_EQ(first.exit_code, 0) << describe(first);
  EXPECT_TRUE(contains(first.err, "-target is in effect: this plan is partial.")) << first.err;
  EXPECT_EQ(bundles().size(), 1u);
  // Within the target nothing is left to do (0), while the whole declaration still lacks b (2).
  EXPECT_EQ(host({"plan", "-target", "nivora_check.a", "-detailed-exitcode"}).exit_code, 0);
  RunResult rest = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(rest.exit_code, 2) << describe(rest);
  EXPECT_TRUE(contains(rest.out, "Plan: 1 to add, 0 to change, 0 to destroy.")) << rest.out;
  applyOk();
  EXPECT_EQ(bundles().size(), 2u);

  RunResult destroy = host({"destroy", "-auto-approve", "-target", "nivora_check.b"});
  ASSERT_EQ(destroy.exit_code, 0) << describe(destroy);
  EXPECT_TRUE(contains(destroy.out, "Destroy complete! Resources: 1 destroyed.")) << destroy.out;
  ASSERT_EQ(bundles().size(), 1u);
  EXPECT_EQ(bundles().begin()->second["display_name"], "a");
  ASSERT_EQ(state()["resources"].size(), 1u);
  EXPECT_EQ(state()["resources"][0]["address"], "nivora_check.a");
}

TEST_F(E2eTest, AnImportedCheckPlansOnlyTheDifferencesOfTheDeclaration) {
  Json checks = {{"web", httpCheck("web", "https://example.com/")}};
  declareChecks(checks);
  applyOk();
  // state rm drops the record and leaves the object on the service, which is what gives the import
  // something to fetch.
  ASSERT_EQ(host({"state", "rm", "nivora_check.web"}).exit_code, 0);
  checks["web"]["tags"] = {"env:test", "owner:ops"};
  declareChecks(checks);
  RunResult import = host({"import", "nivora_check.web", "/check_bundle/1"});
  ASSERT_EQ(import.exit_code, 0) << describe(import);
  RunResult plan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 2) << describe(plan);
  EXPECT_TRUE(contains(plan.out, "+ \"owner:ops\",")) << plan.out;
  EXPECT_TRUE(contains(plan.out, "Plan: 0 to add, 1 to change, 0 to destroy.")) << plan.out;
  // Nothing but the tags differs.
  const size_t changed = std::count(plan.out.begin(), plan.out.end(), '~');
  EXPECT_EQ(changed, 3u) << plan.out;  // the legend, the resource and its tags
  applyOk();
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
}

TEST_F(E2eTest, AScripted503OnACreateStillRecordsEveryObject) {
  // Struck once, with count 1, and the apply must still succeed, so the refused create has to be
  // sent again within the same run.
  fault({{"match", "POST /check_bundle"}, {"count", 1}, {"status", 503}, {"body", "busy"}});
  Json checks;
  for (const char* name : {"a", "b", "c"})
    checks[name] = httpCheck(name, "https://example.com/");
  declareChecks(checks);
  applyOk();
  std::set<std::string> recorded;
  const Json now = state();
  for (const auto& r : now["resources"])
    recorded.insert(r["id"].get<std::string>());
  std::set<std::string> onService;
  for (const auto& [cid, _] : bundles())
    onService.insert(cid);
  // Equality works both ways: an object made but not recorded would be extra on the service, a
  // record without an object extra in the state.
  EXPECT_EQ(recorded, onService);
  EXPECT_EQ(onService.size(), 3u);
}

// With creates refused at random, each apply goes on past the refusals:
// every check is tried in the first run, and a few runs make each check
// exactly once. The refusals are answered at once (a 409 is not retried), so
// the test never waits for the client's backoff.
TEST_F(E2eTest, CreatesRefusedAtRandomAreEachMadeOnceAcrossApplies) {
  // At 0.3 about 18 of the 60 creates are refused in the first run, about 5 of those 18 in the
  // second and 2 in the third, so a few runs are enough.
  fault({{"match", "POST /check_bundle"},
         {"fraction", 0.3},
         {"seed", 7},
         {"status", 409},
         {"body", "try later"}});
  constexpr int kChecks = 60;
  Json checks;
  for (int i = 0; i < kChecks; ++i)
    checks["c" + std::to_string(i)] = httpCheck("check " + std::to_string(i), "https://x.example/");
  declareChecks(checks);
  RunResult first = host({"-parallelism", "20", "apply", "-auto-approve"});
  EXPECT_EQ(first.exit_code, 1) << describe(first);
  // Counts the starts by searching on from one character past the last hit. 60 of them mean that
  // no refusal kept another check from being tried.
  const auto creating = [](const std::string& out) {
    size_t n = 0;
    for (size_t at = out.find(": Creating..."); at != std::string::npos;
         at = out.find(": Creating...", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(creating(first.out), static_cast<size_t>(kChecks)) << first.out;
  EXPECT_FALSE(contains(first.err, "not started")) << first.err;
  // runs counts the first apply too, and reaching 15 fails the test, so success has to come within
  // 14 runs. The chance that some check is refused 14 times over is about 60 * 0.3^14, or three in
  // a million.
  int runs = 1;
  for (RunResult again = first; again.exit_code != 0 && runs < 15; ++runs)
    again = host({"-parallelism", "20", "apply", "-auto-approve"});
  EXPECT_LT(runs, 15);
  // Copies are counted by display_name, since a check made twice has two CIDs and one name.
  std::map<std::string, int> copies;
  std::set<std::string> onService;
  for (const auto& [cid, bundle] : bundles()) {
    ++copies[bundle["display_name"].get<std::string>()];
    onService.insert(cid);
  }
  EXPECT_EQ(copies.size(), static_cast<size_t>(kChecks));
  for (const auto& [name, n] : copies)
    EXPECT_EQ(n, 1) << name;
  std::set<std::string> recorded;
  const Json now = state();
  for (const auto& r : now["resources"])
    recorded.insert(r["id"].get<std::string>());
  EXPECT_EQ(recorded, onService);
  ASSERT_EQ(sim_->call("DELETE", "/_sim/faults", "", nullptr).status / 100, 2);
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
}

// The service makes the object but the answer is lost: the create is not
// sent again, and the host names it as a pending create, as after a crash.
TEST_F(E2eTest, LostCreateAnswersAreNamedAndNeverMadeTwice) {
  fault({{"match", "POST /check_bundle"}, {"drop_answer", true}, {"fraction", 0.3}, {"seed", 5}});
  constexpr int kChecks = 12;
  Json checks;
  for (int i = 0; i < kChecks; ++i)
    checks["c" + std::to_string(i)] = httpCheck("check " + std::to_string(i), "https://x.test/");
  declareChecks(checks);
  RunResult first = host({"apply", "-auto-approve"});
  EXPECT_EQ(first.exit_code, 1) << describe(first);
  EXPECT_TRUE(contains(first.err, "the object may exist on the service")) << first.err;

  const Json after = state();
  std::set<std::string> recorded;
  for (const auto& r : after["resources"])
    recorded.insert(r["id"].get<std::string>());
  const size_t pending = after["pending_creates"].size();
  // Makes sure that the fault struck at all; with no lost answer the rest would prove nothing.
  EXPECT_GT(pending, 0u);
  // A check is on one side or the other: with three answers lost, nine are recorded and three
  // pending.
  EXPECT_EQ(recorded.size() + pending, size_t{kChecks});

  ASSERT_EQ(sim_->call("DELETE", "/_sim/faults", "", nullptr).status / 100, 2);
  RunResult again = host({"apply", "-auto-approve"});
  std::set<std::string> names;
  for (const auto& [cid, bundle] : bundles()) {
    const std::string name = bundle["display_name"].get<std::string>();
    EXPECT_TRUE(names.insert(name).second) << name << " was made twice";
    // What the first run did not record is there through a lost answer, and the second run has to
    // name it to the operator.
    if (!recorded.contains(cid)) {
      EXPECT_TRUE(contains(again.err, "with name \"" + name + "\"")) << name << "\n" << again.err;
    }
  }
  EXPECT_EQ(names.size(), size_t{kChecks});
}

TEST_F(E2eTest, LostDeleteAnswersStillDestroyEverything) {
  Json checks;
  for (int i = 0; i < 6; ++i)
    checks["c" + std::to_string(i)] = httpCheck("check " + std::to_string(i), "https://x.test/");
  declareChecks(checks);
  applyOk();
  // Each lost answer costs its delete a real one-second wait before the retry.
  fault({{"match", "DELETE /check_bundle"}, {"drop_answer", true}, {"count", 3}});
  // A delete whose answer was lost is sent again and may find its object already gone; that has to
  // count as destroyed, not as an error.
  RunResult destroy = host({"destroy", "-auto-approve"});
  ASSERT_EQ(destroy.exit_code, 0) << describe(destroy);
  EXPECT_TRUE(state()["resources"].empty());
  EXPECT_TRUE(bundles().empty());
  const Json journal = Json::parse(sim_->call("GET", "/_sim/journal", "", nullptr).body);
  // The journal shows that three answers really were dropped; the checks above would pass just as
  // well if the fault had matched nothing.
  int lost = 0;
  for (const auto& e : journal)
    lost += e["method"] == "DELETE" && e.value("answer_dropped", false);
  EXPECT_EQ(lost, 3);
}

// The plug-in a gantrel-lite runs: its child process.
pid_t childOf(pid_t parent) {
  // Linux lists processes as numbered folders in /proc. Entries whose stat cannot be read, be they
  // other files or processes that ended meanwhile, are skipped; -1 is returned when no process has
  // this parent.
  DIR* proc = ::opendir("/proc");
  pid_t found = -1;
  while (dirent* entry = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    // The name in brackets can itself hold blanks or brackets, so the fields are read from behind
    // the last one: from "812 (a) b) S 790 1" rest holds "S 790 1", which gives state S and ppid
    // 790.
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid == parent) found = std::atoi(entry->d_name);
  }
  ::closedir(proc);
  return found;
}

// Declares 20 checks and kills an apply of them with -parallelism 10 once
// four are made; returns when the plug-in has finished what it had under way.
void E2eTest::killAnApplyOfTwentyChecks() {
  // Orphans of the killed host come to this process, so that it can wait
  // for the plug-in to finish what it had under way.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Each create is held for 40 ms, so that others are still under way when the fourth one
  // completes and the kill comes.
  fault({{"match", "POST /check_bundle"}, {"delay_ms", 40}});
  Json checks;
  for (int i = 0; i < 20; ++i) {
    checks["c" + std::to_string(i)] =
        httpCheck("check " + std::to_string(i), "https://example.com/");
  }
  declareChecks(checks);
  Running apply(spec({"-parallelism", "10", "apply", "-auto-approve"}));
  std::string line;
  for (int complete = 0; complete < 4 && apply.readLine(line);) {
    if (contains(line, "Creation complete")) ++complete;
  }
  // Looked up while the host lives: once it is dead the plug-in has this process as its parent and
  // childOf would find nothing.
  const pid_t plugin = childOf(apply.pid());
  ASSERT_GT(plugin, 0);
  // SIGKILL cannot be caught, so the state file stays as the host last wrote it, with no tidying
  // up at exit.
  apply.kill(SIGKILL);
  // The host must be gone before the waitpid that follows, because only then is the plug-in a
  // child of this process. After that wait no create is under way, and the callers can compare
  // service and state at rest.
  EXPECT_EQ(apply.wait().signal, SIGKILL);
  ::waitpid(plugin, nullptr, 0);
  ASSERT_EQ(sim_->call("DELETE", "/_sim/faults", "", nullptr).status / 100, 2);
}

TEST_F(E2eTest, AKilledParallelApplyLeavesEveryCheckInTheStateOrNamed) {
  killAnApplyOfTwentyChecks();
  const Json killedState = state();  // a valid state file, or this throws
  EXPECT_FALSE(killedState["pending_creates"].empty()) << killedState.dump();
  // With -parallelism 10 no more than ten creates can be open at once.
  EXPECT_LE(killedState["pending_creates"].size(), 10u) << killedState.dump();

  RunResult again = host({"apply", "-auto-approve"});
  std::set<std::string> recorded;
  const Json now = state();
  for (const auto& r : now["resources"])
    recorded.insert(r["id"].get<std::string>());
  for (const auto& [cid, bundle] : bundles()) {
    if (recorded.contains(cid)) continue;
    const std::string name = bundle["display_name"].get<std::string>();
    EXPECT_TRUE(contains(again.err, "with name \"" + name + "\""))
        << cid << " (" << name << ") is unaccounted for\n"
        << again.err;
  }
  // Checks whose create may have been sent are held back, never made twice.
  std::set<std::string> names;
  for (const auto& [cid, bundle] : bundles()) {
    EXPECT_TRUE(names.insert(bundle["display_name"].get<std::string>()).second)
        << bundle["display_name"];
  }
}

// After a kill, state resolve imports each pending create's object and
// forgets those that made none (here one whose check was deleted since).
TEST_F(E2eTest, StateResolveImportsWhatAKilledApplyMadeAndForgetsTheRest) {
  killAnApplyOfTwentyChecks();
  const Json killed = state();
  ASSERT_FALSE(killed["pending_creates"].empty()) << killed.dump();
  std::set<std::string> recordedBefore;
  for (const auto& r : killed["resources"])
    recordedBefore.insert(r["id"].get<std::string>());
  std::vector<std::string> made;  // by the pending creates
  // On the service but not in the state: these came from creates that were sent and not yet
  // recorded when the host died.
  for (const auto& [cid, _] : bundles()) {
    if (!recordedBefore.contains(cid)) made.push_back(cid);
  }
  ASSERT_FALSE(made.empty());
  // Takes away one such object, so that at least one pending create has nothing to be found.
  ASSERT_EQ(sim_->call("DELETE", "/v2" + made.front()).status / 100, 2);

  RunResult resolve = host({"state", "resolve"});
  EXPECT_EQ(resolve.exit_code, 0) << describe(resolve);
  const Json resolved = state();
  EXPECT_TRUE(resolved["pending_creates"].empty()) << resolved.dump();
  std::set<std::string> recorded;
  for (const auto& r : resolved["resources"])
    recorded.insert(r["id"].get<std::string>());
  // Equal sizes mean that no object was imported under two addresses.
  EXPECT_EQ(recorded.size(), resolved["resources"].size());
  for (const auto& [cid, bundle] : bundles())
    EXPECT_TRUE(recorded.contains(cid)) << cid << " " << bundle["display_name"];
  for (const auto& p : killed["pending_creates"]) {
    const std::string address = p["address"].get<std::string>();
    EXPECT_TRUE(contains(resolve.out, address + ": found a nivora_check with name") ||
                contains(resolve.out, address + ": no nivora_check with name"))
        << address << "\n"
        << resolve.out;
  }
  EXPECT_TRUE(contains(resolve.out, "forgot the pending create, and the next apply creates it"))
      << resolve.out;

  // The next apply makes only what is missing, each check once.
  RunResult apply = host({"apply", "-auto-approve"});
  EXPECT_EQ(apply.exit_code, 0) << describe(apply);
  std::set<std::string> names;
  for (const auto& [cid, bundle] : bundles())
    EXPECT_TRUE(names.insert(bundle["display_name"].get<std::string>()).second) << cid;
  // The deleted check is back and none of the others was made again: 20 names for 20 checks.
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
  EXPECT_TRUE(contains(host({"state", "resolve"}).out, "No pending creates"));
}

// Creates whose answers were lost, of every type that makes an object: each
// is found on the service by what the host records and imported as it was.
TEST_F(E2eTest, StateResolveFindsObjectsOfEveryTypeOnTheService) {
  for (const std::string example : {"dashboards", "rule-sets"}) {
    SCOPED_TRACE(example);
    useExample(example);
    applyOk();
    Json s = state();
    const Json applied = s["resources"];
    Json kept = Json::array();
    Json pending = Json::array();
    for (const auto& r : applied) {
      if (r["type"] == "nivora_check") {
        kept.push_back(r);
        continue;
      }
      // Imitates what the host records for a create: those of the four keys that hold a text which
      // is not empty. An object with a title and none of the others is looked for by its title
      // alone.
      Json look_for = Json::object();
      for (const char* key : {"name", "title", "check", "metric_name"}) {
        auto v = r["attributes"].find(key);
        if (v != r["attributes"].end() && v->is_string() && !v->get<std::string>().empty())
          look_for[key] = *v;
      }
      pending.push_back({{"address", r["address"]},
                         {"type", r["type"]},
                         {"name", r["name"]},
                         {"started", "2026-01-01T00:00:00Z"},
                         {"look_for", look_for}});
    }
    ASSERT_FALSE(pending.empty());
    // The checks stay recorded while the rest turn into pending creates, so the objects exist on
    // the service and the state has lost their ids.
    s["resources"] = kept;
    s["pending_creates"] = pending;
    write("gantrel.state.json", s.dump(2));

    RunResult resolve = host({"state", "resolve"});
    EXPECT_EQ(resolve.exit_code, 0) << describe(resolve);
    const Json resolved = state();
    std::map<std::string, std::string> ids;
    for (const auto& r : resolved["resources"])
      ids[r["address"].get<std::string>()] = r["id"].get<std::string>();
    // ids[...] gives an empty text for an address that was not imported, so a missing resource
    // fails the comparison instead of throwing.
    for (const auto& r : applied)
      EXPECT_EQ(ids[r["address"].get<std::string>()], r["id"].get<std::string>()) << r["address"];
    EXPECT_TRUE(resolved["pending_creates"].empty());
    // The next plan settles, though the notify lists come back in the
    // service's order (the severity 2 rule's). The rule-sets example's two
    // severity 1 rules name different groups, of which the service keeps the
    // union for both (plan warns about it), so only they show a change.
    RunResult plan = host({"plan", "-detailed-exitcode"});
    if (example == "dashboards") {
      EXPECT_EQ(plan.exit_code, 0) << describe(plan);
    } else {
      EXPECT_TRUE(contains(plan.out, "Plan: 0 to add, 1 to change, 0 to destroy.")) << plan.out;
      EXPECT_FALSE(contains(plan.out, "severity = 2")) << plan.out;
    }
    // Both examples share one simulator and one folder; the second has to start from an empty
    // state.
    EXPECT_EQ(host({"destroy", "-auto-approve"}).exit_code, 0);
  }
}

TEST_F(E2eTest, ASecondApplyWhileOneRunsIsRefused) {
  // Holds the first apply in its create for 1.5 seconds, to give the second one time to run into
  // the lock.
  fault({{"match", "POST /check_bundle"}, {"delay_ms", 1500}});
  declareChecks({{"web", httpCheck("web", "https://example.com/")}});
  Running first(spec({"apply", "-auto-approve"}));
  std::string line;
  // Once this line is printed the first run holds the lock; starting the second earlier could let
  // it win.
  while (first.readLine(line) && !contains(line, "nivora_check.web: Creating...")) {
  }
  RunResult second = host({"apply", "-auto-approve"});
  EXPECT_EQ(second.exit_code, 1) << describe(second);
  EXPECT_TRUE(contains(second.err, "is locked by another run (process " +
                                       std::to_string(first.pid()) + ", apply since "))
      << second.err;
  RunResult done = first.wait();
  EXPECT_EQ(done.exit_code, 0) << describe(done);
  EXPECT_EQ(bundles().size(), 1u);
}

TEST_F(E2eTest, BadInputGivesExitOneAndAnUntouchedState) {
  declareChecks({{"web", httpCheck("web", "https://example.com/")}});
  applyOk();
  const std::string before = read("gantrel.state.json");
  const std::string good = read("gantrel.json");
  // An empty state means that the file of the good apply stays in place; message need only occur
  // in the error output.
  struct Case {
    std::string declaration, state, token, message;
  };
  // Positions count from 1: the first text has 13 characters, so the missing value is reported at
  // column 14. The last two cases use the good declaration and spoil the state or the token
  // instead.
  const Case cases[] = {
      {"{\"resource\": ", "", simtest::kToken, "gantrel.json:1:14: not valid JSON"},
      {R"({"resource": {"nivora_check": {"web": {"collector": "x"}}}})", "", simtest::kToken,
       "nivora_check.web"},
      {R"({"resource": {"nivora_chek": {"web": {}}}})", "", simtest::kToken,
       "the provider has no resource type \"nivora_chek\"; did you mean `nivora_check`?"},
      {R"({"resource": {"nivora_check": {"web": {"perod": "60s"}}}})", "", simtest::kToken,
       "gantrel.json:1:40: nivora_check.web: attribute \"perod\": Unsupported attribute "
       "\"perod\"; did you mean `period`?"},
      {good, "{\"format_version\": 1, \"resources\": [", simtest::kToken, "gantrel.state.json: "},
      {good, "", "wrong-token", "403"},
  };
  for (const auto& c : cases) {
    write("gantrel.json", c.declaration);
    if (!c.state.empty()) write("gantrel.state.json", c.state);
    env_["NIVORA_API_TOKEN"] = c.token;
    RunResult r = host({"apply", "-auto-approve"});
    EXPECT_EQ(r.exit_code, 1) << c.message << "\n" << describe(r);
    EXPECT_TRUE(contains(r.err, c.message)) << describe(r);
    // Compared byte for byte: even a state file cut short must be left as it was found.
    EXPECT_EQ(read("gantrel.state.json"), c.state.empty() ? before : c.state) << c.message;
    write("gantrel.state.json", before);
  }
  EXPECT_EQ(bundles().size(), 1u);
}

TEST_F(E2eTest, ASavedPlanIsAppliedOnceAndRefusedOnceTheStateMoved) {
  useExample("variables");
  ASSERT_EQ(host({"plan", "-out", "first.plan", "-var", "site=api.example.com"}).exit_code, 0);
  // Both plans start from the same empty state, so applying the first makes the second out of
  // date.
  ASSERT_EQ(host({"plan", "-out", "second.plan"}).exit_code, 0);
  // No -auto-approve and no -var here: the saved plan carries the site, as the display name below
  // shows.
  RunResult first = host({"apply", "first.plan"});
  ASSERT_EQ(first.exit_code, 0) << describe(first);
  EXPECT_TRUE(contains(first.out, "check_id = \"/check_bundle/")) << first.out;
  RunResult second = host({"apply", "second.plan"});
  EXPECT_EQ(second.exit_code, 1) << describe(second);
  EXPECT_TRUE(contains(second.err, "the state gantrel.state.json changed since the plan was made"))
      << second.err;
  const auto held = bundles();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.begin()->second["display_name"], "api.example.com home page");
  RunResult settled = host({"plan", "-detailed-exitcode", "-var", "site=api.example.com"});
  EXPECT_EQ(settled.exit_code, 0) << describe(settled);
  // -raw prints the bare value and a line end, without the quotes seen in the apply's output.
  RunResult id = host({"output", "-raw", "check_id"});
  EXPECT_EQ(id.out, held.begin()->first + "\n") << describe(id);
}

// Every folder under examples/ is applied, planned again with no change left,
// and destroyed: an example that does not settle fails here.
std::vector<std::string> exampleFolders() {
  std::vector<std::string> names;
  const std::string root = std::string(NIVORA_SOURCE_DIR) + "/examples";
  if (DIR* dir = opendir(root.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.starts_with('.')) continue;
      if (std::ifstream(root + "/" + name + "/gantrel.json")) names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting keeps the order of the tests the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Runs one test per folder, with the folder's name as its parameter; the fixture of E2eTest gives
// each a simulator of its own.
class ExampleTest : public E2eTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ExampleTest, AppliesSettlesAndDestroys) {
  useExample(GetParam());
  applyOk();
  RunResult plan = host({"plan", "-detailed-exitcode"});
  EXPECT_EQ(plan.exit_code, 0) << describe(plan);
  RunResult destroy = host({"destroy", "-auto-approve"});
  EXPECT_EQ(destroy.exit_code, 0) << describe(destroy);
  EXPECT_TRUE(state()["resources"].empty()) << state().dump(2);
}

// exampleFolders() runs while the tests are being registered, so a new folder gets its test
// without a change here.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, ::testing::ValuesIn(exampleFolders()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // googletest allows letters, digits and underscores in these names, so
                           // web-check becomes web_check. Two folders that differ in such
                           // characters alone would clash.
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// No token and no service: validate needs only the plug-in's schema, and a
// plan says where the token comes from.
class NoCredentialsTest : public CliTest {
 protected:
  // A run that called the service at this address would fail, so a passing validate shows that it
  // needed no such call.
  void SetUp() override {
    env_["NIVORA_API_TOKEN"] = "";
    env_["NIVORA_API_URL"] = "http://127.0.0.1:1/v2";  // nothing listens there
    env_["GANTREL_PLUGIN"] = "";
  }
};

TEST_F(NoCredentialsTest, ValidatePassesAndPlanNamesWhereTheTokenComesFrom) {
  for (const std::string& name : exampleFolders()) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(NIVORA_SOURCE_DIR) + "/examples/" + name + "/gantrel.json");
    std::stringstream text;
    text << in.rdbuf();
    write("gantrel.json", text.str());
    RunResult validate = host({"validate"});
    EXPECT_EQ(validate.exit_code, 0) << describe(validate);
  }
  // Works on the declaration the loop wrote last. Unlike validate, a plan has to configure the
  // provider, and the missing key is what it reports, not the dead address.
  RunResult plan = host({"plan"});
  EXPECT_EQ(plan.exit_code, 1) << describe(plan);
  EXPECT_TRUE(contains(plan.err,
                       "The attribute \"key\" is required, but no value was given; set "
                       "NIVORA_API_TOKEN or the provider's `key`"))
      << plan.err;
}

}  // namespace
}  // namespace testing_host
