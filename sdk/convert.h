// Conversions between the generic values that arrive (configurations,
// stored states, provider writes) and the declared kinds of a schema. Used
// by the layer itself; providers go through Data.
#ifndef SDK_CONVERT_H_
#define SDK_CONVERT_H_

#include <expected>
#include <string>

#include "sdk/lifecycle.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

// Where a conversion failed and why ("expected int, got string \"x\"").
struct ConvertError {
  AttributePath path;
  std::string reason;
  bool undeclared = false;  // the path names no declared attribute
  std::string suggestion;   // for an undeclared name: the declared one close to it, if any

  // "attribute \"metric[0].name\": expected string, got int 5".
  std::string text() const;
};

template <typename T>
using Converted = std::expected<T, ConvertError>;

// A configured value in the attribute's kind, converting scalars only where
// exact: number and text both ways, "true"/"false", bool to text. Structure
// stays as configured: lists and sets are lists in configuration order,
// block elements are maps of the attributes given (null entries dropped).
// Unknown values pass through. Null is returned as null (not configured).
Converted<Value> convertConfig(const Attribute& attribute, const Value& value, AttributePath& path);

// The same as convertConfig, converting all it can: each value inside a list, set, map or
// block element that fails is added to failures and stands as unknown (so it
// is neither missing nor checked further), and each undeclared key of an
// element is added to failures and left out. Fails only when the value
// itself is not of the attribute's kind.
Converted<Value> convertConfigAll(const Attribute& attribute, const Value& value,
                                  AttributePath& path, std::vector<ConvertError>& failures);

// The names of a schema that a configuration may give (not computed-only):
// the candidates when a name given is not declared.
std::vector<std::string> settableNames(const Schema& schema);

// A stored or written value in the attribute's kind: null becomes the zero
// value, an int is taken for a float, a list or set for a set (keyed with the
// attribute's hash), block elements hold every declared attribute (missing
// ones zero, undeclared keys dropped). Unknown values pass only when allowed.
Converted<Value> convertTyped(const Attribute& attribute, const Value& value, AttributePath& path,
                              bool allow_unknown);
// The same, taking the value: one already in the attribute's kind is moved
// into the result instead of copied.
Converted<Value> convertTyped(const Attribute& attribute, Value&& value, AttributePath& path,
                              bool allow_unknown);

// Converts every attribute of a stored map; attributes that fail to convert
// or that the schema does not declare are left out.
Value::Map convertStoredMap(const Schema& schema, const Value::Map& values);

// How completeConfig fills what the configuration leaves out of a block
// element.
struct Completion {
  bool create = true;     // no stored value to fall back on
  bool for_plan = false;  // computed values unknown on create (else zero)
};

// A configured value (from convertConfig) completed: block elements get
// every declared attribute (the configured value, else the default, else for
// computed attributes the stored one at the same list index, else zero or
// unknown), lists and sets take their declared forms. No state function is
// applied. A set holding unknown values becomes unknown as a whole.
Value completeConfig(const Attribute& attribute, const Value& configured, const Value& stored,
                     const Completion& how);

// The completed values of the configured sets of blocks of one operation,
// made once and shared by the steps that need them: a set's elements never
// fall back on stored values, so its completion depends on the configured
// value alone. For the attributes of one schema, on one thread.
class SetCompletions {
 public:
  // completeConfig(attribute, configured, stored, how) of the attribute of
  // that name, made once for a set of blocks.
  Value complete(const std::string& name, const Attribute& attribute, const Value& configured,
                 const Value& stored, const Completion& how);
  // normalizeForState(attribute, complete(...)): the stored form of the
  // completed value, taken from the elements' stored forms made once.
  Value normalized(const std::string& name, const Attribute& attribute, const Value& configured,
                   const Value& stored, const Completion& how);

  // One configured element of a set of blocks, completed, with the key the
  // set's hash gives it ("" when it holds an unknown value) and its stored
  // form (normalizeSetElement), which shares the element's entries when that
  // changes nothing.
  struct Element {
    Value value;
    std::string key;
    Value normalized;
  };
  // The configured elements of a set of blocks, in configuration order.
  const std::vector<Element>& elements(const std::string& name, const Attribute& attribute,
                                       const Value& configured);
  // True when those elements are known, each is its own stored form and no
  // two share a key.
  bool distinct(const std::string& name, const Attribute& attribute, const Value& configured);

 private:
  struct Completed {
    Value value;
    std::vector<Element> elements;
    // Every element is its own stored form, and so is the set.
    bool normal = true;
    // Every element is known and was added to the set under a key of its own.
    bool distinct = true;
  };
  const Completed& completed(const std::string& name, const Attribute& attribute,
                             const Value& configured);

  std::map<std::string, Completed, std::less<>> done_;
};

// One configured element of a set attribute, completed as completeConfig
// completes it and put in its stored form: what the set keys.
Value normalizedSetElement(const Attribute& set_attribute, const Value& configured);

// An element of a set of blocks completed already, in its stored form.
Value normalizeSetElement(const Attribute& set_attribute, const Value& completed);

// The stored form of a typed value: state functions applied to non-empty
// scalars, sets keyed again on their normalised elements.
Value normalizeForState(const Attribute& attribute, const Value& value);

// Unknown values (also inside collections) replaced by zero values.
Value resolveUnknowns(const Attribute& attribute, const Value& value);

// The text a difference suppressor compares: texts as they are, numbers in
// decimal, bools as "true"/"false"; "" for null.
std::string scalarText(const Value& value);

// "string \"x\"", "int 5", "list" — a short description for messages.
std::string describeValue(const Value& value);

}  // namespace sdk

#endif  // SDK_CONVERT_H_
