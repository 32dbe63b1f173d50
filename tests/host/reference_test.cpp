/*
 * Follows references from their text to the values they stand for. parseTemplate() splits a text
 * into parts, resolveReferences() walks a JSON value and asks a resolver about the references it
 * finds, and collectReferences() lists them with their paths. The resolvers here answer through
 * lookupAttribute() from fixed JSON, so no plug-in or state file is needed.
 */
#include "host/reference.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ReferenceTest, ParsesTheThreeForms) {
  struct Case {
    std::string text;
    bool data;
    std::string type, name, attribute;
    std::optional<int64_t> index;
  };
  // An index is optional, and spaces just inside the braces do not count. A leading "data." sets
  // the flag and is not part of the type.
  const Case cases[] = {
      {"${nivora_check.web.id}", false, "nivora_check", "web", "id", {}},
      {"${nivora_check.web-2.checks[3]}", false, "nivora_check", "web-2", "checks", 3},
      {"${data.nivora_collector.c1.id}", true, "nivora_collector", "c1", "id", {}},
      {"${ nivora_check.web.id }", false, "nivora_check", "web", "id", {}},
  };
  for (const auto& c : cases) {
    auto t = parseTemplate(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().text;
    // A text that is nothing but a reference must give a single part, with no empty literal before
    // or after it.
    ASSERT_EQ(t->parts.size(), 1u) << c.text;
    const auto& ref = std::get<Reference>(t->parts[0]);
    EXPECT_EQ(ref.target.data, c.data) << c.text;
    EXPECT_EQ(ref.target.type, c.type) << c.text;
    EXPECT_EQ(ref.target.name, c.name) << c.text;
    EXPECT_EQ(ref.attribute, c.attribute) << c.text;
    EXPECT_EQ(ref.index, c.index) << c.text;
  }
}

TEST(ReferenceTest, RefusesMalformedReferencesWithAReason) {
  // The count of names decides first: "a.b.c.d" has one too many, while "data.x.y" has one too few
  // because "data" is a prefix there and not a type.
  const std::pair<std::string, std::string> cases[] = {
      {"${nivora_check.web}", "expected TYPE.NAME.ATTR"},
      {"${a.b.c.d}", "expected TYPE.NAME.ATTR"},
      {"${data.x.y}", "expected TYPE.NAME.ATTR"},
      {"${Bad.web.id}", "type name is not valid"},
      {"${t.web.checks[x]}", "whole number"},
      {"${t.web.checks[-1]}", "whole number"},
      {"${t.web.checks[1}", "written [N]"},
      {"${t.web.Attr}", "attribute name is not valid"},
      {"before ${t.web.id", "unterminated reference"},
  };
  for (const auto& [text, why] : cases) {
    auto t = parseTemplate(text);
    ASSERT_FALSE(t) << text;
    EXPECT_NE(t.error().text.find(why), std::string::npos) << text << ": " << t.error().text;
  }
}

TEST(ReferenceTest, ResolvesWholeValuesInterpolationsAndUnknowns) {
  const Json states = {
      {"t.a", {{"id", "/a/1"}, {"checks", {"/c/1", "/c/2"}}, {"port", 443}, {"on", true}}},
      {"t.later", unknownValue()},
  };
  Resolver resolver = [&](const Reference& ref) -> base::Result<Json> {
    return lookupAttribute(states.at(ref.target.text()), ref);
  };
  // A reference standing alone keeps the JSON type of its value; inside a longer text the value is
  // turned into text, so 443 and true lose their types. A doubled dollar sign yields a literal one
  // and stops the reference from being resolved.
  const std::pair<Json, Json> cases[] = {
      {"${t.a.checks}", Json::array({"/c/1", "/c/2"})},  // a list stays a list
      {"${t.a.port}", 443},                              // a number stays a number
      {"${t.a.checks[1]}", "/c/2"},
      {"id=${t.a.id}, port ${t.a.port}, ${t.a.on}", "id=/a/1, port 443, true"},
      {"literal $${t.a.id}", "literal ${t.a.id}"},
      {"${t.later.id}", unknownValue()},
      {"prefix-${t.later.id}", unknownValue()},  // unknown part: the whole text is unknown
      {{{"nested", {"x", "${t.a.id}"}}}, {{"nested", {"x", "/a/1"}}}},
      {"no references", "no references"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    auto resolved = resolveReferences(input, resolver);
    ASSERT_TRUE(resolved) << input.dump() << ": " << resolved.error().text;
    EXPECT_EQ(*resolved, expected) << input.dump();
  }
}

TEST(ReferenceTest, ResolutionErrorsNameTheReference) {
  // One list of one element, one plain text and one map are enough to provoke the errors below.
  const Json state = {{"id", "/a/1"}, {"checks", {"/c/1"}}, {"tags", {{"k", "v"}}}};
  Resolver resolver = [&](const Reference& ref) { return lookupAttribute(state, ref); };
  const std::pair<std::string, std::string> cases[] = {
      {"${t.a.checks[5]}", "index 5 is out of range (t.a.checks has 1 elements)"},
      {"${t.a.id[0]}", "t.a.id is not a list"},
      {"x ${t.a.checks}", "is a list and cannot be part of a text"},
      {"x ${t.a.tags}", "is a map and cannot be part of a text"},
      {"${t.a.missing}", "t.a has no attribute \"missing\""},
  };
  for (const auto& [text, why] : cases) {
    auto resolved = resolveReferences(text, resolver);
    ASSERT_FALSE(resolved) << text;
    EXPECT_NE(resolved.error().text.find(why), std::string::npos)
        << text << ": " << resolved.error().text;
  }
}

TEST(ReferenceTest, CollectsReferencesWithTheirPaths) {
  const Json config = {
      {"name", "${t.a.id}-x"}, {"http", {{{"url", "${data.d.b.value}"}}}}, {"plain", 5}};
  auto refs = collectReferences(config);
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->size(), 2u);
  // Paths follow the sorted order of the object's keys, so "http" comes before "name" although the
  // literal lists them the other way round.
  EXPECT_EQ((*refs)[0].path, "http[0].url");
  EXPECT_EQ((*refs)[0].reference.target.text(), "data.d.b");
  EXPECT_EQ((*refs)[1].path, "name");
  EXPECT_EQ((*refs)[1].reference.text(), "t.a.id");

  auto bad = collectReferences(Json{{"rule", {{{"key", "${oops}"}}}}});
  ASSERT_FALSE(bad);
  // A search that may match only at position 0 requires the error to begin with the path.
  EXPECT_EQ(bad.error().text.rfind("rule[0].key: invalid reference", 0), 0u) << bad.error().text;
}

}  // namespace
}  // namespace host
