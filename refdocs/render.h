// The reference pages: one Markdown page per resource and data source type
// of the served schema, and an index that also documents the provider's
// settings. Pages are plain text, the same for the same schema, notes and
// examples, so that a test can compare them with the committed ones.
#ifndef REFDOCS_RENDER_H_
#define REFDOCS_RENDER_H_

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "refdocs/examples.h"
#include "refdocs/served_schema.h"

namespace refdocs {

struct Page {
  std::string name;  // "nivora_check.md", "README.md"
  std::string text;
};

// The command that regenerates the pages, named on them and in the check's
// messages.
inline constexpr char kRegenerateCommand[] = "cmake --build build --target reference-docs";

// Fails when the notes name a type or an attribute that the schema lacks, or
// an example folder that does not declare its type.
base::Result<std::vector<Page>> renderPages(const Json& schema,
                                            const std::map<std::string, Example>& examples);

}  // namespace refdocs

#endif  // REFDOCS_RENDER_H_
