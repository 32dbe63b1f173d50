// Variables, -var and -var-file, and outputs with the output command, over
// the built binary and the fake plug-in.
#include "tests/host/cli_fixture.h"

namespace testing_host {
namespace {

// Checks how values get from variables into things and outputs, and that sensitive ones stay out
// of what is displayed while still reaching the service. Tests write a declaration with variables,
// run plan, apply or another command with -var or -var-file, and compare the output with the state
// and the fake service's objects. Values given to one run are not remembered for the next, so each
// later plan or apply has to give the token again. That variable has no default here; the others
// do, and a default also settles the type, so count takes only numbers.
const Json kVariables = {
    {"prefix", {{"default", "web"}, {"description", "the start of every name"}}},
    {"count", {{"default", 1}}},
    {"token", {{"sensitive", true}}},
    {"tags", {{"default", Json::array({"env:prod"})}}}};

// Two things drawn from variables (b after a), the provider's token from a
// sensitive one.
Json declared(const Json& outputs = Json::object()) {
  Json extra = {{"variable", kVariables}};
  // The output section is left out entirely when there are no outputs, instead of being written as
  // an empty object.
  if (!outputs.empty()) extra["output"] = outputs;
  return extra;
}

// Adds a ready declaration to CliTest in which variables feed a text, a number, a list and the
// provider's settings. Tests that need other variables call declare directly.
class VariablesTest : public CliTest {
 protected:
  // Works in two steps: declare writes gantrel.json, then the file is read back, changed and
  // written again. Calling declare afterwards would lose the provider's token reference.
  void declareThings(const Json& outputs = Json::object()) {
    // A reference standing alone keeps the variable's type, so value stays a number and tags a
    // list. Inside a longer text, as in the names, it becomes part of that text.
    declare(
        {{"a", {{"name", "${var.prefix}-a"}, {"value", "${var.count}"}, {"tags", "${var.tags}"}}},
         {"b", {{"name", "${var.prefix}-b"}, {"ref", "${fake_thing.a.id} key ${var.token}"}}}},
        declared(outputs));
    // The provider's token comes from the sensitive variable too.
    Json file = Json::parse(read("gantrel.json"));
    file["provider"]["fake"]["token"] = "${var.token}";
    write("gantrel.json", file.dump(2));
  }
};

TEST_F(VariablesTest, ValuesComeFromDefaultsFilesAndFlagsAndSensitiveOnesStayHidden) {
  declareThings();
  // The entry "other" matches no variable. In a file that brings only a warning, while the same
  // name given with -var is an error, as MistakesAreNamed checks.
  write("values.json", R"({"prefix": "api", "count": 2, "token": "from-file", "other": 1})");
  // count is given three times: 1 as its default, 2 in the file and 3 on the command line, which
  // wins. prefix is only in the file, so that beats the default.
  RunResult plan =
      host({"plan", "-var-file", "values.json", "-var", "count=3", "-var", "token=hunter2"});
  ASSERT_EQ(plan.exit_code, 0) << describe(plan);
  EXPECT_TRUE(contains(plan.out, "+ name   = \"api-a\"")) << plan.out;  // from the file
  // Without quotes, since the text "3" from the command line is turned into a number to match the
  // default.
  EXPECT_TRUE(contains(plan.out, "+ value  = 3")) << plan.out;          // -var wins, a number
  EXPECT_TRUE(contains(plan.out, "+ tags   = [\n          + \"env:prod\",")) << plan.out;
  // b's ref mixes a's identifier with the token. One sensitive part hides the whole text, even
  // though the rest could be shown.
  EXPECT_TRUE(contains(plan.out, "+ ref    = (sensitive value)")) << plan.out;
  EXPECT_TRUE(contains(plan.err, "a value for \"other\", which is not declared")) << plan.err;
  EXPECT_FALSE(contains(plan.out + plan.err, "hunter2")) << describe(plan);

  // No file this time, so prefix and count fall back to web and 1. The plan before wrote nothing,
  // so both things are still to be created.
  RunResult apply = host({"apply", "-auto-approve", "-var", "token=hunter2"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  // Hiding applies to display only: b, created second, gets the real token on the service.
  EXPECT_EQ(serviceObjects()["/thing/2"]["ref"], "/thing/1 key hunter2");
  EXPECT_FALSE(contains(apply.out + apply.err, "hunter2")) << describe(apply);
  // The same token is needed for an empty plan, as b's ref contains it.
  RunResult again = host({"plan", "-detailed-exitcode", "-var", "token=hunter2"});
  EXPECT_EQ(again.exit_code, 0) << describe(again);

  // A changed sensitive value shows as a change without its value.
  RunResult changed = host({"plan", "-var", "token=hunter3"});
  EXPECT_TRUE(contains(changed.out, "~ ref = (sensitive value)")) << changed.out;
  // The shared start of both values is searched for, so neither the old nor the new one may
  // appear.
  EXPECT_FALSE(contains(changed.out + changed.err, "hunter")) << describe(changed);
}

// Variable values are put in as plain text and not read again for references. Here prefix names
// b's identifier; were it followed, a would depend on b, which already depends on a, and no order
// could be found.
TEST_F(VariablesTest, AValueHoldingAReferenceStaysText) {
  declareThings();
  RunResult apply =
      host({"apply", "-auto-approve", "-var", "token=t", "-var", "prefix=${fake_thing.b.id}"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  EXPECT_EQ(serviceObjects()["/thing/1"]["name"], "${fake_thing.b.id}-a");
}

TEST_F(VariablesTest, OutputsAreKeptInTheStateAndShownByTheOutputCommand) {
  // key has to be declared sensitive because its value comes from the token; otherwise the plan
  // would be refused. The other two draw on attributes that are not sensitive.
  declareThings({{"a_id", {{"value", "${fake_thing.a.id}"}, {"description", "a's id"}}},
                 {"a_tags", {{"value", "${fake_thing.a.tags}"}}},
                 {"key", {{"value", "${var.token}"}, {"sensitive", true}}}});
  RunResult apply = host({"apply", "-auto-approve", "-var", "token=hunter2"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  // Outputs are listed by name after the apply, and a_id already shows the identifier that was
  // unknown before it.
  EXPECT_TRUE(contains(apply.out,
                       "Outputs:\n\na_id = \"/thing/1\"\na_tags = [\"env:prod\"]\n"
                       "key = (sensitive value)\n"))
      << apply.out;
  EXPECT_EQ(state()["outputs"]["a_id"], Json({{"value", "/thing/1"}, {"sensitive", false}}));

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // None of these runs gives the token, though it has no default, so the values come from the
  // state. Listing everything hides key, as null with -json, while asking for it by name prints
  // it. -raw drops the quotes.
  const Case cases[] = {
      {{"output"}, "a_id = \"/thing/1\"\na_tags = [\"env:prod\"]\nkey = (sensitive value)\n"},
      {{"output", "a_id"}, "\"/thing/1\"\n"},
      {{"output", "-raw", "a_id"}, "/thing/1\n"},
      {{"output", "key"}, "\"hunter2\"\n"},  // asked for by name
      {{"output", "-json", "a_tags"}, "[\n  \"env:prod\"\n]\n"},
      {{"output", "-json"},
       Json({{"a_id", {{"sensitive", false}, {"value", "/thing/1"}}},
             {"a_tags", {{"sensitive", false}, {"value", {"env:prod"}}}},
             {"key", {{"sensitive", true}, {"value", nullptr}}}})
               .dump(2) +
           "\n"},
  };
  for (const auto& c : cases) {
    RunResult r = host(c.args);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    // The whole output is compared, so stray lines or a missing line break at the end would fail
    // too.
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }

  // An output added alone is kept by an apply with nothing else to do.
  Json file = Json::parse(read("gantrel.json"));
  file["output"]["b_name"] = {{"value", "${fake_thing.b.name}"}};
  // One output is added and one removed in the same edit, so that both signs appear in the plan
  // below.
  file["output"].erase("a_tags");
  write("gantrel.json", file.dump(2));
  // No resource changes, yet the exit code is 2: a change of outputs alone counts as something to
  // apply.
  RunResult outputsOnly = host({"plan", "-detailed-exitcode", "-var", "token=hunter2"});
  EXPECT_EQ(outputsOnly.exit_code, 2) << describe(outputsOnly);
  EXPECT_TRUE(contains(outputsOnly.out,
                       "No changes. The service matches the declaration.\n\nChanges to "
                       "Outputs:\n  + b_name = \"web-b\"\n  - a_tags = [\"env:prod\"] -> null\n"))
      << outputsOnly.out;
  ASSERT_EQ(host({"apply", "-auto-approve", "-var", "token=hunter2"}).exit_code, 0);
  EXPECT_EQ(host({"output", "-raw", "b_name"}).out, "web-b\n");
  // Back to 0, which shows that the apply stored the new outputs although it had nothing to do on
  // the service.
  EXPECT_EQ(host({"plan", "-detailed-exitcode", "-var", "token=hunter2"}).exit_code, 0);

  RunResult destroy = host({"destroy", "-auto-approve", "-var", "token=hunter2"});
  ASSERT_EQ(destroy.exit_code, 0) << describe(destroy);
  // Outputs go along with the resources they were drawn from. Asking for them afterwards is not an
  // error: the exit code is 0 and the note goes to the error stream.
  EXPECT_TRUE(state()["outputs"].empty());
  RunResult none = host({"output"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_TRUE(contains(none.err, "no outputs found")) << none.err;
}

TEST_F(VariablesTest, MistakesAreNamed) {
  // Each case is a full declaration with a command line, the exit code and a part of the error
  // text. what only labels a failure.
  struct Case {
    std::string what;
    Json variables, things, outputs;
    std::vector<std::string> args;
    int exit;
    std::string err;
  };
  const Json kThing = {{"a", {{"name", "${var.prefix}"}}}};
  const Json kPrefix = {{"prefix", {{"default", "p"}}}};
  // Positions are line and column in gantrel.json. With sorted keys and two spaces a level, 4:7 is
  // the output's value: the brace, "output" and "o" take three lines, and three levels indent by
  // six. A layout change in the written file moves these numbers. In the case with three steps, s
  // feeds a's name, that feeds b's ref, and the output reads b's ref, so being sensitive must
  // travel along the whole chain. No case applies anything, which is why "output o" finds nothing
  // in the state.
  const Case cases[] = {
      {"no value",
       {{"prefix", Json::object()}},
       kThing,
       {},
       {"plan"},
       1,
       "Error: no value for the variable \"prefix\": give it with -var prefix=VALUE or in a "
       "-var-file, or declare a \"default\""},
      {"validate needs no value", {{"prefix", Json::object()}}, kThing, {}, {"validate"}, 0, ""},
      {"undeclared -var",
       kPrefix,
       kThing,
       {},
       {"plan", "-var", "other=1"},
       1,
       "Error: -var other=1: no variable \"other\" is declared in the declaration"},
      {"-var without =",
       kPrefix,
       kThing,
       {},
       {"plan", "-var", "prefix"},
       1,
       "Error: -var prefix: a variable is set as -var NAME=VALUE"},
      {"not a number",
       {{"n", {{"default", 1}}}},
       {{"a", {{"name", "x"}, {"value", "${var.n}"}}}},
       {},
       {"plan", "-var", "n=ten"},
       1,
       "Error: -var n=ten: the variable \"n\" takes a number (its default is 1), written as JSON"},
      {"missing file",
       kPrefix,
       kThing,
       {},
       {"plan", "-var-file", "nowhere.json"},
       1,
       "Error: -var-file nowhere.json: cannot be read: No such file or directory"},
      {"undeclared reference",
       kPrefix,
       {{"a", {{"name", "${var.nme}"}}}},
       {},
       {"plan"},
       1,
       "Error: gantrel.json:10:9: fake_thing.a: attribute \"name\": ${var.nme}: no variable "
       "\"nme\" is declared"},
      {"list inside a text",
       {{"l", {{"default", {"x"}}}}},
       {{"a", {{"name", "n-${var.l}"}}}},
       {},
       {"plan"},
       1,
       "Error: gantrel.json:10:9: fake_thing.a: attribute \"name\": ${var.l} is a list and cannot "
       "be part of a "
       "text; use the reference alone"},
      {"unknown key",
       {{"prefix", {{"defualt", "p"}}}},
       kThing,
       {},
       {"plan"},
       1,
       "variable \"prefix\": unknown key \"defualt\" (the keys are \"default\", \"sensitive\" "
       "and \"description\")"},
      {"output without value",
       kPrefix,
       kThing,
       {{"o", {{"description", "d"}}}},
       {"plan"},
       1,
       "output \"o\" must be an object with a \"value\""},
      {"output to the undeclared",
       kPrefix,
       kThing,
       {{"o", {{"value", "${fake_thing.b.id}"}}}},
       {"plan"},
       1,
       "Error: gantrel.json:4:7: output \"o\": ${fake_thing.b.id} refers to fake_thing.b, which is "
       "not declared"},
      {"output of a sensitive variable",
       {{"prefix", {{"default", "p"}}}, {"s", {{"default", "x"}, {"sensitive", true}}}},
       kThing,
       {{"o", {{"value", "${var.s}"}}}},
       {"plan", "-var", "prefix=p"},
       1,
       "Error: gantrel.json:4:7: output \"o\": its value comes from a sensitive variable; declare "
       "the output with "
       "\"sensitive\": true so that it is not shown"},
      {"output of a sensitive attribute",
       kPrefix,
       kThing,
       {{"o", {{"value", "${fake_thing.a.secret}"}}}},
       {"plan"},
       1,
       "Error: gantrel.json:4:7: output \"o\": its value comes from the sensitive attribute "
       "fake_thing.a.secret"},
      {"output of an attribute drawn from a sensitive variable",
       {{"s", {{"default", "x"}, {"sensitive", true}}}},
       {{"a", {{"name", "${var.s}"}}}, {"b", {{"name", "b"}, {"ref", "${fake_thing.a.name}"}}}},
       {{"o", {{"value", "${fake_thing.b.ref}"}}}},
       {"plan"},
       1,
       "Error: gantrel.json:4:7: output \"o\": its value comes from fake_thing.b.ref, which is "
       "drawn from a sensitive value; declare the output with \"sensitive\": true"},
      {"output not in the state",
       kPrefix,
       kThing,
       {},
       {"output", "o"},
       1,
       "Error: the output \"o\" is not in the state"},
      {"-raw of everything",
       kPrefix,
       kThing,
       {},
       {"output", "-raw"},
       1,
       "Error: -raw prints one output: name it"},
  };
  for (const auto& c : cases) {
    Json extra = {{"variable", c.variables}};
    if (!c.outputs.empty()) extra["output"] = c.outputs;
    // Written anew for each case, so a mistake in one declaration cannot leak into the next.
    declare(c.things, extra);
    RunResult r = host(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.what << "\n" << describe(r);
    EXPECT_TRUE(contains(r.err, c.err)) << c.what << "\n" << describe(r);
  }
}

// a takes a sensitive variable at the top, in a nested block written as one
// object, and in a map; b draws a's name through a reference; c uses neither.
const Json kPassword = {{"variable", {{"pw", {{"default", "hunter7"}, {"sensitive", true}}}}}};
// c checks that hiding does not go too far. It refers to a, but only to the identifier, and its
// rule is a list with one object where a's is a bare object; both forms must be accepted.
const Json kFedThings = {{"a",
                          {{"name", "a-${var.pw}"},
                           {"rule", {{"key", "k"}, {"val", "${var.pw}"}}},
                           {"labels", {{"x", "${var.pw}"}}}}},
                         {"b", {{"name", "b"}, {"ref", "${fake_thing.a.name}"}}},
                         {"c",
                          {{"name", "c"},
                           {"rule", {{{"key", "k2"}, {"val", "plain"}}}},
                           {"ref", "${fake_thing.a.id}"}}}};

// Runs each display command on the same things, then checks three matters: what must still be
// visible, the masks in the JSON forms, and that the sensitive value appears in none of them.
TEST_F(VariablesTest, ValuesFedBySensitiveOnesAreHiddenAtTheirPathInEveryDisplay) {
  declare(kFedThings, kPassword);
  // Both plans have to run before the apply, so that they show the things as new and in full.
  RunResult plan = host({"plan"});
  RunResult planJson = host({"plan", "-json"});
  RunResult apply = host({"apply", "-auto-approve"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  // The rule was declared as one object but arrives as a list of one, hence the index. The
  // recorded path rule[0].val counts the same way.
  EXPECT_EQ(serviceObjects()["/thing/1"]["rule"][0]["val"], "hunter7");  // sent in the clear
  const Json recorded = {{"fake_thing.a", {"labels.x", "name", "rule[0].val"}},
                         {"fake_thing.b", {"ref"}}};
  // c is in neither place, so both lookups fall back to null and agree. A path recorded for c by
  // mistake would therefore fail here.
  for (const auto& r : state()["resources"]) {
    EXPECT_EQ(r.value("sensitive_attributes", Json()), recorded.value(r["address"], Json()))
        << r.dump();
  }
  // Hidden values are still compared: nothing has changed, so the plan must be empty.
  EXPECT_EQ(host({"plan", "-detailed-exitcode"}).exit_code, 0);
  RunResult show = host({"show"});
  RunResult showJson = host({"show", "-json"});
  RunResult showA = host({"show", "fake_thing.a"});
  RunResult stateShowB = host({"state", "show", "fake_thing.b"});

  // Each display, with what it must show: the nested block's other
  // attribute stays visible, and c, fed by neither, is shown whole.
  struct Case {
    const RunResult* run;
    std::vector<std::string> shows;
  };
  // In a nested block only the fed attribute is hidden, but a map with one fed entry is hidden
  // whole, so labels shows no keys. The apply has no parts to look for here and is checked in the
  // last loop.
  const Case cases[] = {
      {&plan,
       {"+ labels = (sensitive value)\n      + name   = (sensitive value)",
        "+ rule {\n          + key = \"k\"\n          + val = (sensitive value)\n",
        "+ ref    = (sensitive value)", "+ val = \"plain\""}},
      {&show,
       {"labels = (sensitive value)\n    name   = (sensitive value)",
        "rule {\n        key = \"k\"\n        val = (sensitive value)\n",
        "ref    = (sensitive value)", "ref    = \"/thing/1\"", "val = \"plain\""}},
      {&showA, {"rule {\n        key = \"k\"\n        val = (sensitive value)\n"}},
      {&stateShowB, {"ref    = (sensitive value)"}},
      {&apply, {}},
  };
  for (const auto& c : cases) {
    for (const auto& part : c.shows)
      EXPECT_TRUE(contains(c.run->out, part)) << part << "\n" << c.run->out;
  }
  // A mask mirrors the shape of the values, with true where something is hidden. labels is true as
  // a whole although the recorded path is labels.x. secret is marked for all three, though none of
  // them sets it, because the attribute itself is sensitive.
  const Json masks = {
      {"fake_thing.a",
       {{"labels", true}, {"name", true}, {"rule", {{{"val", true}}}}, {"secret", true}}},
      {"fake_thing.b", {{"ref", true}, {"secret", true}}},
      {"fake_thing.c", {{"secret", true}}}};
  for (const auto& change : Json::parse(planJson.out)["resource_changes"]) {
    EXPECT_EQ(change["change"]["after_sensitive"], masks[change["address"]]) << change.dump();
  }
  for (const auto& r : Json::parse(showJson.out)["values"]["resources"]) {
    EXPECT_EQ(r["sensitive_values"], masks[r["address"]]) << r.dump();
    // A consumer of the JSON still gets the visible neighbour of a hidden attribute.
    if (r["address"] == "fake_thing.a") {
      EXPECT_EQ(r["values"]["rule"][0]["key"], "k");
    }
  }
  // Both streams of the seven runs kept above, including those whose visible parts were not
  // checked.
  for (const RunResult* r : {&plan, &planJson, &apply, &show, &showJson, &showA, &stateShowB}) {
    EXPECT_EQ(r->exit_code, 0) << describe(*r);
    EXPECT_FALSE(contains(r->out + r->err, "hunter7")) << describe(*r);
  }
}

TEST_F(VariablesTest, AStateWithoutSensitivePathsLoadsAndTheNextApplyRecordsThem) {
  declare(kFedThings, kPassword);
  applyOk();
  // The state as a gantrel-lite before the paths were recorded wrote it.
  Json file = state();
  // Removes only the recorded paths. The values stay, so whatever show prints next depends on the
  // missing paths alone.
  for (auto& r : file["resources"])
    r.erase("sensitive_attributes");
  write("gantrel.state.json", file.dump(2));
  RunResult old = host({"show"});
  ASSERT_EQ(old.exit_code, 0) << describe(old);
  EXPECT_TRUE(contains(old.out, "hunter7")) << old.out;  // nothing says where it came from

  // Nothing changes on the service, but the paths are recorded again and
  // kept through a refresh.
  RunResult apply = host({"apply", "-auto-approve"});
  ASSERT_EQ(apply.exit_code, 0) << describe(apply);
  // Zero changes, yet the state must be written: the paths come from the declaration and have to
  // be stored even when the service needs nothing.
  EXPECT_TRUE(contains(apply.out, "Resources: 0 added, 0 changed, 0 destroyed.")) << apply.out;
  ASSERT_EQ(host({"refresh"}).exit_code, 0);
  RunResult show = host({"show"});
  EXPECT_FALSE(contains(show.out, "hunter7")) << show.out;
  EXPECT_TRUE(contains(show.out, "val = (sensitive value)")) << show.out;

  // A change inside the nested block is shown without its values.
  RunResult changed = host({"plan", "-var", "pw=hunter8"});
  // Only the changed attribute is listed under the rule, without its values. The unchanged key is
  // left out.
  EXPECT_TRUE(contains(changed.out, "~ rule {\n          ~ val = (sensitive value)\n"))
      << changed.out;
  // b is affected through a's name, so it must show as changed and stay hidden too.
  EXPECT_TRUE(contains(changed.out, "~ ref = (sensitive value)")) << changed.out;  // b
  EXPECT_FALSE(contains(changed.out + changed.err, "hunter")) << describe(changed);
  // An object imported again is hidden from the start.
  ASSERT_EQ(host({"state", "rm", "fake_thing.a"}).exit_code, 0);
  // The service returns the value in the clear and knows nothing of variables, so the paths have
  // to come from the declaration when the import is recorded.
  RunResult import = host({"import", "fake_thing.a", "/thing/1"});
  ASSERT_EQ(import.exit_code, 0) << describe(import);
  EXPECT_FALSE(contains(host({"show"}).out + import.out, "hunter7"));

  // A variable no longer sensitive is shown again once applied.
  declare(kFedThings, {{"variable", {{"pw", {{"default", "hunter7"}}}}}});
  // The apply is needed because show goes by the paths in the state. With the variable no longer
  // sensitive, it records the things without them, and the value shows again.
  ASSERT_EQ(host({"apply", "-auto-approve"}).exit_code, 0);
  EXPECT_TRUE(contains(host({"show"}).out, "val = \"hunter7\"")) << read("gantrel.state.json");
}

}  // namespace
}  // namespace testing_host
