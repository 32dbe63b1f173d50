/*
 * Converts generic values into the kinds a schema declares, completes configured values from
 * defaults and stored ones, and puts typed values into their stored form. The configuration and
 * typed conversions meet in convertWith, which a Rules value steers and which recurses through
 * collections and blocks. Configured sets stay lists until completion fills their elements and
 * keys them; normalizeForState then applies state functions and keys a set again where that
 * changed an element. One AttributePath is shared down the recursion, so an error must copy it
 * while the failing step is still on it. Values that would not change are mostly handed back
 * instead of rebuilt.
 */
#include "sdk/convert.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "base/format.h"
#include "base/suggest.h"
#include "sdk/walk.h"

namespace sdk {
namespace {

// zeroValue wants an Attribute, and the items of a scalar collection have only a kind, so a
// temporary attribute carries it.
Value zeroOf(Type type) {
  Attribute a;
  a.type = type;
  return zeroValue(a);
}

// from_chars takes no leading plus, so one is removed first. The whole text must be consumed:
// "+42" gives 42, while "4.0" stops at the dot and gives none, as do an empty text and a number
// too large for int64.
std::optional<int64_t> parseInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// Works like parseInt, with one more test: from_chars also reads "inf" and "nan", which the finite
// check refuses.
std::optional<double> parseFloat(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(out)) {
    return std::nullopt;
  }
  return out;
}

// The range test is written as a negated "inside" so that NaN, for which both comparisons are
// false, is refused before the cast, where it would be undefined behaviour. 5.0 gives 5, 5.5 gives
// none, and -2^63 itself still passes.
std::optional<int64_t> exactInt(double f) {
  // 2^63 is exactly representable; every double below it in magnitude with
  // no fraction fits an int64.
  if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0) || std::trunc(f) != f) {
    return std::nullopt;
  }
  return static_cast<int64_t>(f);
}

// Conversions that every source accepts.
std::optional<Value> convertScalarStrict(Type type, const Value& v) {
  switch (type) {
    case Type::kBool:
      if (v.isBool()) return v;
      break;
    case Type::kInt:
      if (v.isInt()) return v;
      if (v.isFloat()) {
        // A float counts as an int only when nothing is lost: 3.0 becomes 3, while 3.5 leaves the
        // switch and ends as a mismatch.
        if (auto i = exactInt(v.asFloat())) return Value(*i);
      }
      break;
    case Type::kFloat:
      if (v.isFloat()) return v;
      if (v.isInt()) return Value(static_cast<double>(v.asInt()));
      break;
    case Type::kString:
      if (v.isString()) return v;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Configuration also converts between numbers, texts and bools where exact.
std::optional<Value> convertScalarLenient(Type type, const Value& v) {
  // A value of the right kind is settled here, so the cases below deal only with crossings between
  // text and the other kinds.
  if (auto strict = convertScalarStrict(type, v)) return strict;
  // The text is fetched before the kind is known; each case that reads it therefore tests isString
  // first.
  const std::string& s = v.asString();
  switch (type) {
    case Type::kBool:
      // Only these two spellings count: "True" or "1" is refused, and so is a number given for a
      // bool.
      if (v.isString() && (s == "true" || s == "false")) return Value(s == "true");
      break;
    case Type::kInt:
      if (v.isString()) {
        if (auto i = parseInt(s)) return Value(*i);
      }
      break;
    case Type::kFloat:
      if (v.isString()) {
        if (auto f = parseFloat(s)) return Value(*f);
      }
      break;
    case Type::kString:
      if (v.isInt() || v.isFloat() || v.isBool()) return Value(scalarText(v));
      break;
    default:
      break;
  }
  return std::nullopt;
}

ConvertError mismatch(const AttributePath& path, Type want, const Value& got, bool sensitive) {
  // A sensitive value is described by its kind alone.
  std::string seen = sensitive ? std::string(kindName(got.kind())) : describeValue(got);
  return ConvertError{path, base::format("expected %s, got %s", typeName(want), seen)};
}

// Puts one step on the shared path for the length of a scope and takes it off on the way out,
// early returns included. The destructor pops whatever is last, so guards must nest strictly and
// nobody else may leave a step behind.
struct PathGuard {
  AttributePath& path;
  // emplace_back with the alternative named keeps GCC 12 from a false
  // maybe-uninitialized warning on the variant.
  PathGuard(AttributePath& p, std::string_view name) : path(p) {
    path.emplace_back(std::in_place_index<0>, name);
  }
  PathGuard(AttributePath& p, int64_t index) : path(p) {
    path.emplace_back(std::in_place_index<1>, index);
  }
  ~PathGuard() { path.pop_back(); }
};

bool isCollection(const Value& v) {
  return v.isList() || v.isSet();
}

// How a conversion treats what it meets: configurations convert scalars
// leniently and keep their structure; stored and written values become the
// complete declared form.
struct Rules {
  // Besides lenient scalars, this keeps null as null and leaves sets as lists; when false, null
  // becomes the zero value and sets are built and keyed.
  bool config;
  // When false, an unknown value makes the conversion fail instead of passing through.
  bool allow_unknown;
};
constexpr Rules kConfigRules{.config = true, .allow_unknown = true};
constexpr Rules kTypedRules{.config = false, .allow_unknown = true};
constexpr Rules kWriteRules{.config = false, .allow_unknown = false};

// Where a conversion records the failures inside a value and goes on; with
// none, the first failure ends it.
using Failures = std::vector<ConvertError>*;

// Records a failure inside a value when failures are collected.
bool recorded(Failures collect, const ConvertError& error) {
  // False means that nobody has taken the error, so the caller must end the conversion with it.
  if (collect == nullptr) return false;
  collect->push_back(error);
  return true;
}

// Declared ahead because convertWith and the block element conversions call each other, one level
// of nesting at a time.
Converted<Value> convertWith(const Rules& rules, const Attribute& attribute, const Value& value,
                             AttributePath& path, Failures collect = nullptr);

bool keyedAs(const Attribute& attribute, const Value& value);

bool typedElement(const Resource& block, const Value& element, bool allow_unknown);

// True when a stored or written value is in its declared form already, so
// that converting it would give it back unchanged: the conversion then
// shares it instead of building a copy.
bool typedAlready(const Attribute& attribute, const Value& value, bool allow_unknown) {
  // Where unknown values are refused, the false given here sends the value on to convertWith,
  // which reports the error.
  if (value.isUnknown()) return allow_unknown;
  const auto item_typed = [&](const Value& item) {
    if (attribute.isBlock()) return typedElement(*attribute.block, item, allow_unknown);
    return item.isUnknown() ? allow_unknown : ofScalarKind(attribute.elem, item);
  };
  switch (attribute.type) {
    case Type::kList:
      if (!value.isList()) return false;
      for (const Value& item : value.asList()) {
        if (!item_typed(item)) return false;
      }
      return true;
    case Type::kSet:
      // A list, or a set keyed by another hash, is not in declared form even if its items are,
      // since the keys have to be made by this attribute's hash.
      if (!keyedAs(attribute, value)) return false;
      // A set holding an unknown value converts to unknown as a whole. Where
      // unknown values are refused, item_typed finds them already.
      for (const auto& [key, item] : value.asSet().byKey()) {
        if (!item_typed(item) || (allow_unknown && item.containsUnknown())) return false;
      }
      return true;
    case Type::kMap:
      if (!value.isMap()) return false;
      for (const auto& [key, item] : value.asMap()) {
        if (!(item.isUnknown() ? allow_unknown : ofScalarKind(attribute.elem, item))) return false;
      }
      return true;
    default:
      return ofScalarKind(attribute.type, value);
  }
}

// A block element holding exactly the declared attributes, each typed.
bool typedElement(const Resource& block, const Value& element, bool allow_unknown) {
  if (element.isUnknown()) return allow_unknown;
  if (!element.isMap()) return false;
  const Value::Map& entries = element.asMap();
  // Equal sizes and equal names at each position together rule out both missing and extra keys.
  // For a schema of a and b, an element holding a and c passes this test and fails at the second
  // name.
  if (entries.size() != block.schema.size()) return false;
  // The entries and the schema are walked in step, which relies on both maps iterating in the same
  // name order. The size test above keeps this iterator from running past the end.
  auto entry = entries.begin();
  for (const auto& [name, attr] : block.schema) {
    if (entry->first != name || !typedAlready(*attr, entry->second, allow_unknown)) return false;
    ++entry;
  }
  return true;
}

Converted<Value> convertConfigElement(const Resource& block, const Value& element,
                                      AttributePath& path, Failures collect) {
  // An unknown element passes whole: its attributes cannot be checked until it is known.
  if (element.isUnknown()) return element;
  if (!element.isMap()) {
    return std::unexpected(
        ConvertError{path, base::format("expected a block, got %s", describeValue(element))});
  }
  const Value::Map& given = element.asMap();
  // Made at the first entry that changes, from the entries before it; an
  // element that converts to itself is given back sharing its entries.
  std::optional<Value::Map> changed;
  std::optional<ConvertError> failed;
  forEachGiven(
      block.schema, given, [&](const std::string& name, const Attribute* attr, const Value& v) {
        // The callback has no result with which to stop the walk, so after a failure the remaining
        // entries are passed over and the first error is the one returned.
        if (failed) return;
        PathGuard step(path, name);
        std::optional<Value> entry;  // none: left out
        if (attr == nullptr) {
          // The suggestion is drawn from settable names only, so a computed-only attribute is not
          // offered to someone who could not set it.
          ConvertError error{path, "unsupported attribute", /*undeclared=*/true,
                             base::closestName(name, settableNames(block.schema)).value_or("")};
          // When the error is recorded, entry stays empty and the undeclared key is dropped from
          // the result.
          if (!recorded(collect, error)) failed = std::move(error);
        } else if (!v.isNull()) {
          auto c = convertWith(kConfigRules, *attr, v, path, collect);
          if (c) {
            entry = std::move(*c);
          } else if (recorded(collect, c.error())) {
            entry = Value::unknown();  // neither missing nor checked again
          } else {
            failed = std::move(c.error());
          }
        }
        if (failed) return;
        // Copy on first change. Take {a: 1, b: "2", c: 3} with all three declared int: a equals
        // its conversion and nothing is made; b turns into 2, so the copy starts as {a: 1} and
        // receives b; from then on each kept entry, c included, must be appended. A null or
        // undeclared entry starts the copy too, but is not appended.
        if (!changed) {
          if (entry && *entry == v) return;
          // Copies the entries before this one, which were all found unchanged. That holds only
          // while the walk visits them in the map's own order.
          changed.emplace(given.begin(), given.find(name));
        }
        if (entry) appendEntry(*changed, name, std::move(*entry));
      });
  if (failed) return std::unexpected(std::move(*failed));
  return changed ? Value(std::move(*changed)) : element;
}

// Builds an element with exactly the declared attributes. With name and port declared, {name: "x",
// old: 1} becomes name "x" and the zero value of port; old is dropped without an error because
// only declared names are visited.
Converted<Value> convertTypedElement(const Resource& block, const Value& element,
                                     AttributePath& path, bool allow_unknown) {
  // Tested for each element, so that when one element of a list needs rebuilding its typed
  // neighbours are still given back as they are.
  if (typedElement(block, element, allow_unknown)) return element;
  if (!element.isMap()) {
    return std::unexpected(
        ConvertError{path, base::format("expected a block, got %s", describeValue(element))});
  }
  Value::Map out;
  std::optional<ConvertError> failed;
  forEachDeclared(block.schema, element.asMap(),
                  [&](const std::string& name, const Attribute& attr, const Value* v) {
                    if (failed) return;
                    PathGuard step(path, name);
                    // A missing attribute is converted as null, which the typed rules turn into
                    // the attribute's zero value.
                    auto c =
                        convertTyped(attr, v != nullptr ? *v : Value::null(), path, allow_unknown);
                    if (!c) {
                      failed = std::move(c.error());
                      return;
                    }
                    appendEntry(out, name, std::move(*c));
                  });
  if (failed) return std::unexpected(std::move(*failed));
  return Value(std::move(out));
}

Value completeElement(const Resource& block, const Value& configured, const Value& stored,
                      const Completion& how, bool in_set);

// Completes one attribute and calls completeElement for blocks, which calls back here for nested
// attributes. in_set, once true, stays true for everything nested below, because all of it feeds
// the key of the enclosing set element.
Value completeIn(const Attribute& attribute, const Value& configured, const Value& stored,
                 const Completion& how, bool in_set) {
  if (configured.isUnknown()) return configured;
  switch (attribute.type) {
    case Type::kList: {
      if (!attribute.isBlock()) return configured;
      const Value::List& stored_items = stored.asList();
      Value::List out;
      const Value::List& items = configured.asList();
      for (size_t i = 0; i < items.size(); ++i) {
        // Elements pair with stored ones by index alone. With three configured and two stored, the
        // third is completed against a default Value and so has nothing stored to take over.
        Value stored_element = i < stored_items.size() ? stored_items[i] : Value();
        out.push_back(completeElement(*attribute.block, items[i], stored_element, how, in_set));
      }
      return Value(std::move(out));
    }
    case Type::kSet: {
      // This is where a configured set, still a list in configuration order, becomes a keyed one.
      HashedSet set(attribute.set_hash);
      for (const Value& item : configured.items()) {
        // Set elements have no lasting position by which to find a stored counterpart, so none is
        // passed, and in_set is switched on for the element and all it contains.
        Value element = attribute.isBlock()
                            ? completeElement(*attribute.block, item, Value(), how, true)
                            : item;
        // Hash functions never see unknown values.
        if (element.containsUnknown()) return Value::unknown();
        set.add(element);
      }
      return Value(std::move(set));
    }
    default:
      return configured;
  }
}

Value completeElement(const Resource& block, const Value& configured, const Value& stored,
                      const Completion& how, bool in_set) {
  // An unknown element stays unknown instead of being filled with defaults, which would pass
  // guesses off as configured values.
  if (configured.isUnknown()) return configured;
  Value::Map out;
  OrderedLookUp stored_values(stored.asMap());
  forEachDeclared(block.schema, configured.asMap(),
                  [&](const std::string& name, const Attribute& attr, const Value* v) {
                    const Value& stored_value = stored_values.at(name);
                    // The order of these branches decides what wins. An explicit null counts as
                    // not given. The default comes before the stored value, so an attribute with a
                    // default returns to it once it is no longer configured. A stored zero is not
                    // null and is therefore kept for a computed attribute.
                    if (v != nullptr && !v->isNull()) {
                      appendEntry(out, name, completeIn(attr, *v, stored_value, how, in_set));
                    } else if (Value d = defaultValue(attr); !d.isNull()) {
                      appendEntry(out, name, std::move(d));
                    } else if (attr.computed && !stored_value.isNull()) {
                      appendEntry(out, name, stored_value);
                    } else if (attr.computed && how.for_plan && !in_set) {
                      // Within a set a computed attribute gets its zero value instead of unknown:
                      // a single unknown value would make completeIn give up the whole set as
                      // unknown, hiding the elements that are configured.
                      appendEntry(out, name, Value::unknown());
                    } else {
                      appendEntry(out, name, zeroValue(attr));
                    }
                  });
  return Value(std::move(out));
}

// The element in stored form; the element itself, sharing its entries, when
// that changes nothing, so that a set of such elements need not be keyed again.
Value normalizeElement(const Resource& block, const Value& element) {
  // An unknown element is no map and passes through untouched.
  if (!element.isMap()) return element;
  const Value::Map& given = element.asMap();
  // Made at the first entry that changes, from the entries before it.
  std::optional<Value::Map> changed;
  forEachGiven(block.schema, given,
               [&](const std::string& name, const Attribute* attr, const Value& v) {
                 // Only a state function or a block can change an entry: the
                 // others are neither copied nor compared until a copy is made.
                 const bool may_change = attr != nullptr && (attr->state_func || attr->isBlock());
                 if (!changed && !may_change) return;
                 Value normalized = may_change ? normalizeForState(*attr, v) : v;
                 if (!changed) {
                   if (normalized == v) return;
                   // Entries skipped above without a look are brought in here by the copy, so
                   // skipping them loses nothing.
                   changed.emplace(given.begin(), given.find(name));
                 }
                 appendEntry(*changed, name, std::move(normalized));
               });
  // The element's own state function runs last and sees entries that already have their stored
  // form. With nothing changed before it and a result equal to the given entries, the original
  // element is returned.
  if (!block.element_state) return changed ? Value(std::move(*changed)) : element;
  const bool same_entries = !changed;
  Value::Map out = block.element_state(changed ? std::move(*changed) : given);
  if (same_entries && out == given) return element;
  return Value(std::move(out));
}

// True when a set value is keyed by the attribute's hash function.
bool keyedAs(const Attribute& attribute, const Value& value) {
  // What the two functions do is not compared, only the name and whether one is set. Hashes that
  // differ therefore need different names, or a set would be taken as properly keyed while holding
  // the other hash's keys.
  const SetHash& hash = value.asSet().hash();
  return value.isSet() && hash.name == attribute.set_hash.name &&
         static_cast<bool>(hash.fn) == static_cast<bool>(attribute.set_hash.fn);
}

// Attributes missing from the element are resolved as null, so the result holds each declared
// attribute with a known value.
Value resolveElement(const Resource& block, const Value& element) {
  // An unknown element (no map) becomes a map of zero values.
  Value::Map out;
  forEachDeclared(block.schema, element.asMap(),
                  [&](const std::string& name, const Attribute& attr, const Value* v) {
                    appendEntry(out, name,
                                resolveUnknowns(attr, v != nullptr ? *v : Value::null()));
                  });
  return Value(std::move(out));
}

// One element of a collection of scalars.
Converted<Value> convertItem(const Rules& rules, const Attribute& attribute, const Value& item,
                             const AttributePath& path) {
  if (item.isUnknown() && rules.allow_unknown) return item;
  // A null item in a stored or written collection becomes zero. In a configuration it goes on to
  // the scalar conversion, which has no case for null, and is reported as a mismatch; a null
  // attribute of a block is dropped instead.
  if (item.isNull() && !rules.config) return zeroOf(attribute.elem);
  auto c = rules.config ? convertScalarLenient(attribute.elem, item)
                        : convertScalarStrict(attribute.elem, item);
  if (!c) return std::unexpected(mismatch(path, attribute.elem, item, attribute.sensitive));
  return *c;
}

// Null and unknown are settled first, the rest by declared kind. A configured null stays null so
// that completion can tell "not given" from a given zero. With collect set, only failures inside
// the value are recorded: for a list of int, ["1", "x", 3] gives 1, unknown, 3 and one failure at
// index 1, whereas a text given for the list itself is still returned as an error.
Converted<Value> convertWith(const Rules& rules, const Attribute& attribute, const Value& value,
                             AttributePath& path, Failures collect) {
  // Typed rules come through convertTyped, which gives back a value in its
  // kind already before it gets here.
  if (value.isNull()) return rules.config ? value : zeroValue(attribute);
  if (value.isUnknown()) {
    if (rules.allow_unknown) return value;
    return std::unexpected(ConvertError{path, "value is not known"});
  }
  switch (attribute.type) {
    case Type::kBool:
    case Type::kInt:
    case Type::kFloat:
    case Type::kString: {
      auto c = rules.config ? convertScalarLenient(attribute.type, value)
                            : convertScalarStrict(attribute.type, value);
      if (!c) return std::unexpected(mismatch(path, attribute.type, value, attribute.sensitive));
      return *c;
    }
    case Type::kList:
    case Type::kSet: {
      // Lists and sets are accepted for each other; the declared type, not the arriving one,
      // decides the form of the result.
      if (!isCollection(value)) {
        return std::unexpected(mismatch(path, attribute.type, value, attribute.sensitive));
      }
      // A list is read in place: items() would copy it.
      Value::List copied;
      // The assignment yields copied itself, so both branches are lvalues and the reference binds
      // to storage that lasts through the loop.
      const Value::List& items = value.isList() ? value.asList() : (copied = value.items());
      Value::List out;
      out.reserve(items.size());
      // A configured list whose items all convert to themselves is kept.
      bool same = value.isList() && rules.config;
      // For a value that arrives as a set, the index in an error is the position in items(), not
      // the element's key.
      int64_t index = 0;
      for (const Value& item : items) {
        PathGuard step(path, index++);
        Converted<Value> c =
            !attribute.isBlock() ? convertItem(rules, attribute, item, path)
            : rules.config       ? convertConfigElement(*attribute.block, item, path, collect)
                           : convertTypedElement(*attribute.block, item, path, rules.allow_unknown);
        if (!c) {
          if (!recorded(collect, c.error())) return std::unexpected(c.error());
          out.push_back(Value::unknown());  // the other elements keep their indexes
          same = false;
          continue;
        }
        out.push_back(std::move(*c));
        // Once one item differs, the comparison is skipped for those that follow.
        same = same && out.back() == item;
      }
      // Possible only for configured lists, since same starts out false for typed rules and for
      // sets.
      if (same) return value;
      // Configured sets stay lists in configuration order until completed.
      if (attribute.type == Type::kList || rules.config) return Value(std::move(out));
      HashedSet set(attribute.set_hash);
      for (const Value& element : out) {
        // Hash functions must not see unknown values, so one such element makes the whole set
        // unknown, as completeIn does for configured sets.
        if (element.containsUnknown()) return Value::unknown();
        set.add(element);
      }
      return Value(std::move(set));
    }
    case Type::kMap: {
      if (!value.isMap()) {
        return std::unexpected(mismatch(path, attribute.type, value, attribute.sensitive));
      }
      Value::Map out;
      for (const auto& [key, item] : value.asMap()) {
        PathGuard step(path, key);
        auto c = convertItem(rules, attribute, item, path);
        if (!c) {
          if (!recorded(collect, c.error())) return std::unexpected(c.error());
          // The key stays with an unknown value, so the entry does not look as if it had been left
          // out.
          out.emplace(key, Value::unknown());
          continue;
        }
        out.emplace(key, std::move(*c));
      }
      return Value(std::move(out));
    }
  }
  // Reached only by a type outside the cases above; the value then passes unconverted.
  return value;
}

}  // namespace

std::vector<std::string> settableNames(const Schema& schema) {
  std::vector<std::string> out;
  for (const auto& [name, attr] : schema) {
    // A computed-only attribute is declared but cannot be configured, so its name would be a
    // misleading candidate.
    if (!attr->computedOnly()) out.push_back(name);
  }
  return out;
}

std::string ConvertError::text() const {
  // An empty path means that the value as a whole failed and there is no attribute to name.
  if (path.empty()) return reason;
  return base::format("attribute %q: %s", pathText(path), reason);
}

Converted<Value> convertConfig(const Attribute& attribute, const Value& value,
                               AttributePath& path) {
  return convertWith(kConfigRules, attribute, value, path);
}

Converted<Value> convertConfigAll(const Attribute& attribute, const Value& value,
                                  AttributePath& path, std::vector<ConvertError>& failures) {
  // New failures are appended and the vector is not cleared, so one can serve several attributes.
  // A successful result does not mean there were no failures: the caller has to look at both.
  return convertWith(kConfigRules, attribute, value, path, &failures);
}

Converted<Value> convertTyped(const Attribute& attribute, const Value& value, AttributePath& path,
                              bool allow_unknown) {
  // Checking first spares the usual case, a value already in declared form, from being taken apart
  // and rebuilt.
  if (typedAlready(attribute, value, allow_unknown)) return value;
  return convertWith(allow_unknown ? kTypedRules : kWriteRules, attribute, value, path);
}

Converted<Value> convertTyped(const Attribute& attribute, Value&& value, AttributePath& path,
                              bool allow_unknown) {
  // Only this path moves. Otherwise convertWith reads the value by const reference and leaves it
  // intact.
  if (typedAlready(attribute, value, allow_unknown)) return std::move(value);
  return convertWith(allow_unknown ? kTypedRules : kWriteRules, attribute, value, path);
}

// Works from the entries present: declared attributes missing at the top level stay missing here,
// unlike inside blocks, where convertTypedElement fills them in.
Value::Map convertStoredMap(const Schema& schema, const Value::Map& values) {
  Value::Map out;
  AttributePath path;
  forEachGiven(schema, values, [&](const std::string& name, const Attribute* attr, const Value& v) {
    if (attr == nullptr) return;
    // Replaces the whole path with this one step, so nothing carries over from the attribute
    // before.
    path.assign(1, PathStep(std::in_place_index<0>, name));
    auto c = convertTyped(*attr, v, path, /*allow_unknown=*/true);
    // A failure is dropped silently: a stored value that no longer fits its declared kind counts
    // as not stored.
    if (c) appendEntry(out, name, std::move(*c));
  });
  return out;
}

Value completeConfig(const Attribute& attribute, const Value& configured, const Value& stored,
                     const Completion& how) {
  return completeIn(attribute, configured, stored, how, /*in_set=*/false);
}

Value SetCompletions::complete(const std::string& name, const Attribute& attribute,
                               const Value& configured, const Value& stored,
                               const Completion& how) {
  // Anything but a set of blocks may depend on stored values, so it is completed anew on each
  // call. For a set of blocks, stored and how have no influence and are not passed on.
  if (attribute.type != Type::kSet || !attribute.isBlock()) {
    return completeConfig(attribute, configured, stored, how);
  }
  return completed(name, attribute, configured).value;
}

Value SetCompletions::normalized(const std::string& name, const Attribute& attribute,
                                 const Value& configured, const Value& stored,
                                 const Completion& how) {
  if (attribute.type != Type::kSet || !attribute.isBlock()) {
    return normalizeForState(attribute, completeConfig(attribute, configured, stored, how));
  }
  const Completed& done = completed(name, attribute, configured);
  // The set is keyed with the attribute's hash, so elements that keep their
  // form leave it as it is, as normalizeForState would find.
  return done.normal ? done.value : normalizeForState(attribute, done.value);
}

bool SetCompletions::distinct(const std::string& name, const Attribute& attribute,
                              const Value& configured) {
  // Unlike complete and normalized, this method and elements do not test the attribute: it has to
  // be a set of blocks, because completed dereferences its block.
  const Completed& done = completed(name, attribute, configured);
  return done.normal && done.distinct;
}

const std::vector<SetCompletions::Element>& SetCompletions::elements(const std::string& name,
                                                                     const Attribute& attribute,
                                                                     const Value& configured) {
  return completed(name, attribute, configured).elements;
}

const SetCompletions::Completed& SetCompletions::completed(const std::string& name,
                                                           const Attribute& attribute,
                                                           const Value& configured) {
  // The name alone is the cache key. A second call with the same name and another configured value
  // would get the first result, so one object must serve only one set of configured values.
  if (auto it = done_.find(name); it != done_.end()) return it->second;
  // As completeIn completes a set, keeping each element and its key.
  Completed out;
  HashedSet set(attribute.set_hash);
  bool known = !configured.isUnknown();
  for (const Value& item : configured.items()) {
    // A default Completion is enough: within a set, for_plan is never consulted and nothing stored
    // is used.
    Element element{completeElement(*attribute.block, item, Value(), Completion{}, true), "", {}};
    element.normalized = normalizeSetElement(attribute, element.value);
    out.normal = out.normal && element.normalized == element.value;
    // Hash functions never see unknown values.
    if (element.value.containsUnknown()) {
      known = false;
    } else {
      // The key is made even after an unknown element was met, since elements() hands it out.
      // Filling the set stops then, because the set will be discarded. With the second of three
      // elements unknown, the first and third have keys, the value is unknown and distinct is
      // false.
      element.key = set.keyOf(element.value);
      // addKeyed answers false when the key is taken already, which is how two configured elements
      // with one key are noticed.
      if (known && !set.addKeyed(element.key, element.value)) out.distinct = false;
    }
    out.elements.push_back(std::move(element));
  }
  out.distinct = out.distinct && known && !configured.isUnknown();
  out.value = configured.isUnknown() ? configured
              : known                ? Value(std::move(set))
                                     : Value::unknown();
  // References into a std::map survive later insertions, so what is returned stays valid as more
  // attributes are completed, for as long as this object lives.
  return done_.emplace(name, std::move(out)).first->second;
}

Value normalizeSetElement(const Attribute& set_attribute, const Value& completed) {
  if (!set_attribute.isBlock()) return completed;
  return normalizeElement(*set_attribute.block, completed);
}

Value normalizedSetElement(const Attribute& set_attribute, const Value& configured) {
  if (!set_attribute.isBlock()) return configured;
  // for_plan has no effect here, as in_set gives computed attributes their zero value either way.
  Value element = completeElement(*set_attribute.block, configured, Value(),
                                  Completion{.for_plan = true}, /*in_set=*/true);
  return normalizeElement(*set_attribute.block, element);
}

// Scalars go through their state function at the end; lists and sets of blocks reach it through
// normalizeElement, which calls back here. Collections of scalars are returned as they are.
Value normalizeForState(const Attribute& attribute, const Value& value) {
  if (value.isNull() || value.isUnknown()) return value;
  switch (attribute.type) {
    case Type::kList:
      if (!attribute.isBlock()) return value;
      {
        Value::List out;
        bool same = true;
        for (const Value& e : value.asList()) {
          out.push_back(normalizeElement(*attribute.block, e));
          same = same && out.back() == e;
        }
        return same ? value : Value(std::move(out));
      }
    case Type::kSet:
      if (!attribute.isBlock()) return value;
      {
        const Value::List items = value.items();
        Value::List normalized;
        normalized.reserve(items.size());
        // A set keyed by another hash, or a list standing for a set, is built anew even when no
        // element changes.
        bool same = keyedAs(attribute, value);
        for (const Value& e : items) {
          normalized.push_back(normalizeElement(*attribute.block, e));
          same = same && normalized.back() == e;
        }
        // Unchanged elements keep their keys: the set stays as it is.
        if (same) return value;
        // A changed element may hash differently, so the old keys cannot be kept and each element
        // is added afresh.
        HashedSet set(attribute.set_hash);
        for (const Value& e : normalized)
          set.add(e);
        return Value(std::move(set));
      }
    case Type::kMap:
      return value;
    default:
      break;
  }
  // A zero value is not passed to the state function, which thus need not handle it.
  if (!attribute.state_func || value.isZero()) return value;
  Value normalized(attribute.state_func(value));
  // The result of a state function is already in the declared kind for text attributes and needs
  // no conversion.
  if (attribute.type == Type::kString) return normalized;
  // A state function of a non-text attribute must give a text of its kind.
  if (auto c = convertScalarLenient(attribute.type, normalized)) return *c;
  // A text that does not convert leaves the value as it was, without an error. For an int
  // attribute, "8080" is taken as 8080, while "x" keeps the original number.
  return value;
}

Value resolveUnknowns(const Attribute& attribute, const Value& value) {
  // Null is treated like unknown, so after this call neither remains at the top level.
  if (value.isUnknown() || value.isNull()) return zeroValue(attribute);
  switch (attribute.type) {
    case Type::kList: {
      Value::List out;
      for (const Value& e : value.asList()) {
        out.push_back(attribute.isBlock() ? resolveElement(*attribute.block, e)
                                          : (e.isUnknown() ? zeroOf(attribute.elem) : e));
      }
      return Value(std::move(out));
    }
    case Type::kSet: {
      // With nothing unknown inside, the keys still hold and the set is kept. Otherwise resolving
      // changes elements, and with them their keys, so the set is built again.
      if (!value.containsUnknown()) return value;
      HashedSet set(attribute.set_hash);
      for (const Value& e : value.items()) {
        set.add(attribute.isBlock() ? resolveElement(*attribute.block, e)
                                    : (e.isUnknown() ? zeroOf(attribute.elem) : e));
      }
      return Value(std::move(set));
    }
    case Type::kMap: {
      if (!value.containsUnknown()) return value;
      Value::Map out;
      for (const auto& [k, e] : value.asMap()) {
        out.emplace(k, e.isUnknown() ? zeroOf(attribute.elem) : e);
      }
      return Value(std::move(out));
    }
    default:
      return value;
  }
}

std::string scalarText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kString:
      return value.asString();
    case Value::Kind::kInt:
      return std::to_string(value.asInt());
    case Value::Kind::kFloat:
      return base::formatFloatShortest(value.asFloat(), 64);
    case Value::Kind::kBool:
      return value.asBool() ? "true" : "false";
    default:
      // Null, unknown values and collections share this one answer; a caller that must tell them
      // apart has to look at the kind.
      return "";
  }
}

// Scalars are shown with their content, which is why mismatch uses the bare kind name for
// sensitive attributes. Other kinds, collections included, are named by kind only, so messages
// stay short.
std::string describeValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kString:
      return "string " + base::quote(value.asString());
    case Value::Kind::kInt:
    case Value::Kind::kFloat:
    case Value::Kind::kBool:
      return std::string(kindName(value.kind())) + " " + scalarText(value);
    default:
      return std::string(kindName(value.kind()));
  }
}

}  // namespace sdk
