// The folder of committed pages: writing the generated pages there, and
// comparing them with what is there.
#ifndef REFDOCS_PAGES_DIR_H_
#define REFDOCS_PAGES_DIR_H_

#include <string>
#include <vector>

#include "base/error.h"
#include "refdocs/render.h"

namespace refdocs {

// Writes every page and removes the other .md files of the folder (pages of
// types the plug-in no longer registers).
base::Status writePages(const std::string& dir, const std::vector<Page>& pages);

// One text per page that is missing, differs, or belongs to no type: empty
// when the folder is up to date.
std::vector<std::string> stalePages(const std::string& dir, const std::vector<Page>& pages);

}  // namespace refdocs

#endif  // REFDOCS_PAGES_DIR_H_
