// Walks that pair a schema's attributes with the entries of a value map of
// the same names. Both are ordered by name, so one pass in step replaces a
// look-up by name for every attribute (or every entry).
#ifndef SDK_WALK_H_
#define SDK_WALK_H_

#include <string>

#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

// Calls f(name, attribute, value) for every declared attribute in name
// order; value points to the map's entry of that name, or is null.
template <typename F>
void forEachDeclared(const Schema& schema, const Value::Map& values, F&& f) {
  auto it = values.begin();
  for (const auto& [name, attr] : schema) {
    int order = 1;
    while (it != values.end() && (order = it->first.compare(name)) < 0)
      ++it;
    f(name, *attr, order == 0 ? &it->second : nullptr);
  }
}

// Calls f(name, attribute, value) for every entry of the map in name order;
// attribute points to the declaration of that name, or is null.
template <typename F>
void forEachGiven(const Schema& schema, const Value::Map& values, F&& f) {
  auto it = schema.begin();
  for (const auto& [name, value] : values) {
    int order = 1;
    while (it != schema.end() && (order = it->first.compare(name)) < 0)
      ++it;
    f(name, order == 0 ? static_cast<const Attribute*>(it->second.get()) : nullptr, value);
  }
}

// Finds the entries of a map for names asked in ascending order, in one pass.
class OrderedLookUp {
 public:
  explicit OrderedLookUp(const Value::Map& map) : it_(map.begin()), end_(map.end()) {}
  // The entry of that name, or null.
  const Value* find(const std::string& name) {
    while (it_ != end_ && it_->first < name)
      ++it_;
    return it_ != end_ && it_->first == name ? &it_->second : nullptr;
  }
  // The entry of that name, or a null value.
  const Value& at(const std::string& name) {
    const Value* v = find(name);
    return v != nullptr ? *v : Value::null();
  }

 private:
  Value::Map::const_iterator it_;
  Value::Map::const_iterator end_;
};

// Appends an entry to a map being built in name order.
inline void appendEntry(Value::Map& out, const std::string& name, Value value) {
  out.emplace_hint(out.end(), name, std::move(value));
}

}  // namespace sdk

#endif  // SDK_WALK_H_
