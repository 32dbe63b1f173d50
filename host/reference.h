// References inside declaration texts: ${TYPE.NAME.ATTR},
// ${TYPE.NAME.ATTR[N]} and ${data.TYPE.NAME.ATTR}, anywhere in a text. A
// text that is exactly one reference takes the referenced value as it is
// (a list stays a list); otherwise each reference is replaced by the text
// form of a scalar. "$${" writes a literal "${".
#ifndef HOST_REFERENCE_H_
#define HOST_REFERENCE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "host/address.h"
#include "host/value.h"

namespace host {

struct Reference {
  Address target;
  std::string attribute;
  std::optional<int64_t> index;

  // The reference as written between "${" and "}".
  std::string text() const;
  bool operator==(const Reference&) const = default;
};

// A text split into literal pieces and references.
struct Template {
  std::vector<std::variant<std::string, Reference>> parts;
};

base::Result<Template> parseTemplate(std::string_view text);

// The text without the spaces and tabs around it, as references are read.
std::string_view trimBlanks(std::string_view text);

// A reference and the attribute path where it was found ("http[0].url").
struct FoundReference {
  std::string path;
  Reference reference;
};

// A malformed reference and the attribute path where it was found.
struct FoundError {
  std::string path;
  base::Error error;
};

// Every reference inside a value (texts of objects and arrays, recursively),
// and every malformed one.
struct ReferenceScan {
  std::vector<FoundReference> found;
  std::vector<FoundError> malformed;
};
ReferenceScan scanReferences(const Json& value);

// The same, where a malformed reference is an error naming the path (the
// first one found).
base::Result<std::vector<FoundReference>> collectReferences(const Json& value);

// Gives the value a reference stands for: unknown when not known yet.
using Resolver = std::function<base::Result<Json>(const Reference&)>;

// Whether any text inside may hold a reference (or an escape of one): most
// hold none, and they are passed over without building paths or copies.
bool mayHoldReference(const Json& value);

// Replaces every reference in the value. A text that refers to an unknown
// value becomes unknown as a whole.
base::Result<Json> resolveReferences(const Json& value, const Resolver& resolver);

// The value of an attribute of a state, with an optional element index.
base::Result<Json> lookupAttribute(const Json& state, const Reference& reference);

}  // namespace host

#endif  // HOST_REFERENCE_H_
