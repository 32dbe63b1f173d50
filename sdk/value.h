// The layer's one dynamic value: null, unknown (not known before apply), bool,
// 64-bit int, double, text, list, map from text to value, or hashed set.
// Lists and maps share their immutable payload, sets are copy-on-write
// handles, so copying a Value is cheap and copies may cross threads.
#ifndef SDK_VALUE_H_
#define SDK_VALUE_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/format.h"
#include "sdk/hashed_set.h"

namespace sdk {

class Value {
 public:
  enum class Kind { kNull, kUnknown, kBool, kInt, kFloat, kString, kList, kMap, kSet };
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value, std::less<>>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // Integers of every width; unsigned values above the int64 range wrap.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T v)
      : data_(static_cast<int64_t>(v)) {}
  Value(double f) : data_(f) {}
  Value(float f) : data_(static_cast<double>(f)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(List items);
  Value(Map entries);
  Value(HashedSet set) : data_(std::move(set)) {}

  // A value that is not known yet (a computed value before apply).
  static Value unknown();
  // A null value that lives as long as the program, for references to "no value".
  static const Value& null();

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNull() const { return kind() == Kind::kNull; }
  bool isUnknown() const { return kind() == Kind::kUnknown; }
  bool isBool() const { return kind() == Kind::kBool; }
  bool isInt() const { return kind() == Kind::kInt; }
  bool isFloat() const { return kind() == Kind::kFloat; }
  bool isString() const { return kind() == Kind::kString; }
  bool isList() const { return kind() == Kind::kList; }
  bool isMap() const { return kind() == Kind::kMap; }
  bool isSet() const { return kind() == Kind::kSet; }

  // Accessors return the zero value of their kind (false, 0, "", empty) when
  // the value is of another kind, so a wrong guess never crashes.
  bool asBool() const;
  int64_t asInt() const;
  double asFloat() const;  // an int converts
  const std::string& asString() const;
  const List& asList() const;
  const Map& asMap() const;
  const HashedSet& asSet() const;

  // The elements of a list, or of a set in its listing order; empty otherwise.
  List items() const;
  // The entry of a map, or null. The reference lives as long as this value
  // (or a copy of it: entries are shared).
  const Value& at(std::string_view key) const;

  // True for null and for "", 0, 0.0, false and empty collections.
  bool isZero() const;
  // True when the value or anything inside it is unknown.
  bool containsUnknown() const;

  // Same kind and equal contents; int 1 and float 1.0 differ.
  bool operator==(const Value& other) const;

  // The formatter's view: %v, %#v and %T print Go-like forms
  // ([]interface {}{...}, map[string]interface {}{...}); a set prints as its list.
  base::FmtValue toFmt() const;
  operator base::FmtValue() const { return toFmt(); }

 private:
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  using Data = std::variant<std::monostate, Unknown, bool, int64_t, double, std::string,
                            std::shared_ptr<const List>, std::shared_ptr<const Map>, HashedSet>;
  Data data_;
};

// "null", "unknown", "bool", "int", "float", "string", "list", "map", "set".
std::string_view kindName(Value::Kind kind);

}  // namespace sdk

#endif  // SDK_VALUE_H_
