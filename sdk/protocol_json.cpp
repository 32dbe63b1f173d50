/*
 * Translates between JSON documents and the layer's Values, guided by a schema. Decoding checks
 * shape alone (array, object or scalar): a wrong shape becomes null plus a diagnostic with its
 * path, and decoding goes on, so one pass can report several problems. settleConfig and
 * settleState are the short way for values already read without a schema: they apply the same
 * shape tests to Values and adjust them in place, or return false. The encoders go the other way
 * and write the same unknown marker that the decoder recognizes.
 */
#include "sdk/protocol_json.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "sdk/walk.h"

namespace sdk {
namespace {

// Values that no schema describes (undeclared names) are decoded generically;
// this bounds their nesting so that a hostile document cannot exhaust the stack.
constexpr int kMaxGenericDepth = 32;

// Exactly {"$unknown": true} counts. With a second key, or with false as the value, the object is
// ordinary data.
bool isUnknownMarker(const Json& j) {
  if (!j.is_object() || j.size() != 1) return false;
  auto it = j.find("$unknown");
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

const char* jsonKind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "a JSON object";
    case Json::value_t::array:
      return "a JSON array";
    case Json::value_t::string:
      return "a JSON string";
    case Json::value_t::boolean:
      return "a JSON bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a JSON number";
    default:
      return "an unsupported JSON value";
  }
}

std::string expectedText(const Attribute& attr) {
  if (attr.isBlock()) {
    return attr.type == Type::kSet ? "a set of blocks (JSON array of objects, or one object)"
                                   : "a list of blocks (JSON array of objects, or one object)";
  }
  switch (attr.type) {
    case Type::kList:
      return "a list (JSON array)";
    case Type::kSet:
      return "a set (JSON array)";
    case Type::kMap:
      return "a map (JSON object)";
    case Type::kInt:
      return "an int";
    default:
      return base::format("a %s", std::string(typeName(attr.type)));
  }
}

// What one element of a collection attribute must be.
std::string elementExpectedText(const Attribute& attr) {
  return base::format("a %s", std::string(typeName(attr.elem)));
}

// The message names the JSON kind that came, not the value itself. The diagnostic needs its own
// copy of path, because callers pop their steps as they return.
void addProblem(Diagnostics& problems, const AttributePath& path, std::string_view expected,
                const Json& got) {
  problems.push_back(Diagnostic{Diagnostic::Severity::kError,
                                base::format("Invalid value for attribute %q: expected %s, got %s",
                                             pathText(path), std::string(expected), jsonKind(got)),
                                path});
}

Value decodeScalar(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean:
      return Value(j.get<bool>());
    case Json::value_t::number_integer:
      return Value(j.get<int64_t>());
    // Integers up to 9223372036854775807 stay exact ints; larger ones become doubles and may be
    // rounded, so 18446744073709551615 turns into 18446744073709551616.0.
    case Json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Value(static_cast<int64_t>(u));
      }
      return Value(static_cast<double>(u));
    }
    case Json::value_t::number_float:
      return Value(j.get<double>());
    case Json::value_t::string:
      return Value(j.get<std::string>());
    default:
      return Value();
  }
}

bool isScalar(const Json& j) {
  return j.is_boolean() || j.is_number() || j.is_string();
}

// Markers and scalars are accepted at any depth; only containers are counted. The outermost is at
// depth 0, so 32 nested arrays pass and a 33rd, at depth 32, is replaced by null with a problem.
// Each step pushed on path is popped again before the next sibling.
Value decodeGeneric(const Json& j, AttributePath& path, Diagnostics& problems, int depth) {
  if (isUnknownMarker(j)) return Value::unknown();
  if (!j.is_array() && !j.is_object()) return decodeScalar(j);
  if (depth >= kMaxGenericDepth) {
    problems.push_back(
        Diagnostic{Diagnostic::Severity::kError,
                   base::format("Invalid value for attribute %q: nested more than %d levels deep",
                                pathText(path), kMaxGenericDepth),
                   path});
    return Value();
  }
  if (j.is_array()) {
    Value::List items;
    items.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      path.emplace_back(static_cast<int64_t>(i));
      items.push_back(decodeGeneric(j[i], path, problems, depth + 1));
      path.pop_back();
    }
    return Value(std::move(items));
  }
  Value::Map entries;
  for (const auto& [key, item] : j.items()) {
    path.emplace_back(key);
    entries.emplace(key, decodeGeneric(item, path, problems, depth + 1));
    path.pop_back();
  }
  return Value(std::move(entries));
}

// Declared ahead because blocks make the decoding recursive: decodeObject calls decodeAttribute,
// which comes back here for each block element.
Value::Map decodeObject(const Schema& schema, const Json& object, AttributePath& path,
                        Diagnostics& problems, bool skip_id);

// A scalar, or the unknown marker; null for null. The expected text of a
// problem is built only when there is one: decoding is on every request's path.
Value decodeScalarOrUnknown(const Json& j, const Attribute& attr, bool element, AttributePath& path,
                            Diagnostics& problems) {
  if (j.is_null()) return Value();
  if (isUnknownMarker(j)) return Value::unknown();
  // Only the shape is tested, not the declared type: the text "5" for an int attribute passes as a
  // string and is left for a later conversion.
  if (!isScalar(j)) {
    addProblem(problems, path, element ? elementExpectedText(attr) : expectedText(attr), j);
    return Value();
  }
  return decodeScalar(j);
}

Value decodeBlockElement(const Attribute& attr, const Json& j, AttributePath& path,
                         Diagnostics& problems) {
  if (isUnknownMarker(j)) return Value::unknown();
  // A null element is a problem here, unlike in a list of scalars, where null is kept as an
  // element.
  if (!j.is_object()) {
    addProblem(problems, path, "a block (JSON object)", j);
    return Value();
  }
  return Value(decodeObject(attr.block->schema, j, path, problems, false));
}

Value decodeAttribute(const Attribute& attr, const Json& j, AttributePath& path,
                      Diagnostics& problems) {
  if (j.is_null()) return Value();
  // Must come before the block and map cases, which would otherwise take the marker object for a
  // block or a map with an entry named $unknown.
  if (isUnknownMarker(j)) return Value::unknown();
  if (attr.isBlock()) {
    // One object stands for a list of one block. No index is added to the path, so a problem in
    // its attribute port is reported under rule, port, whereas the array form gives rule, 0, port.
    if (j.is_object()) return Value(Value::List{decodeBlockElement(attr, j, path, problems)});
    if (!j.is_array()) {
      addProblem(problems, path, expectedText(attr), j);
      return Value();
    }
    Value::List elements;
    elements.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      path.emplace_back(static_cast<int64_t>(i));
      elements.push_back(decodeBlockElement(attr, j[i], path, problems));
      path.pop_back();
    }
    return Value(std::move(elements));
  }
  switch (attr.type) {
    case Type::kList:
    case Type::kSet: {
      if (!j.is_array()) {
        addProblem(problems, path, expectedText(attr), j);
        return Value();
      }
      Value::List items;
      items.reserve(j.size());
      for (size_t i = 0; i < j.size(); ++i) {
        path.emplace_back(static_cast<int64_t>(i));
        items.push_back(decodeScalarOrUnknown(j[i], attr, true, path, problems));
        path.pop_back();
      }
      return Value(std::move(items));
    }
    case Type::kMap: {
      if (!j.is_object()) {
        addProblem(problems, path, expectedText(attr), j);
        return Value();
      }
      Value::Map entries;
      for (const auto& [key, item] : j.items()) {
        path.emplace_back(key);
        entries.emplace(key, decodeScalarOrUnknown(item, attr, true, path, problems));
        path.pop_back();
      }
      return Value(std::move(entries));
    }
    default:
      return decodeScalarOrUnknown(j, attr, false, path, problems);
  }
}

// Undeclared names are not refused but kept, decoded generically. With skip_id an undeclared id is
// left out, since decodeState stores it in State::id; a declared id is decoded like the other
// attributes.
Value::Map decodeObject(const Schema& schema, const Json& object, AttributePath& path,
                        Diagnostics& problems, bool skip_id) {
  Value::Map out;
  for (const auto& [name, item] : object.items()) {
    auto it = schema.find(name);
    if (skip_id && name == "id" && it == schema.end()) continue;
    path.emplace_back(name);
    if (it != schema.end()) {
      out.emplace(name, decodeAttribute(*it->second, item, path, problems));
    } else {
      out.emplace(name, decodeGeneric(item, path, problems, 0));
    }
    path.pop_back();
  }
  return out;
}

// Whether values read without a schema are already what decodeConfig gives:
// the same checks as the decoding above, on values instead of a document.
bool isScalarValue(const Value& v) {
  return v.isBool() || v.isInt() || v.isFloat() || v.isString();
}

bool isPlainElement(const Value& v) {
  return v.isNull() || v.isUnknown() || isScalarValue(v);
}

// Counts depth as decodeGeneric does, so what that function would refuse as too deep is not plain
// here either.
bool isPlainGeneric(const Value& v, int depth) {
  if (!v.isList() && !v.isMap()) return true;
  if (depth >= kMaxGenericDepth) return false;
  if (v.isList()) {
    for (const Value& item : v.asList()) {
      if (!isPlainGeneric(item, depth + 1)) return false;
    }
    return true;
  }
  for (const auto& [key, item] : v.asMap()) {
    if (!isPlainGeneric(item, depth + 1)) return false;
  }
  return true;
}

bool isPlainObject(const Schema& schema, const Value::Map& values);

// Null is not plain, matching decodeBlockElement, which reports it as a problem.
bool isPlainBlockElement(const Attribute& attr, const Value& v) {
  return v.isUnknown() || (v.isMap() && isPlainObject(attr.block->schema, v.asMap()));
}

// An attribute's value as decodeAttribute leaves it; one object for a block
// is not, since it is wrapped.
bool isPlainAttribute(const Attribute& attr, const Value& v) {
  if (v.isNull() || v.isUnknown()) return true;
  if (attr.isBlock()) {
    if (!v.isList()) return false;
    for (const Value& element : v.asList()) {
      if (!isPlainBlockElement(attr, element)) return false;
    }
    return true;
  }
  switch (attr.type) {
    case Type::kList:
    case Type::kSet:
      if (!v.isList()) return false;
      for (const Value& item : v.asList()) {
        if (!isPlainElement(item)) return false;
      }
      return true;
    case Type::kMap:
      if (!v.isMap()) return false;
      for (const auto& [key, item] : v.asMap()) {
        if (!isPlainElement(item)) return false;
      }
      return true;
    default:
      return isScalarValue(v);
  }
}

bool isPlainMember(const Attribute* declared, const Value& v) {
  return declared ? isPlainAttribute(*declared, v) : isPlainGeneric(v, 0);
}

bool isPlainObject(const Schema& schema, const Value::Map& values) {
  bool plain = true;
  forEachGiven(schema, values, [&](const std::string&, const Attribute* declared, const Value& v) {
    plain = plain && isPlainMember(declared, v);
  });
  return plain;
}

}  // namespace

// A value of the wrong shape is in the result as null, so the map alone does not show that
// something failed; problems has to be looked at as well.
Value::Map decodeConfig(const Schema& schema, const Json& object, Diagnostics& problems) {
  AttributePath path;
  return decodeObject(schema, object, path, problems, false);
}

State decodeState(const Schema& schema, const Json& object, Diagnostics& problems) {
  State state;
  AttributePath path;
  state.attributes = decodeObject(schema, object, path, problems, true);
  // A missing or null id leaves state.id as it was constructed. A number is not converted: 7 gives
  // a problem, even if the schema declares id and the attribute itself was decoded.
  if (auto it = object.find("id"); it != object.end() && !it->is_null()) {
    if (it->is_string()) {
      state.id = it->get<std::string>();
    } else {
      addProblem(problems, {std::string("id")}, "a string", *it);
    }
  }
  return state;
}

// Checks everything before changing anything, so values is untouched when the result is false.
// Only a single block at the top level is wrapped; one nested inside another block fails
// isPlainAttribute and makes the result false. False carries no diagnostic.
bool settleConfig(const Schema& schema, Value::Map& values) {
  bool plain = true;
  std::vector<const std::string*> single_blocks;  // a block given as one object
  forEachGiven(schema, values,
               [&](const std::string& name, const Attribute* declared, const Value& v) {
                 if (declared && declared->isBlock() && v.isMap()) {
                   plain = plain && isPlainBlockElement(*declared, v);
                   // Keeps the address of the name beyond the walk, so the walk must pass
                   // references to keys that live on. Wrapping later replaces only mapped values
                   // and leaves the keys in place.
                   single_blocks.push_back(&name);
                 } else {
                   plain = plain && isPlainMember(declared, v);
                 }
               });
  if (!plain) return false;
  for (const std::string* name : single_blocks) {
    Value& v = values.find(*name)->second;
    v = Value(Value::List{std::move(v)});
  }
  return true;
}

// Treats id as decodeState does, but answers a non-text id with false instead of a problem. When
// settleConfig fails, state.id may already be set while the attributes are not, so state is not to
// be used after false.
bool settleState(const Schema& schema, Value::Map values, State& state) {
  if (auto it = values.find("id"); it != values.end()) {
    if (!it->second.isNull()) {
      if (!it->second.isString()) return false;
      state.id = it->second.asString();
    }
    // Erased even when null, since an undeclared id must not remain among the attributes.
    if (!schema.contains("id")) values.erase(it);
  }
  if (!settleConfig(schema, values)) return false;
  state.attributes = std::move(values);
  return true;
}

Json encodeValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return nullptr;
    case Value::Kind::kUnknown:
      return Json{{"$unknown", true}};
    case Value::Kind::kBool:
      return value.asBool();
    case Value::Kind::kInt:
      return value.asInt();
    case Value::Kind::kFloat:
      return value.asFloat();
    case Value::Kind::kString:
      return value.asString();
    case Value::Kind::kList:
    case Value::Kind::kSet: {
      // Starting from an explicit array keeps an empty list as []; a default Json would come out
      // as null. Sets take the same form, so the reader needs the schema to tell them apart.
      Json out = Json::array();
      for (const Value& item : value.items())
        out.push_back(encodeValue(item));
      return out;
    }
    case Value::Kind::kMap: {
      Json out = Json::object();
      for (const auto& [key, item] : value.asMap())
        out[key] = encodeValue(item);
      return out;
    }
  }
  return nullptr;
}

// Writes exactly the declared attributes, plus id: a missing one appears as its zero value, and
// undeclared ones in the state are dropped.
Json encodeState(const Schema& schema, const State& state) {
  Json out = Json::object();
  for (const auto& [name, attr] : schema) {
    auto it = state.attributes.find(name);
    out[name] = encodeValue(it != state.attributes.end() ? it->second : zeroValue(*attr));
  }
  auto declared = out.find("id");
  // A declared id that holds something wins over state.id. With a declared id of "" and state.id
  // "x", the document gets "x".
  if (declared == out.end() || declared->is_null() ||
      (declared->is_string() && declared->get_ref<const std::string&>().empty())) {
    out["id"] = state.id;
  }
  return out;
}

// Names become strings and indexes numbers, as in ["rule", 0, "port"], so a map key "0" stays
// distinct from index 0.
Json encodePath(const AttributePath& path) {
  Json out = Json::array();
  for (const PathStep& step : path) {
    if (const auto* name = std::get_if<std::string>(&step)) {
      out.push_back(*name);
    } else {
      out.push_back(std::get<int64_t>(step));
    }
  }
  return out;
}

Json encodeDiagnostics(const Diagnostics& diagnostics) {
  Json out = Json::array();
  for (const Diagnostic& d : diagnostics) {
    Json item = {
        {"severity", d.severity == Diagnostic::Severity::kError ? "error" : "warning"},
        {"summary", d.summary},
    };
    // Left out for an empty path, so a diagnostic about no particular attribute has no attribute
    // member at all.
    if (!d.attribute.empty()) item["attribute"] = encodePath(d.attribute);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace sdk
