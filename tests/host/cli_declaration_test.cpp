// Mistakes in the declaration file, as an operator makes them: each error
// points at its place in gantrel.json, every bad attribute is named at once,
// and the run changes nothing.
#include <sstream>

#include "tests/host/cli_fixture.h"

namespace testing_host {
namespace {

// The error lines of a run, without their "Error: " prefix.
std::vector<std::string> errorLines(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    // The prefix is seven characters long. Lines without it, such as an indented hint after an
    // error, are dropped.
    if (line.starts_with("Error: ")) out.push_back(line.substr(7));
  }
  // Sorted because the cases promise no order; the expected list is sorted the same way before the
  // comparison.
  std::sort(out.begin(), out.end());
  return out;
}

// Each case writes its own gantrel.json, runs one command on it and compares the complete list of
// error lines. Positions are line and column, both counted from 1, and the column is that of the
// opening quote of a key or text, or of a brace.
TEST_F(CliTest, DeclarationMistakesArePointedAtInTheFile) {
  struct Case {
    const char* what;
    const char* command;
    std::string declaration;
    std::vector<std::string> errors;  // every error line, in any order
  };
  const Case cases[] = {
      {"every bad attribute of an object and of its blocks, each where it is written",
       "validate",
       R"({
  "resource": {
    "fake_thing": {
      "a": {
        "name": "invalid",
        "colour": "red",
        "rule": [{"key": "k"}, {"val": "v", "size": 1}]
      }
    }
  }
})",
       {"gantrel.json:5:9: fake_thing.a: attribute \"name\": name may not be \"invalid\"",
        "gantrel.json:6:9: fake_thing.a: attribute \"colour\": unknown attribute \"colour\"",
        // A missing attribute is where its block or object begins.
        "gantrel.json:7:32: fake_thing.a: attribute \"rule[1].key\": key is required",
        "gantrel.json:7:45: fake_thing.a: attribute \"rule[1].size\": unknown attribute \"size\""}},
      {"a missing attribute of an object, and of a block given as one object",
       "plan",
       "{\"resource\": {\"fake_thing\": {\n  \"b\": {\"rule\": {\"val\": \"v\"}}}}}",
       {"gantrel.json:2:3: fake_thing.b: attribute \"name\": name is required",
        "gantrel.json:2:9: fake_thing.b: attribute \"rule[0].key\": key is required"}},
      {"an error the plug-in finds only when applying",
       "apply",
       "{\"resource\": {\"fake_thing\": {\"c\": {\n  \"name\": \"c\",\n  \"labels\": {\"refused\": "
       "\"x\"}}}}}",
       {"gantrel.json:3:14: fake_thing.c: attribute \"labels.refused\": the service refused this "
        "label"}},
      {"the host's own checks of references",
       "validate",
       "{\"resource\": {\"fake_thing\": {\"d\": {\n  \"name\": \"${fake_thing.zz.id}\",\n  "
       "\"ref\": \"${fake_thing.d.colour}\", \"tags\": [\"x\", \"${oops}\"]}}}}",
       {"gantrel.json:2:3: fake_thing.d: attribute \"name\": ${fake_thing.zz.id} refers to "
        "fake_thing.zz, which is not declared",
        "gantrel.json:3:3: fake_thing.d: attribute \"ref\": ${fake_thing.d.colour}: fake_thing "
        "has no attribute \"colour\"",
        "gantrel.json:3:50: fake_thing.d: attribute \"tags[1]\": invalid reference ${oops}: "
        "expected TYPE.NAME.ATTR, TYPE.NAME.ATTR[N] or data.TYPE.NAME.ATTR"}},
      {"an unterminated text: the parser's reason whole, though it quotes \": \"",
       "validate",
       "{\"resource\": {\"fake_thing\": {\"a\": {\"name\": \"abc: def}}}}\n",
       {"gantrel.json:1:57: not valid JSON: syntax error while parsing value - invalid string: "
        "control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '\"abc: "
        "def}}}}<U+000A>'"}},
      {"near misses of type names and of a section",
       "validate",
       "{\"resource\": {\"fake_thng\": {\"a\": {}}},\n \"data\": {\"fake_sorce\": {\"s\": {}}}}",
       {"gantrel.json:1:29: fake_thng.a: the provider has no resource type \"fake_thng\"; did you "
        "mean `fake_thing`?",
        "gantrel.json:2:26: data.fake_sorce.s: the provider has no data source type "
        "\"fake_sorce\"; did you mean `fake_source`?"}},
      {"a section name near another",
       "validate",
       "{\"resources\": {}}",
       {"gantrel.json:1:2: unknown section \"resources\"; did you mean `resource`? (the sections "
        "are \"provider\", \"variable\", \"data\", \"resource\" and \"output\")"}},
      {"an object that is not one",
       "validate",
       "{\"resource\": {\"fake_thing\": {\n  \"a\": \"text\"}}}",
       {"gantrel.json:2:3: fake_thing.a must be an object of attributes"}},
  };
  for (const Case& c : cases) {
    write("gantrel.json", c.declaration);
    // The command is a C string, so one side is made a std::string to compare the text and not the
    // pointers.
    RunResult r = c.command == std::string("validate") ? host({c.command})
                                                       : host({c.command, "-auto-approve"});
    if (c.command == std::string("plan")) r = host({c.command});
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << describe(r);
    // The cases are const, so the list is copied before sorting.
    std::vector<std::string> expected = c.errors;
    std::sort(expected.begin(), expected.end());
    // Comparing whole lists catches an extra error as well as a missing one. The check is not
    // fatal, so the remaining cases still run.
    EXPECT_EQ(errorLines(r.err), expected) << c.what << "\n" << describe(r);
  }
  // Holds after the whole loop, including the case that runs apply: a label the plug-in refuses
  // leaves no object on the service.
  EXPECT_TRUE(serviceObjects().empty());
}

}  // namespace
}  // namespace testing_host
