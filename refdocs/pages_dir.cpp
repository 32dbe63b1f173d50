/*
 * Brings a folder in line with the rendered pages, or reports how it differs. Both directions use
 * the same two rules: each page must be there byte for byte, and a .md file that matches no page
 * name is a stray. Writing deletes the strays, so the folder must hold no hand-written .md files.
 */
#include "refdocs/pages_dir.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace refdocs {
namespace {

namespace fs = std::filesystem;

std::set<std::string> pageNames(const std::vector<Page>& pages) {
  std::set<std::string> names;
  for (const Page& p : pages)
    names.insert(p.name);
  return names;
}

// The .md files of the folder that no page is.
std::vector<fs::path> strayFiles(const std::string& dir, const std::vector<Page>& pages) {
  const std::set<std::string> names = pageNames(pages);
  std::vector<fs::path> out;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception; stalePages() then still reports each page as missing.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".md" && !names.contains(entry.path().filename())) {
      out.push_back(entry.path());
    }
  }
  return out;
}

}  // namespace

base::Status writePages(const std::string& dir, const std::vector<Page>& pages) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return base::fail("creating " + dir + ": " + ec.message());
  for (const Page& p : pages) {
    // Written beside, then renamed over: an interrupted run leaves no half page.
    const fs::path target = fs::path(dir) / p.name;
    // In the same folder, so the rename stays within one file system. The name ends in `.part`, so
    // a leftover is not taken for a stray page.
    const fs::path part = fs::path(dir) / (p.name + ".part");
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out << p.text;
      // Buffered text may fail only when flushed, so this check comes before the rename.
      if (!out.flush()) return base::fail("writing " + part.string());
    }
    fs::rename(part, target, ec);
    if (ec) return base::fail("writing " + target.string() + ": " + ec.message());
  }
  // Strays go last, once every new page is in place.
  for (const fs::path& stray : strayFiles(dir, pages)) {
    fs::remove(stray, ec);
    if (ec) return base::fail("removing " + stray.string() + ": " + ec.message());
  }
  return {};
}

std::vector<std::string> stalePages(const std::string& dir, const std::vector<Page>& pages) {
  std::vector<std::string> out;
  for (const Page& p : pages) {
    const fs::path file = fs::path(dir) / p.name;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      out.push_back(file.string() + " is missing");
      continue;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (text.str() != p.text) out.push_back(file.string() + " is out of date with the schema");
  }
  for (const fs::path& stray : strayFiles(dir, pages))
    out.push_back(stray.string() + " belongs to no registered type");
  return out;
}

}  // namespace refdocs
