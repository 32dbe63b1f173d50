/*
 * Tests how the text of a declaration becomes checked objects. parseDeclaration turns JSON text
 * into a declaration or an error with a position; checkDeclaration then holds that declaration
 * against a schema, returns the problems it found and rewrites the configuration in place. The
 * order matters, because block lists and sensitive paths take their final form in the check.
 * dependenciesOf reads the references of one parsed object. The last test looks up paths in a
 * SourceMap, whose file:line:column form is the one the messages show.
 */
#include "host/declaration.h"
#include "host/source_map.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// An elem that names a type makes a list of plain values (checks), one that holds attributes makes
// nested blocks (http, and header inside it). No id is declared for t_check, yet tests refer to
// ${t_check.a.id} without complaint, so the checker knows id without the schema.
ProviderSchema fakeSchema() {
  const Json answer = {
      {"provider", {{"attributes", {{"key", {{"type", "string"}, {"sensitive", true}}}}}}},
      {"resources",
       {{"t_check",
         {{"attributes",
           {{"name", {{"type", "string"}}},
            {"checks", {{"type", "list"}, {"elem", {{"type", "string"}}}}},
            {"http",
             {{"type", "set"},
              {"elem",
               {{"attributes",
                 {{"url", {{"type", "string"}}},
                  {"header",
                   {{"type", "list"},
                    {"elem", {{"attributes", {{"k", {{"type", "string"}}}}}}}}}}}}}}}}}}}}},
      {"data_sources", {{"t_source", {{"attributes", {{"value", {{"type", "string"}}}}}}}}}};
  return *parseSchema(answer);
}

TEST(DeclarationTest, ReadsProviderDataAndResources) {
  auto d = parseDeclaration(R"({
    "provider": {"nivora": {"api_url": "http://127.0.0.1:8080/v2"}},
    "data": {"t_source": {"s": {}}},
    "resource": {"t_check": {"web": {"name": "w"}, "api": {"name": "a"}}}
  })",
                            "gantrel.json");
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->provider_name, "nivora");
  EXPECT_EQ(d->provider_config["api_url"], "http://127.0.0.1:8080/v2");
  ASSERT_EQ(d->objects.size(), 3u);
  EXPECT_TRUE(d->objects.at("data.t_source.s").address.data);
  EXPECT_EQ(d->objects.at("t_check.web").config["name"], "w");
}

TEST(DeclarationTest, MalformedFilesAreErrorsWithAPosition) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\n  \"resource\": {\n    \"t_check\": {,\n", "gantrel.json:3:17: not valid JSON"},
      {"[1, 2]", "the file must hold a JSON object"},
      {R"({"resources": {}})", "unknown section \"resources\""},
      {R"({"provider": {"a": {}, "b": {}}})", "must be an object holding one provider"},
      {R"({"provider": {"nivora": 5}})", "provider \"nivora\" must be an object"},
      {R"({"resource": {"t_check": {"web": "text"}}})", "t_check.web must be an object"},
      {R"({"resource": {"t_check": {"9web": {}}}})", "\"9web\" is not a valid name"},
      {R"({"resource": {"T-check": {}}})", "\"T-check\" is not a valid type name"},
      {R"({"data": []})", "\"data\" must be an object of types"},
      // A key given twice would otherwise be taken last-wins.
      {"{\"resource\": {\"t_check\": {\n  \"web\": {\"name\": \"a\"},\n  \"web\": {}}}}",
       "gantrel.json:3:3: the key \"web\" is given twice in one object (first at "
       "gantrel.json:2:3)"},
      {R"({"resource": {"t_check": {"a": {"x\"y": 1, "x\"y": 2}}}})",
       "gantrel.json:1:44: the key \"x\\\"y\" is given twice in one object (first at "
       "gantrel.json:1:33)"},
      {"{\"resource\": {\"t_check\": {\"a\": {\"n\": [1, -2.5e400]}}}}",
       "gantrel.json:1:42: the number -2.5e400 is out of range"},
  };
  for (const auto& [text, why] : cases) {
    auto d = parseDeclaration(text, "gantrel.json");
    // Stops at the first text that parses, since there is then no error to read below.
    ASSERT_FALSE(d) << text;
    EXPECT_NE(d.error().text.find(why), std::string::npos) << text << "\n" << d.error().text;
  }
}

TEST(DeclarationTest, NestedBlockGivenAsOneObjectIsOneElement) {
  auto d = parseDeclaration(
      R"({"resource": {"t_check": {"web": {"http": {"url": "u", "header": {"k": "v"}}}}}})", "f");
  ASSERT_TRUE(d);
  // The check wraps a lone block object in a list at both levels, http and the header within it;
  // comparing config before this call would see the bare objects.
  EXPECT_TRUE(checkDeclaration(*d, fakeSchema()).empty());
  EXPECT_EQ(d->objects.at("t_check.web").config["http"],
            Json::parse(R"([{"url": "u", "header": [{"k": "v"}]}])"));
}

// The paths a sensitive variable fed, as taken before the check, and those a
// reference to them draws, through a chain of references.
TEST(DeclarationTest, SensitivePathsAreNormalisedAndFollowReferences) {
  auto d = parseDeclaration(R"({"resource": {"t_check": {
    "a": {"name": "x", "checks": ["p", "q"], "http": {"url": "u"}},
    "b": {"name": "${t_check.a.checks[1]}"},
    "c": {"name": "n", "checks": ["${t_check.b.name}", "plain ${t_check.a.id}"]},
    "d": {"name": "${t_check.a.name}"}}}})",
                            "f");
  ASSERT_TRUE(d) << d.error().text;
  // Set by hand here in place of variables, and before the check, which is what spreads the marks.
  d->objects.at("t_check.a").sensitive = {"checks[1]", "http.url"};
  ASSERT_TRUE(checkDeclaration(*d, fakeSchema()).empty());
  // b.name reads a.checks[1], which is marked, so it is marked too; c.checks[0] reads b.name and
  // follows. c.checks[1] reads a.id and d.name reads a.name, neither of them marked, so those stay
  // in the open.
  const std::pair<const char*, std::set<std::string>> cases[] = {
      // A set of blocks is hidden whole: its order is the plug-in's.
      {"t_check.a", {"checks[1]", "http"}},
      {"t_check.b", {"name"}},
      {"t_check.c", {"checks[0]"}},
      {"t_check.d", {}},
  };
  for (const auto& [address, paths] : cases)
    EXPECT_EQ(d->objects.at(address).sensitive, paths) << address;
}

TEST(DeclarationTest, CheckNamesEveryBadReferenceAndType) {
  auto d = parseDeclaration(R"({
    "provider": {"nivora": {"key": "${t_check.a.name}"}},
    "data": {"t_source": {"s": {}}},
    "resource": {
      "t_check": {
        "a": {"name": "${t_check.nope.id}"},
        "b": {"name": "${t_check.a.colour}", "checks": ["${t_check.a.name[0]}"]},
        "c": {"name": "${data.t_source.s.value}-${t_check.a.checks[1]}", "http": {"url": "${t_check.a.id[2]}"}}
      },
      "t_unknown": {"x": {}}
    }
  })",
                            "f");
  ASSERT_TRUE(d) << d.error().text;
  // c also refers to t_check.a.checks[1] though a declares no checks: no problem is expected for
  // it, so the index is not held against the declared length.
  const auto problems = checkDeclaration(*d, fakeSchema());
  // Whole vectors are compared, so order counts: provider settings first, then objects by address,
  // and within b checks[0] at column 57 ahead of name at column 15. Problems are thus not sorted
  // by position.
  const std::vector<std::string> expected = {
      "f:2:29: provider nivora: attribute \"key\": references are not allowed in provider "
      "settings",
      "f:6:15: t_check.a: attribute \"name\": ${t_check.nope.id} refers to t_check.nope, which "
      "is not declared",
      // An element of a list is where its value begins.
      "f:7:57: t_check.b: attribute \"checks[0]\": ${t_check.a.name[0]}: name is a string, not a "
      "list",
      "f:7:15: t_check.b: attribute \"name\": ${t_check.a.colour}: t_check has no attribute "
      "\"colour\"",
      // A block given as one object is its element 0.
      "f:8:83: t_check.c: attribute \"http[0].url\": ${t_check.a.id[2]}: id is not a list",
      "f:10:21: t_unknown.x: the provider has no resource type \"t_unknown\"",
  };
  EXPECT_EQ(problems, expected);
}

TEST(DeclarationTest, DependenciesAreTheReferencedAddresses) {
  auto d = parseDeclaration(
      R"({"resource": {"t_check": {"b": {"name": "${t_check.a.id} ${data.t_source.s.value} ${t_check.a.name}"}}}})",
      "f");
  ASSERT_TRUE(d);
  // Attribute names are cut off and repeats fall together: a.id and a.name give the one entry
  // t_check.a, while a data source keeps its three-part address.
  EXPECT_EQ(dependenciesOf(d->objects.at("t_check.b")),
            (std::set<std::string>{"data.t_source.s", "t_check.a"}));
}

TEST(SourceMapTest, KeysAndElementsOfEveryKindAreFoundWhereTheyBegin) {
  const std::string text =
      "{\"a\": [12, true, null,\n"
      "  false, -1.5e3, \"x\\\"]\", [7], {\"k/~\": 1}],\n"
      " \"b\": {\"c\": 1}}";
  const SourceMap map("f", text);
  const std::pair<Json, std::string> cases[] = {
      {Json::array({"a"}), "f:1:2"},
      {Json::array({"a", 0}), "f:1:8"},
      {Json::array({"a", 1}), "f:1:12"},
      {Json::array({"a", 2}), "f:1:18"},
      {Json::array({"a", 3}), "f:2:3"},
      {Json::array({"a", 4}), "f:2:10"},
      {Json::array({"a", 5}), "f:2:18"},  // a text holding a quote and a bracket
      {Json::array({"a", 6}), "f:2:26"},
      {Json::array({"a", 6, 0}), "f:2:27"},
      {Json::array({"a", 7, "k/~"}), "f:2:32"},  // a key holding a slash and a tilde
      // What the file does not hold: the deepest part that it does.
      {Json::array({"a", 9}), "f:1:2"},
      {Json::array({"a", 7, "k"}), "f:2:31"},
      {Json::array({"b", "d"}), "f:3:2"},
      // An element 0 of a member given as one object is that object.
      {Json::array({"b", 0, "c"}), "f:3:8"},
      {Json::array({"z"}), "f:1:1"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(map.locate(path), expected) << path.dump();
  }
  // A default-made map has no text behind it and answers with an empty position instead of
  // failing.
  EXPECT_EQ(SourceMap().locate(Json::array({"a"})), "");
}

}  // namespace
}  // namespace host
