/*
 * Picks one example declaration for each resource or data source type and prints it as JSON.
 * findExamples collects the folders that hold a gantrel.json, reads them in name order and keeps a
 * type's first example unless the folder preferred by typeNotes offers one. The chosen object is
 * wrapped in its type and section again, and printJson lays it out. One file that is not valid
 * JSON fails the whole call.
 */
#include "refdocs/examples.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "refdocs/notes.h"

namespace refdocs {
namespace {

// Keeps the members in the order the example gives them.
using OrderedJson = nlohmann::ordered_json;

// Gives an empty view when no note names the type; no folder name equals it, so the first example
// found then stays.
std::string_view preferredFolder(std::string_view type) {
  for (const TypeNote& note : typeNotes()) {
    if (note.type == type) return note.example_folder;
  }
  return {};
}

// Indented JSON down to the declared object's attributes (depth 3), below
// which a value stays on one line when it fits, so that short blocks and
// lists read as they do in the examples.
void printJson(const OrderedJson& value, size_t depth, std::string& out) {
  constexpr size_t kWidth = 96;
  const size_t indent = 2 * depth;
  const std::string flat = value.dump();
  const bool nested = value.is_structured() && !value.empty();
  // Scalars and empty containers are flat at every depth. Counting from the root at 0, the section
  // is 1, the type 2 and the object 3, so its attribute values, at 4, are the first that may stay
  // on one line.
  if (!nested || (depth > 3 && indent + flat.size() <= kWidth)) {
    // The flat form with a blank after each separator.
    bool in_text = false, escaped = false;
    for (char c : flat) {
      out += c;
      // Separators inside a text must not gain a blank: {"a":"x:y"} becomes {"a": "x:y"}. Tracking
      // escapes keeps \" from being taken for the end of the text.
      if (in_text) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          in_text = false;
        }
      } else if (c == '"') {
        in_text = true;
      } else if (c == ',' || c == ':') {
        out += ' ';
      }
    }
    return;
  }
  const std::string inner(indent + 2, ' ');
  const bool object = value.is_object();
  out += object ? "{\n" : "[\n";
  bool first = true;
  for (const auto& [key, item] : value.items()) {
    out += first ? "" : ",\n";
    first = false;
    out += inner;
    if (object) out += OrderedJson(key).dump() + ": ";
    printJson(item, depth + 1, out);
  }
  out += "\n" + std::string(indent, ' ') + (object ? "}" : "]");
}

}  // namespace

base::Result<std::map<std::string, Example>> findExamples(const std::string& examples_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(examples_dir, ec)) {
    if (fs::exists(entry.path() / "gantrel.json")) folders.push_back(entry.path().filename());
  }
  if (ec) return base::fail("reading " + examples_dir + ": " + ec.message());
  // Directory iteration has no fixed order; sorting makes the choice of examples repeatable.
  std::sort(folders.begin(), folders.end());

  std::map<std::string, Example> out;
  for (const std::string& folder : folders) {
    const std::string file = examples_dir + "/" + folder + "/gantrel.json";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, a syntax error gives a discarded value. A file that cannot be
    // opened leaves the text empty and ends the same way.
    OrderedJson declaration = OrderedJson::parse(text.str(), nullptr, false);
    if (declaration.is_discarded()) return base::fail(file + " is not valid JSON");
    for (const char* section : {"resource", "data"}) {
      if (!declaration.contains(section) || !declaration[section].is_object()) continue;
      for (const auto& [type, objects] : declaration[section].items()) {
        if (!objects.is_object() || objects.empty()) continue;
        const std::string_view preferred = preferredFolder(type);
        auto it = out.find(type);
        // With "b" preferred, an example from "a" is taken first, replaced by the one from "b",
        // and not replaced again by "c".
        const bool better =
            it == out.end() || (folder == preferred && it->second.folder != preferred);
        if (!better) continue;
        OrderedJson object = OrderedJson::object();
        // Only the first object of the type is kept.
        object[objects.begin().key()] = objects.begin().value();
        OrderedJson of_type = OrderedJson::object();
        of_type[type] = std::move(object);
        OrderedJson one = OrderedJson::object();
        one[section] = std::move(of_type);
        std::string printed;
        printJson(one, 0, printed);
        out[type] = Example{folder, std::move(printed)};
      }
    }
  }
  return out;
}

}  // namespace refdocs
