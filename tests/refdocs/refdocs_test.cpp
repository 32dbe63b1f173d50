// The reference pages: what the generator refuses, and how the check finds
// a page out of step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "refdocs/examples.h"
#include "refdocs/pages_dir.h"
#include "refdocs/render.h"
#include "refdocs/served_schema.h"

namespace refdocs {
namespace {

// Checks the reference page generator against the schema the plug-in serves, and the page check
// against a directory with known faults. The first test alters copies of the served schema and
// expects either the named page or the exact error for a note that no longer fits. The second
// writes pages to a temporary directory, damages them, compares the complaints, then writes again
// to repair them. This lookup matches the whole file name.
bool hasPage(const std::vector<Page>& pages, const std::string& name) {
  for (const Page& p : pages) {
    if (p.name == name) return true;
  }
  return false;
}

TEST(ReferencePages, FollowTheSchemaAndRefuseStaleNotes) {
  auto served = servedSchema();
  ASSERT_TRUE(served) << served.error().text;
  auto examples = findExamples(NIVORA_SOURCE_DIR "/examples");
  ASSERT_TRUE(examples) << examples.error().text;
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string error;  // "" when the pages are made
    std::string page;   // a page that must be there
  } cases[] = {
      {"the schema as served", [](Json&) {}, "", "nivora_check.md"},
      {"a new type gets its page without a note",
       [](Json& s) { s["resources"]["nivora_extra"] = s["resources"]["nivora_metric"]; }, "",
       "nivora_extra.md"},
      {"a limit on an attribute the schema lacks",
       [](Json& s) { s["resources"]["nivora_check"]["attributes"].erase("period"); },
       "refdocs/notes.cpp has a limit for nivora_check period, which the schema does not declare",
       ""},
      {"a limit inside a block the schema lacks",
       [](Json& s) {
         s["resources"]["nivora_rule_set"]["attributes"]["if"]["elem"]["attributes"].erase("then");
       },
       "refdocs/notes.cpp has a limit for nivora_rule_set if.then.after, which the schema does "
       "not declare",
       ""},
      {"a note on a type no longer registered",
       [](Json& s) { s["resources"].erase("nivora_worksheet"); },
       "refdocs/notes.cpp has a note for nivora_worksheet, which the plug-in does not register",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that an erased type or attribute does not carry over into the
    // next one.
    Json schema = *served;
    c.change(schema);
    auto pages = renderPages(schema, *examples);
    if (!c.error.empty()) {
      ASSERT_FALSE(pages);
      EXPECT_EQ(pages.error().text, c.error);
      // A refused schema yields no pages, so the page checks below do not apply.
      continue;
    }
    ASSERT_TRUE(pages) << pages.error().text;
    EXPECT_TRUE(hasPage(*pages, c.page));
    EXPECT_TRUE(hasPage(*pages, "README.md"));
  }
}

TEST(ReferencePages, TheCheckNamesEveryPageOutOfStep) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "refdocs-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and creates the
  // directory under that unique name.
  const std::string dir = ::mkdtemp(pattern.data());
  const std::vector<Page> pages = {{"a.md", "A\n"}, {"b.md", "B\n"}, {"c.md", "C\n"}};
  ASSERT_TRUE(writePages(dir, pages));
  EXPECT_TRUE(stalePages(dir, pages).empty());

  // The unnamed stream is closed at the end of the statement, so the text is on disk before
  // stalePages reads it.
  std::ofstream(dir + "/a.md") << "A, edited by hand\n";
  fs::remove(dir + "/b.md");
  std::ofstream(dir + "/gone_type.md") << "a type that was removed\n";
  std::ofstream(dir + "/notes.txt") << "not a page\n";
  // The order is part of the check. c.md is untouched and notes.txt is not a page, so neither is
  // listed.
  EXPECT_EQ(stalePages(dir, pages),
            (std::vector<std::string>{dir + "/a.md is out of date with the schema",
                                      dir + "/b.md is missing",
                                      dir + "/gone_type.md belongs to no registered type"}));

  // Writing again mends all three and leaves other files alone.
  ASSERT_TRUE(writePages(dir, pages));
  EXPECT_TRUE(stalePages(dir, pages).empty());
  EXPECT_FALSE(fs::exists(dir + "/gone_type.md"));
  EXPECT_TRUE(fs::exists(dir + "/notes.txt"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace refdocs
