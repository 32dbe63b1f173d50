// What the schema cannot say about each type, written by hand: a one-line
// summary, the example folder to quote, and the limits that the validators
// enforce. Everything else on the reference pages comes from the schema.
#ifndef REFDOCS_NOTES_H_
#define REFDOCS_NOTES_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace refdocs {

// The type name of the provider's own settings in the tables below.
inline constexpr std::string_view kProviderType = "provider";
// A limit of this type applies to every attribute of its name, at any depth.
inline constexpr std::string_view kAnyType = "*";

struct TypeNote {
  std::string_view type;
  std::string_view summary;
  // The folder under examples/ to quote; empty: the first that declares the type.
  std::string_view example_folder;
};

struct Limit {
  std::string_view type;
  std::string path;  // dotted through blocks: "http.url", "if.then.after"
  std::string_view text;
};

std::span<const TypeNote> typeNotes();
const std::vector<Limit>& limits();

}  // namespace refdocs

#endif  // REFDOCS_NOTES_H_
