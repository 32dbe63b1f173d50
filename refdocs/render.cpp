/*
 * Turns the served schema, the examples and the hand-written notes into Markdown pages held in
 * memory: an index named README.md, then one page per resource and data source. renderPages()
 * first checks that the notes fit the registered types, then each page walks its attribute tree
 * and merges the schema's own limits with the written ones. A PageNotes object follows that walk
 * and records which limits found their attribute. A single mismatch ends the run with an error, so
 * callers get either the full set of pages or none.
 */
#include "refdocs/render.h"

#include <set>
#include <string_view>
#include <utility>

#include "refdocs/notes.h"

namespace refdocs {
namespace {

// The notes of one page, and which of them the schema matched.
class PageNotes {
 public:
  explicit PageNotes(std::string_view type) : type_(type) {}

  // The hand-written limits of an attribute, joined with "; ".
  std::string limitsOf(const std::string& path) {
    // For `if.then.after` the leaf is `after`. Without a dot rfind() gives npos, and npos + 1
    // wraps to 0, so the whole path is the leaf.
    const std::string_view leaf = std::string_view(path).substr(path.rfind('.') + 1);
    std::string out;
    for (const Limit& l : limits()) {
      const bool own = l.type == type_ && l.path == path;
      if (!own && !(l.type == kAnyType && l.path == leaf)) continue;
      // Only rows of this type are recorded; a kAnyType row can match on many pages or on none.
      if (own) used_.insert(l.path);
      out += (out.empty() ? "" : "; ") + std::string(l.text);
    }
    return out;
  }

  // A limit of this type that matched no attribute: the notes are stale.
  base::Status checkAllUsed() const {
    // Meaningful only after the whole block tree has gone through limitsOf(): called earlier, it
    // would report limits whose attributes had not been reached yet.
    for (const Limit& l : limits()) {
      if (l.type == type_ && !used_.contains(l.path)) {
        return base::fail("refdocs/notes.cpp has a limit for " + std::string(type_) + " " + l.path +
                          ", which the schema does not declare");
      }
    }
    return {};
  }

 private:
  std::string_view type_;
  std::set<std::string> used_;
};

// A table cell: one line, no column breaks.
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string code(std::string_view text) {
  return "`" + std::string(text) + "`";
}

// An `elem` with `attributes` describes a nested block; any other `elem` just gives the type of
// plain elements.
bool isBlock(const Json& attr) {
  return attr.contains("elem") && attr["elem"].contains("attributes");
}

bool flag(const Json& attr, const char* name) {
  return attr.value(name, false);
}

std::string kindOf(const Json& attr) {
  const std::string type = attr.value("type", "");
  if (isBlock(attr)) return type + " of blocks";
  if (attr.contains("elem")) return type + " of " + attr["elem"].value("type", "");
  return type;
}

std::string presenceOf(const Json& attr) {
  if (flag(attr, "required")) return "required";
  if (flag(attr, "optional") && flag(attr, "computed")) return "optional, computed";
  if (flag(attr, "optional")) return "optional";
  // Reached for an attribute that is neither required nor optional, so the user cannot set it.
  return "computed";
}

std::string defaultOf(const Json& attr) {
  // dump() writes the value as JSON, so a text default keeps its quotes and the text "5" can be
  // told from the number 5.
  return attr.contains("default") ? code(attr["default"].dump()) : "";
}

std::string flagsOf(const Json& attr) {
  std::string out;
  if (flag(attr, "sensitive")) out = "sensitive";
  if (flag(attr, "force_new")) out += (out.empty() ? "" : ", ") + std::string("forces replacement");
  return out;
}

std::string dotted(const Json& path) {
  std::string out;
  for (const Json& name : path)
    out += (out.empty() ? "" : ".") + name.get<std::string>();
  return out;
}

// What the schema itself says of the accepted values: element counts and
// conflicts (a sibling in the same block by its own name).
std::string schemaLimitsOf(const Json& attr, const std::string& prefix) {
  std::string out;
  auto add = [&](const std::string& text) { out += (out.empty() ? "" : "; ") + text; };
  // 0 stands for no bound. A minimum and maximum of 1 give "exactly 1 element"; 1 and 3 give "at
  // least 1 element; at most 3 elements".
  const int min = attr.value("min_items", 0);
  const int max = attr.value("max_items", 0);
  if (min > 0 && min == max) {
    add("exactly " + std::to_string(min) + (min == 1 ? " element" : " elements"));
  } else {
    if (min > 0) add("at least " + std::to_string(min) + (min == 1 ? " element" : " elements"));
    if (max > 0) add("at most " + std::to_string(max) + (max == 1 ? " element" : " elements"));
  }
  if (attr.contains("conflicts_with")) {
    std::string names;
    for (const Json& path : attr["conflicts_with"]) {
      std::string name = dotted(path);
      // The prefix ends in a dot: within `http.`, the path `http.url` is shortened to `url`, while
      // a path into another block keeps its full name.
      if (!prefix.empty() && name.starts_with(prefix)) name.erase(0, prefix.size());
      names += (names.empty() ? "" : ", ") + code(name);
    }
    add("not with " + names);
  }
  return out;
}

constexpr std::string_view kTableHead =
    "| attribute | kind | presence | default | flags | limits | description |\n"
    "|---|---|---|---|---|---|---|\n";

// The table of one block's attributes, then the sections of its nested
// blocks, depth first.
void renderBlock(const Json& block, const std::string& prefix, PageNotes& notes, std::string& out) {
  // The prefix is empty at the top and otherwise the dotted path with a closing dot, so prefix +
  // name is the very path that the notes use.
  const Json& attributes = block["attributes"];
  out += kTableHead;
  for (const auto& [name, attr] : attributes.items()) {
    std::string limits = schemaLimitsOf(attr, prefix);
    const std::string own = notes.limitsOf(prefix + name);
    if (!own.empty()) limits += (limits.empty() ? "" : "; ") + own;
    // Defaults, limits and descriptions are free text and go through cell(), since a raw `|` or
    // line break would split the row.
    out += "| " + code(name) + " | " + kindOf(attr) + " | " + presenceOf(attr) + " | " +
           cell(defaultOf(attr)) + " | " + flagsOf(attr) + " | " + cell(limits) + " | " +
           cell(attr.value("description", "")) + " |\n";
  }
  // A second pass, because a nested section printed during the first would cut this block's table
  // in two.
  for (const auto& [name, attr] : attributes.items()) {
    if (!isBlock(attr)) continue;
    const std::string path = prefix + name;
    out += "\n## Block " + code(path) + "\n\n";
    renderBlock(attr["elem"], path + ".", notes, out);
  }
}

std::string_view summaryOf(std::string_view type) {
  for (const TypeNote& note : typeNotes()) {
    if (note.type == type) return note.summary;
  }
  return {};
}

std::string generatedLine() {
  return "Generated from the schema the plug-in serves by `" + std::string(kRegenerateCommand) +
         "` (or `scripts/reference-docs`); the limits and summaries come from "
         "`refdocs/notes.cpp`. Edit those, not this page.\n";
}

std::string exampleSection(std::string_view type, const std::map<std::string, Example>& examples) {
  auto it = examples.find(std::string(type));
  if (it == examples.end()) return "No folder under `examples/` declares this type yet.\n";
  const Example& e = it->second;
  std::string out = "From `examples/" + e.folder + "/gantrel.json`";
  // `${` marks a reference to another object, so a reader is told that the quoted declaration does
  // not stand alone.
  if (e.text.find("${") != std::string::npos) {
    out += ", which also declares the objects it refers to";
  }
  return out + ":\n\n```json\n" + e.text + "\n```\n";
}

base::Result<Page> typePage(std::string_view type, std::string_view kind, const Json& block,
                            const std::map<std::string, Example>& examples) {
  PageNotes notes(type);
  std::string out = "# " + std::string(type) + " (" + std::string(kind) + ")\n\n";
  if (std::string_view summary = summaryOf(type); !summary.empty()) {
    out += std::string(summary) + "\n\n";
  }
  out += generatedLine();
  out += "\n## Example\n\n" + exampleSection(type, examples);
  out += "\n## Attributes\n\n";
  renderBlock(block, "", notes, out);
  // Comes after renderBlock(), which is what marks the limits as used.
  if (base::Status s = notes.checkAllUsed(); !s) return base::fail(s.error());
  return Page{std::string(type) + ".md", std::move(out)};
}

std::string indexTable(const Json& types) {
  std::string out = "| type | what it is |\n|---|---|\n";
  for (const auto& [type, _] : types.items()) {
    // The link must stay equal to the page name that typePage() gives.
    out += "| [" + code(type) + "](" + type + ".md) | " + cell(summaryOf(type)) + " |\n";
  }
  return out;
}

base::Result<Page> indexPage(const Json& schema) {
  std::string out = "# Reference\n\n";
  out += "One page per resource and data source type, and the provider's settings below. ";
  out += generatedLine();
  out += "\n## Resources\n\n" + indexTable(schema["resources"]);
  out += "\n## Data sources\n\n" + indexTable(schema["data_sources"]);
  out +=
      "\n## Provider settings\n\n"
      "Given in the `provider` section of `gantrel.json`, under `nivora`; each may come from "
      "the environment instead:\n\n"
      "```json\n"
      "{\n  \"provider\": {\n    \"nivora\": {\"requests_per_second\": 10}\n  }\n}\n"
      "```\n\n";
  // The provider's settings have no page of their own, so their limits are matched and checked
  // here, under kProviderType.
  PageNotes notes(kProviderType);
  renderBlock(schema["provider"], "", notes, out);
  if (base::Status s = notes.checkAllUsed(); !s) return base::fail(s.error());
  return Page{"README.md", std::move(out)};
}

// Notes of a type that is not registered, and examples they name but that
// are not there.
base::Status checkTypeNotes(const Json& schema, const std::map<std::string, Example>& examples) {
  // Gathers both sections, since a note or limit does not say whether its type is a resource or a
  // data source.
  std::set<std::string> types;
  for (const char* section : {"resources", "data_sources"}) {
    for (const auto& [type, _] : schema[section].items())
      types.insert(type);
  }
  for (const TypeNote& note : typeNotes()) {
    const std::string type(note.type);
    if (!types.contains(type)) {
      return base::fail("refdocs/notes.cpp has a note for " + type +
                        ", which the plug-in does not register");
    }
    if (note.example_folder.empty()) continue;
    auto it = examples.find(type);
    // Either no folder declares the type or the example came from a different folder than the note
    // names.
    if (it == examples.end() || it->second.folder != note.example_folder) {
      return base::fail("refdocs/notes.cpp quotes examples/" + std::string(note.example_folder) +
                        " for " + type + ", which declares none");
    }
  }
  // Needed besides checkAllUsed(), which looks only at types that get a page: a limit under a
  // misspelled type would otherwise go unnoticed.
  for (const Limit& l : limits()) {
    const std::string type(l.type);
    if (l.type != kAnyType && l.type != kProviderType && !types.contains(type)) {
      return base::fail("refdocs/notes.cpp has a limit for " + type + " " + l.path +
                        ", which the plug-in does not register");
    }
  }
  return {};
}

}  // namespace

base::Result<std::vector<Page>> renderPages(const Json& schema,
                                            const std::map<std::string, Example>& examples) {
  if (base::Status s = checkTypeNotes(schema, examples); !s) return base::fail(s.error());
  std::vector<Page> pages;
  auto index = indexPage(schema);
  if (!index) return base::fail(index.error());
  pages.push_back(std::move(*index));
  // The first text is the schema's key, the second the wording in the page title.
  const std::pair<const char*, const char*> sections[] = {{"resources", "resource"},
                                                          {"data_sources", "data source"}};
  for (const auto& [section, kind] : sections) {
    for (const auto& [type, block] : schema[section].items()) {
      auto page = typePage(type, kind, block, examples);
      if (!page) return base::fail(page.error());
      pages.push_back(std::move(*page));
    }
  }
  return pages;
}

}  // namespace refdocs
