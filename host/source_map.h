// Where things are in the declaration file: the line and column of every key
// and of every array element, so that a message about an attribute can point
// at it as "gantrel.json:LINE:COL".
#ifndef HOST_SOURCE_MAP_H_
#define HOST_SOURCE_MAP_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/value.h"

namespace host {

// "file:LINE:COL" of a 1-based byte offset into the text (columns count bytes).
std::string positionText(std::string_view text, size_t byte, const std::string& file);

// The 1-based offset at which the string ending at 1-based offset `after`
// (its closing quote) begins: its opening quote. A quote after an odd number
// of backslashes is part of the text.
size_t stringStart(std::string_view text, size_t after);

class SourceMap {
 public:
  SourceMap() = default;
  SourceMap(std::string file, std::string text);

  // The position of the value at path, a JSON array of keys and indexes from
  // the root of the file: a member's key, an element's first character.
  // Where the file holds less than the path names (a missing attribute), the
  // deepest part that is there; an element 0 that the file gives as a single
  // object is that object. Empty when the map knows no file.
  std::string locate(const Json& path) const;

 private:
  struct Index;
  // Built on first use from the text: a run without errors never needs it.
  std::shared_ptr<Index> index_;
};

}  // namespace host

#endif  // HOST_SOURCE_MAP_H_
