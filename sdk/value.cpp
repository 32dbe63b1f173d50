/*
 * Reads, compares and prints the dynamic value by its kind, which is the index of the variant's
 * current alternative, so the order of Kind must stay that of Data. Accessors check the kind and
 * fall back on shared empty objects, which lets methods such as isZero and at call them without a
 * check of their own. containsUnknown and toFmt descend into lists, maps and sets, while isZero
 * judges the outermost value alone.
 */
#include "sdk/value.h"

#include <utility>

namespace sdk {
namespace {

// Allocated once and never freed, so a reference handed out by an accessor stays valid even while
// other statics are destroyed at exit. The three helpers below work the same way.
const std::string& emptyString() {
  static const std::string* s = new std::string();
  return *s;
}
const Value::List& emptyList() {
  static const Value::List* l = new Value::List();
  return *l;
}
const Value::Map& emptyMap() {
  static const Value::Map* m = new Value::Map();
  return *m;
}
const HashedSet& emptySet() {
  static const HashedSet* s = new HashedSet();
  return *s;
}

}  // namespace

// The payload becomes const on entry, so copies of a Value can share it; a change means building a
// new list or map.
Value::Value(List items) : data_(std::make_shared<const List>(std::move(items))) {}
Value::Value(Map entries) : data_(std::make_shared<const Map>(std::move(entries))) {}

Value Value::unknown() {
  Value v;
  v.data_ = Unknown{};
  return v;
}

bool Value::asBool() const {
  return isBool() ? std::get<bool>(data_) : false;
}
int64_t Value::asInt() const {
  return isInt() ? std::get<int64_t>(data_) : 0;
}
// An int widens, so 3 reads as 3.0, but beyond 2^53 not every int has an exact double. asInt takes
// no such step the other way: a float 3.0 reads there as 0.
double Value::asFloat() const {
  if (isFloat()) return std::get<double>(data_);
  if (isInt()) return static_cast<double>(std::get<int64_t>(data_));
  return 0;
}
const std::string& Value::asString() const {
  return isString() ? std::get<std::string>(data_) : emptyString();
}
const Value::List& Value::asList() const {
  return isList() ? *std::get<std::shared_ptr<const List>>(data_) : emptyList();
}
const Value::Map& Value::asMap() const {
  return isMap() ? *std::get<std::shared_ptr<const Map>>(data_) : emptyMap();
}
const HashedSet& Value::asSet() const {
  return isSet() ? std::get<HashedSet>(data_) : emptySet();
}

Value::List Value::items() const {
  if (isList()) return asList();
  if (isSet()) return asSet().list();
  return {};
}

const Value& Value::null() {
  static const Value* null = new Value();
  return *null;
}

// The map's transparent comparator lets find take the view without building a string. A missing
// key, an entry that is null and a value that is no map all give the same null.
const Value& Value::at(std::string_view key) const {
  const Map& m = asMap();
  auto it = m.find(key);
  return it == m.end() ? null() : it->second;
}

bool Value::isZero() const {
  switch (kind()) {
    case Kind::kNull:
      return true;
    // An unknown value may still turn out to be anything, so it does not count as zero.
    case Kind::kUnknown:
      return false;
    case Kind::kBool:
      return !asBool();
    case Kind::kInt:
      return asInt() == 0;
    case Kind::kFloat:
      return asFloat() == 0;
    case Kind::kString:
      return asString().empty();
    case Kind::kList:
      return asList().empty();
    case Kind::kMap:
      return asMap().empty();
    case Kind::kSet:
      return asSet().empty();
  }
  return false;
}

bool Value::containsUnknown() const {
  switch (kind()) {
    case Kind::kUnknown:
      return true;
    case Kind::kList:
      for (const Value& v : asList()) {
        if (v.containsUnknown()) return true;
      }
      return false;
    case Kind::kSet:
      for (const auto& [k, v] : asSet().byKey()) {
        if (v.containsUnknown()) return true;
      }
      return false;
    case Kind::kMap:
      for (const auto& [k, v] : asMap()) {
        if (v.containsUnknown()) return true;
      }
      return false;
    default:
      return false;
  }
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::kList: {
      const auto& a = std::get<std::shared_ptr<const List>>(data_);
      const auto& b = std::get<std::shared_ptr<const List>>(other.data_);
      // Copies of one value share their payload, so the pointer test skips the element walk. It
      // also makes a shared list holding a NaN equal to itself, which the element comparison would
      // deny.
      return a == b || *a == *b;
    }
    case Kind::kMap: {
      const auto& a = std::get<std::shared_ptr<const Map>>(data_);
      const auto& b = std::get<std::shared_ptr<const Map>>(other.data_);
      return a == b || *a == *b;
    }
    // Null equals null and unknown equals unknown here, since neither carries contents.
    default:
      return data_ == other.data_;
  }
}

base::FmtValue Value::toFmt() const {
  switch (kind()) {
    case Kind::kNull:
      return base::FmtValue();
    case Kind::kUnknown:
      return base::FmtValue("<unknown>");
    case Kind::kBool:
      return base::FmtValue(asBool());
    case Kind::kInt:
      return base::FmtValue(asInt());
    case Kind::kFloat:
      return base::FmtValue(asFloat());
    case Kind::kString:
      return base::FmtValue(asString());
    case Kind::kList:
    case Kind::kSet: {
      std::vector<base::FmtValue> out;
      for (const Value& v : items())
        out.push_back(v.toFmt());
      return base::FmtValue::List(std::move(out));
    }
    case Kind::kMap: {
      std::vector<std::pair<std::string, base::FmtValue>> out;
      for (const auto& [k, v] : asMap())
        out.emplace_back(k, v.toFmt());
      return base::FmtValue::Map(std::move(out));
    }
  }
  return base::FmtValue();
}

std::string_view kindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kUnknown:
      return "unknown";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kMap:
      return "map";
    case Value::Kind::kSet:
      return "set";
  }
  return "?";
}

}  // namespace sdk
