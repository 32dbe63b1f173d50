// plan -json, show -json, plan -out FILE and apply FILE, over the built
// binary and the fake plug-in.
#include <sys/stat.h>

#include "tests/host/cli_fixture.h"

namespace testing_host {
namespace {

// a holds a secret; b refers to a; the provider's token and b's name come
// from a sensitive variable.
const Json kExtra = {{"variable", {{"suffix", {{"default", "hunter9"}, {"sensitive", true}}}}},
                     {"output", {{"a_id", {{"value", "${fake_thing.a.id}"}}}}}};
// b's name works out as "b-hunter9", so a secret sits inside an ordinary attribute and the whole
// name has to be treated as sensitive.
const Json kThings = {{"a", {{"name", "first"}, {"value", 1}, {"secret", "hunter2"}}},
                      {"b", {{"name", "b-${var.suffix}"}, {"ref", "${fake_thing.a.id}"}}}};

Json changeOf(const Json& plan, const std::string& address) {
  for (const auto& c : plan["resource_changes"]) {
    if (c["address"] == address) return c;
  }
  // ADD_FAILURE is used because a fatal assertion cannot return from a function that has a result.
  ADD_FAILURE() << "no change for " << address;
  return Json();
}

// Follows one declaration through a plan that creates, a plan that updates, and show for all
// resources, for one and for none. The outputs are parsed whole, so a stray line on standard
// output breaks the test.
TEST_F(CliTest, PlanAndShowAsJsonHideSecretsAndMarkUnknowns) {
  declare(kThings, kExtra);
  RunResult created = host({"plan", "-json"});
  // Without -detailed-exitcode a plan that has changes still exits with 0; the update below asks
  // for the flag and gets 2.
  ASSERT_EQ(created.exit_code, 0) << describe(created);
  const Json plan = Json::parse(created.out);  // nothing but the plan on standard output
  EXPECT_EQ(plan["format_version"], "1.0");
  EXPECT_EQ(plan["summary"], Json({{"add", 2}, {"change", 0}, {"destroy", 0}, {"held", 0}}));
  const Json a = changeOf(plan, "fake_thing.a")["change"];
  EXPECT_EQ(a["actions"], Json({"create"}));
  EXPECT_EQ(a["before"], nullptr);
  EXPECT_EQ(a["after"]["name"], "first");
  // A secret is shown as null, and after_sensitive is what tells it from a value that really is
  // null.
  EXPECT_EQ(a["after"]["secret"], nullptr);
  EXPECT_EQ(a["after_sensitive"], Json({{"secret", true}}));
  // The service gives out the id during the create, so the plan can only mark it as unknown.
  EXPECT_EQ(a["after_unknown"]["id"], true);
  const Json b = changeOf(plan, "fake_thing.b")["change"];
  // b sets no secret, yet that attribute is marked as it is for a; name joins it through the
  // sensitive variable.
  EXPECT_EQ(b["after_sensitive"], Json({{"name", true}, {"secret", true}}));
  // ref is a's id, so it stays unknown as long as a is not made.
  EXPECT_EQ(b["after_unknown"]["ref"], true);
  EXPECT_EQ(plan["variables"]["suffix"], Json({{"sensitive", true}, {"value", nullptr}}));
  EXPECT_EQ(plan["output_changes"]["a_id"]["actions"], Json({"create"}));
  EXPECT_EQ(plan["output_changes"]["a_id"]["after_unknown"], true);

  applyOk();
  Json edited = kThings;
  edited["a"]["value"] = 2;
  declare(edited, kExtra);
  RunResult updated = host({"plan", "-json", "-detailed-exitcode"});
  EXPECT_EQ(updated.exit_code, 2) << describe(updated);
  const Json update = Json::parse(updated.out);
  const Json ua = changeOf(update, "fake_thing.a")["change"];
  EXPECT_EQ(ua["actions"], Json({"update"}));
  EXPECT_EQ(ua["before"]["value"], 1);
  EXPECT_EQ(ua["after"]["value"], 2);
  EXPECT_EQ(ua["before_sensitive"], Json({{"secret", true}}));
  // a is updated in place and keeps its id, so neither b's ref nor the output a_id changes.
  EXPECT_EQ(changeOf(update, "fake_thing.b")["change"]["actions"], Json({"no-op"}));
  EXPECT_EQ(update["output_changes"]["a_id"]["actions"], Json({"no-op"}));

  RunResult shown = host({"show", "-json"});
  ASSERT_EQ(shown.exit_code, 0) << describe(shown);
  const Json state = Json::parse(shown.out);
  EXPECT_EQ(state["format_version"], "1.0");
  const Json& resources = state["values"]["resources"];
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0]["address"], "fake_thing.a");
  EXPECT_EQ(resources[0]["values"]["secret"], nullptr);
  EXPECT_EQ(resources[0]["sensitive_values"], Json({{"secret", true}}));
  EXPECT_EQ(state["values"]["outputs"]["a_id"]["value"], "/thing/1");

  RunResult one = host({"show", "-json", "fake_thing.b"});
  ASSERT_EQ(one.exit_code, 0) << describe(one);
  const Json oneState = Json::parse(one.out);
  ASSERT_EQ(oneState["values"]["resources"].size(), 1u) << one.out;
  EXPECT_EQ(oneState["values"]["resources"][0]["address"], "fake_thing.b");
  // Asking for one address leaves the outputs out, though the state has one.
  EXPECT_EQ(oneState["values"]["outputs"], Json::object());
  // The three secrets come from a's attribute, the variable and the provider token that declare
  // writes. Standard error is searched as well, since a message can leak a value too.
  for (const RunResult* r : {&created, &updated, &shown}) {
    for (const char* secret : {"hunter2", "hunter9", "t0ken"}) {
      EXPECT_FALSE(contains(r->out + r->err, secret)) << secret << "\n" << describe(*r);
    }
  }
  // With no state file, show must still print a document with an empty list, so that a reader of
  // the JSON needs no special case.
  std::remove(path("gantrel.state.json").c_str());
  RunResult empty = host({"show", "-json"});
  EXPECT_EQ(Json::parse(empty.out)["values"]["resources"], Json::array()) << describe(empty);
}

// First a saved plan is applied to the state it was made for. Then a second plan, of no changes,
// is refused for extra variables, for an edited declaration and for a changed state.
TEST_F(CliTest, ASavedPlanIsAppliedAsItIsAndOnlyWhileItFits) {
  declare(kThings, kExtra);
  RunResult saved = host({"plan", "-out", "changes.plan"});
  ASSERT_EQ(saved.exit_code, 0) << describe(saved);
  EXPECT_TRUE(contains(saved.out, "Saved the plan to changes.plan.")) << saved.out;
  struct stat info {};
  ASSERT_EQ(::stat(path("changes.plan").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // planned states hold secrets
  // Planning alone writes no state, which is why the serial named further down is 0.
  EXPECT_FALSE(exists("gantrel.state.json"));

  // Applied without asking and without planning again.
  RunResult applied = host({"apply", "changes.plan"});
  ASSERT_EQ(applied.exit_code, 0) << describe(applied);
  EXPECT_FALSE(contains(applied.out, "Only 'yes'")) << applied.out;
  EXPECT_TRUE(contains(applied.out, "Apply complete! Resources: 2 added, 0 changed, 0 destroyed."))
      << applied.out;
  // The hidden value has to reach the service in full, so the plan file carries the real text and
  // not the null that plan -json shows.
  EXPECT_EQ(serviceObjects()["/thing/2"]["name"], "b-hunter9");
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);

  // A plan of no changes, saved, then made stale in each way.
  ASSERT_EQ(host({"plan", "-out", "none.plan"}).exit_code, 0);
  write("garbage.plan", "{\"format_version\": 7}");
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string err;
  };
  // These are refused with declaration and state untouched in between. In the last one the plan
  // was made before any state existed, at serial 0, and applying it brought the state to serial 2,
  // so the same plan cannot run twice.
  const Case before[] = {
      {"a -var",
       {"apply", "-var", "suffix=x", "none.plan"},
       "Error: -var and -var-file are not taken with a saved plan: none.plan holds the values it "
       "was made with"},
      {"not a plan",
       {"apply", "garbage.plan"},
       "Error: garbage.plan is not a plan file that this gantrel-lite can apply (format version "
       "7, this one reads 1)"},
      {"no file", {"apply", "nowhere.plan"}, "Error: cannot read nowhere.plan: No such file"},
      {"applied twice",
       {"apply", "changes.plan"},
       "Error: the saved plan changes.plan no longer fits: the state gantrel.state.json changed "
       "since the plan was made (serial 0 then, 2 now); make a new plan"},
  };
  for (const auto& c : before) {
    RunResult r = host(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << describe(r);
    EXPECT_TRUE(contains(r.err, c.err)) << c.what << "\n" << describe(r);
  }
  const std::string declaration = read("gantrel.json");
  // An added line break means nothing in JSON, yet the plan is refused: any change to the
  // declaration's text counts.
  write("gantrel.json", declaration + "\n");
  RunResult edited = host({"apply", "none.plan"});
  EXPECT_EQ(edited.exit_code, 1) << describe(edited);
  EXPECT_TRUE(contains(edited.err,
                       "Error: the saved plan none.plan no longer fits: the declaration "
                       "gantrel.json changed since the plan was made; make a new plan"))
      << edited.err;
  // The exact text is put back so that only the state differs from here on; otherwise the run
  // could fail on the declaration again.
  write("gantrel.json", declaration);
  // Forgetting b rewrites the state without touching its object on the service.
  ASSERT_EQ(host({"state", "rm", "fake_thing.b"}).exit_code, 0);
  RunResult changed = host({"apply", "none.plan"});
  EXPECT_EQ(changed.exit_code, 1) << describe(changed);
  EXPECT_TRUE(contains(changed.err, "the state gantrel.state.json changed")) << changed.err;
  // Still the two objects of the one successful apply: the refused runs neither made nor destroyed
  // any.
  EXPECT_EQ(serviceObjects().size(), 2u);
}

}  // namespace
}  // namespace testing_host
