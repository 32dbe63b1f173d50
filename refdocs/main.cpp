// nivora-reference-docs: writes the reference pages of every registered
// resource and data source type from the schema the plug-in serves, or, with
// --check, says which committed page is out of date.
#include <CLI/CLI.hpp>
#include <iostream>

#include "refdocs/examples.h"
#include "refdocs/pages_dir.h"
#include "refdocs/render.h"
#include "refdocs/served_schema.h"

// Nothing in the folder is touched until the schema, the examples and the rendering have all
// succeeded, so a failure in any of them leaves the committed pages as they were. The status is 0
// on success and 1 on any reported failure, stale pages included.
int main(int argc, char** argv) {
  CLI::App app{"nivora-reference-docs: the reference pages, generated from the plug-in's schema"};
  std::string pages_dir, examples_dir;
  bool check = false;
  app.add_option("--pages", pages_dir, "the folder of the pages (docs/resources)")->required();
  app.add_option("--examples", examples_dir, "the examples folder quoted on the pages")->required();
  app.add_flag("--check", check, "write nothing; fail when a page differs from what it would be");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for `--help`, where exit() prints the text and returns 0; its various
    // error codes are folded into 1.
    return app.exit(e) == 0 ? 0 : 1;
  }

  auto schema = refdocs::servedSchema();
  if (!schema) {
    std::cerr << "Error: " << schema.error().text << "\n";
    return 1;
  }
  auto examples = refdocs::findExamples(examples_dir);
  if (!examples) {
    std::cerr << "Error: " << examples.error().text << "\n";
    return 1;
  }
  auto pages = refdocs::renderPages(*schema, *examples);
  if (!pages) {
    std::cerr << "Error: " << pages.error().text << "\n";
    return 1;
  }
  // Both modes share the rendering above, so --check compares with exactly the texts that a write
  // would produce.
  if (!check) {
    if (base::Status s = refdocs::writePages(pages_dir, *pages); !s) {
      std::cerr << "Error: " << s.error().text << "\n";
      return 1;
    }
    std::cout << "Wrote " << pages->size() << " pages to " << pages_dir << "\n";
    return 0;
  }
  // Every problem is listed before the command that mends them all.
  const std::vector<std::string> stale = refdocs::stalePages(pages_dir, *pages);
  for (const std::string& problem : stale)
    std::cerr << "Error: " << problem << "\n";
  if (stale.empty()) return 0;
  std::cerr << "Run `" << refdocs::kRegenerateCommand
            << "` (or scripts/reference-docs) and commit the pages.\n";
  return 1;
}
