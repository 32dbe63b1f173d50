// What an operation reports besides its result: errors and warnings, each
// tied to an attribute where it can be.
#ifndef SDK_DIAGNOSTIC_H_
#define SDK_DIAGNOSTIC_H_

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace sdk {

// A path to an attribute: names, and element indexes into lists and sets (a
// set element by its position in the set's listing or in the configuration).
using PathStep = std::variant<std::string, int64_t>;
using AttributePath = std::vector<PathStep>;

// "metric[0].name", "tags[2]".
std::string pathText(const AttributePath& path);
// The same text appended to out.
void appendPathName(std::string& out, const AttributePath& path);

struct Diagnostic {
  enum class Severity { kError, kWarning };
  Severity severity = Severity::kError;
  std::string summary;
  AttributePath attribute;  // empty: not tied to an attribute

  bool operator==(const Diagnostic&) const = default;
};

using Diagnostics = std::vector<Diagnostic>;

bool hasErrors(const Diagnostics& diagnostics);

}  // namespace sdk

#endif  // SDK_DIAGNOSTIC_H_
