// Joining description maps with attribute maps.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "nivora/provider.h"
#include "tests/support/log_capture.h"

namespace nivora {
namespace {

// Captures log lines for the life of the object.
using test::LogCapture;

// Starts with a text, to show which descriptions are set: a present entry
// replaces it (also with ""), a missing one leaves the definition alone.
sdk::AttributePtr stringAttr() {
  sdk::Attribute a;
  a.type = sdk::Type::kString;
  a.optional = true;
  // Any text other than those in the cases would do; finding it afterwards proves that the
  // description was not touched.
  a.description = "stale";
  return sdk::makeAttribute(std::move(a));
}

TEST(ConvertToHelperSchema, SetsDescriptionsInPlaceAndWarnsOncePerMissingName) {
  struct Case {
    const char* name;
    attrDescrs descrs;
    std::vector<std::string> attrs;
    std::map<std::string, std::string> want_descriptions;
    // Compared as a whole, so an unexpected extra warning fails just as a missing one does. The
    // empty description for "notes" expects none: "" counts as present.
    std::vector<std::string> want_log;
  } cases[] = {
      {"all present, one empty",
       {{"name", "The name"}, {"notes", ""}},
       {"name", "notes"},
       {{"name", "The name"}, {"notes", ""}},
       {}},
      {"one missing",
       {{"name", "The name"}},
       {"name", "metric_limit"},
       {{"name", "The name"}, {"metric_limit", "stale"}},
       {"[WARN] PROVIDER BUG: Unable to find description for attr \"metric_limit\""}},
      {"names quoted with escapes",
       {},
       {"we\"ird"},
       {{"we\"ird", "stale"}},
       {"[WARN] PROVIDER BUG: Unable to find description for attr \"we\\\"ird\""}},
      {"more descriptions than attributes",
       {{"a", "A"}, {"b", "B"}, {"c", "C"}},
       {"b"},
       {{"b", "B"}},
       {}},
      {"no attributes", {{"a", "A"}}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attrSchemas attrs;
    for (const std::string& name : c.attrs)
      attrs[name] = stringAttr();
    // Created inside the loop, so each case sees only its own lines.
    LogCapture log;
    sdk::Schema out = convertToHelperSchema(c.descrs, attrs);
    EXPECT_EQ(log.lines(), c.want_log);
    // Descriptions without an attribute must add nothing: with a, b and c described but only b
    // declared, the result has one entry.
    ASSERT_EQ(out.size(), attrs.size());
    for (const auto& [name, definition] : attrs) {
      ASSERT_TRUE(out.contains(name));
      // Compares the pointers, so an equal copy would fail. This sharing is why the new
      // description is then visible through attrs.
      EXPECT_EQ(out[name], definition) << "shared, not copied";
      EXPECT_EQ(definition->description, c.want_descriptions.at(name));
    }
  }
}

TEST(ConvertToHelperSchema, WarnsAgainOnEveryBuild) {
  attrSchemas attrs = {{"orphan", stringAttr()}};
  LogCapture log;
  convertToHelperSchema({}, attrs);
  // The same map is built a second time with its description still missing. Remembering names
  // already warned about would leave one line instead of two.
  convertToHelperSchema({}, attrs);
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace nivora
