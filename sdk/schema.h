// Definitions the provider hands to the layer: attributes, resources, data
// sources and the provider itself.
//
// Attribute definitions are shared, mutable objects: a definition registered
// in several schemas is the same object everywhere, and its description can
// be set in place after it was built. Definitions are built once before
// serving and are read-only while operations run.
#ifndef SDK_SCHEMA_H_
#define SDK_SCHEMA_H_

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "sdk/diagnostic.h"
#include "sdk/hashed_set.h"
#include "sdk/value.h"

namespace sdk {

class Data;

// The declared kind of an attribute.
enum class Type { kBool, kInt, kFloat, kString, kList, kSet, kMap };

// "bool", "int", "float", "string", "list", "set", "map".
std::string_view typeName(Type type);

// What a validator found: warnings are shown and never stop anything; any
// error makes the configuration invalid. Texts are reported unchanged.
struct ValidateResult {
  std::vector<std::string> warnings;
  std::vector<base::Error> errors;
};

// A validator gets the configured value (already converted to the declared
// kind) and the attribute's path in the configuration, such as "tags[2]" or
// "metric[0].name".
using ValidateFunc = std::function<ValidateResult(const Value& value, std::string_view path)>;

// The form in which a value is stored and compared; applied to every
// non-empty value the layer plans or stores for the attribute.
using StateFunc = std::function<std::string(const Value& value)>;

// True when the planned text differs from the stored one only in a way that
// does not matter; old_text is "" when there is no stored value.
using DiffSuppressFunc = std::function<bool(std::string_view path, std::string_view old_text,
                                            std::string_view new_text, const Data& data)>;

// True when a planned list, set or map of scalars differs from the stored one
// only in a way that does not matter (such as order); the stored value then
// stays in the plan. Called only when both are known and differ.
using EquivalenceFunc = std::function<bool(const Value& stored, const Value& planned)>;

// The form in which a block element is stored and compared, for a value that
// follows from others of the same element; applied after each attribute's
// state function, so it sees them normalised. Elements may hold unknown
// values, which it must leave as they are.
using ElementStateFunc = std::function<Value::Map(Value::Map element)>;

// A default read from the environment: the first variable that is set and
// not empty, else the fallback (null: none).
struct EnvDefault {
  std::vector<std::string> names;
  Value fallback;
};

struct Resource;

struct Attribute {
  Type type = Type::kString;
  // Element kind of a list, set or map of scalars.
  Type elem = Type::kString;
  // Element schema of a list or set of blocks; null for scalars and for
  // collections of scalars.
  std::shared_ptr<Resource> block;

  bool required = false;
  bool optional = false;
  bool computed = false;
  bool force_new = false;
  bool sensitive = false;
  std::string description;
  // Added to the error of a required attribute given no value: how to give
  // one ("set NAME or ...").
  std::string required_hint;

  // Used when the configuration omits the attribute (null: none). A text for
  // a number converts when the definition is checked ("443" for an int).
  Value default_value;
  EnvDefault env_default;

  // Scalars: the value; lists and sets of scalars: each element; maps: the
  // map; blocks: the list of configured elements, once.
  ValidateFunc validate;
  StateFunc state_func;
  DiffSuppressFunc diff_suppress;
  // Lists, sets and maps of scalars, which diff_suppress does not see.
  EquivalenceFunc equivalent;

  // Element counts of lists and sets, checked when the configuration gives
  // the attribute; 0 means no bound.
  int min_items = 0;
  int max_items = 0;

  // Dotted attribute paths ("current", "email.address", "if.value.changed").
  // A path whose leading names are the block path of this attribute names a
  // sibling in the same block element.
  std::vector<std::string> conflicts_with;

  // Hash of set elements; an empty function means the default hash.
  SetHash set_hash;

  bool optionalComputed() const { return optional && computed; }
  bool computedOnly() const { return computed && !optional; }
  bool isBlock() const { return block != nullptr; }
  bool hasDefault() const { return !default_value.isNull() || !env_default.names.empty(); }
};

using AttributePtr = std::shared_ptr<Attribute>;

// Attribute name to definition.
using Schema = std::map<std::string, AttributePtr, std::less<>>;

// Shorthand for building a shared definition from a filled-in struct.
inline AttributePtr makeAttribute(Attribute attribute) {
  return std::make_shared<Attribute>(std::move(attribute));
}

// The context a configured provider hands to every operation; opaque here.
using Context = std::any;

using OperationFunc = std::function<base::Status(Data& data, const Context& context)>;
using ExistsFunc = std::function<base::Result<bool>(Data& data, const Context& context)>;
using ImportFunc =
    std::function<base::Result<std::vector<Data>>(Data& data, const Context& context)>;

// Finds the objects on the service whose attributes have the given texts
// (such as {"name": "web"}), for a host that must learn whether a create it
// sent and lost the answer of made its object. Returns their identifiers.
using LookUpFunc = std::function<base::Result<std::vector<std::string>>(
    const std::map<std::string, std::string>& look_for, const Context& context)>;

// How a resource is imported: an empty function passes the identifier through
// unchanged; otherwise the function turns the data holding the given
// identifier into the data to import. The read that follows fills the rest.
struct Importer {
  ImportFunc state;
};

// Rules of a resource that look at several attributes together, which no
// attribute's validator can make. Run at validation and at plan, once the
// attributes passed their own checks; never at apply, where the operations
// refuse for themselves. At validation no stored state is known: an optional
// and computed attribute that the configuration leaves out reads as unknown,
// as does any value that refers to another object, and a rule skips what it
// cannot know.
using ConfigCheckFunc = std::function<Diagnostics(const Data& data)>;
// What a plan learns from the configured provider, such as whether an object
// the configuration names is there. Runs at plan only, and only once the
// provider is configured; its diagnostics are the plan's.
using PlanCheckFunc = std::function<Diagnostics(const Data& data, const Context& context)>;

inline Importer importPassthrough() {
  return Importer{};
}

// A resource type, and also the element schema of a nested block (which uses
// only schema).
struct Resource {
  Schema schema;
  OperationFunc create;
  OperationFunc read;
  OperationFunc update;
  OperationFunc del;
  ExistsFunc exists;                 // empty: the object is taken to exist
  std::optional<Importer> importer;  // none: not importable
  LookUpFunc look_up;                // empty: objects cannot be looked up
  // Nested blocks only; empty: none.
  ElementStateFunc element_state;
  // Empty: none.
  ConfigCheckFunc check_config;
  PlanCheckFunc check_plan;
};

struct DataSource {
  Schema schema;
  OperationFunc read;
};

// Ordered name to definition.
template <typename T>
using Registry = std::vector<std::pair<std::string, std::shared_ptr<T>>>;

// Receives the provider settings and returns the context of every operation.
using ConfigureFunc = std::function<base::Result<Context>(Data& settings)>;

// Takes the progress messages of one operation under way ("retrying: ..."),
// for the host to show while it waits. Called on the operation's threads.
using ProgressFunc = std::function<void(std::string_view message)>;
// Derives the context of one operation from the configured one, so that
// what the operation does reports its progress to progress.
using OperationContextFunc =
    std::function<Context(const Context& configured, ProgressFunc progress)>;

struct Provider {
  Schema schema;  // the provider settings
  Registry<Resource> resources;
  Registry<DataSource> data_sources;
  ConfigureFunc configure;
  // Empty: every operation gets the configured context and reports nothing.
  OperationContextFunc operation_context;

  std::shared_ptr<const Resource> resource(std::string_view name) const;
  std::shared_ptr<const DataSource> dataSource(std::string_view name) const;
};

// True when v is a scalar of that scalar kind (false for the collection kinds).
// Inline: conversions ask it of every element they pass over.
inline bool ofScalarKind(Type type, const Value& v) {
  switch (type) {
    case Type::kBool:
      return v.isBool();
    case Type::kInt:
      return v.isInt();
    case Type::kFloat:
      return v.isFloat();
    case Type::kString:
      return v.isString();
    default:
      return false;
  }
}

// The zero value of the attribute's kind: "", 0, 0.0, false, an empty list,
// an empty set with the attribute's hash, an empty map.
Value zeroValue(const Attribute& attribute);

// The attribute's default converted to its declared kind, from the static
// default or the environment (a variable set to "" counts as unset); null
// when there is none.
Value defaultValue(const Attribute& attribute);

// Checks a definition before it is served: every attribute has one presence,
// defaults convert to their kinds, blocks and hashes sit on lists and sets,
// conflict paths name declared attributes. An error here is a start-up defect.
base::Status checkProvider(const Provider& provider);
base::Status checkSchema(const Schema& schema, std::string_view where);

}  // namespace sdk

#endif  // SDK_SCHEMA_H_
