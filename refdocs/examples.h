// Example declarations taken from the examples/ folders, so that every page
// quotes a declaration the end-to-end suite applies.
#ifndef REFDOCS_EXAMPLES_H_
#define REFDOCS_EXAMPLES_H_

#include <map>
#include <string>

#include "base/error.h"

namespace refdocs {

struct Example {
  std::string folder;  // under examples/, such as "web-check"
  std::string text;    // the declaration of one object, as JSON
};

// One example per type: the first object of the type in the folder its note
// names, else in the first folder (by name) that declares the type. A
// folder's gantrel.json that does not parse is an error.
base::Result<std::map<std::string, Example>> findExamples(const std::string& examples_dir);

}  // namespace refdocs

#endif  // REFDOCS_EXAMPLES_H_
