// A hashed set: elements keyed by the decimal text of a named hash function.
// Adding an element whose key is present keeps the element already there;
// listing returns the elements in ascending byte-wise order of their keys, so
// an element with hash 10 comes before one with hash 9.
//
// A HashedSet is a cheap handle: copies share their elements until one of them
// adds an element (copy on write), so a set read from resource data can be
// extended without touching the data it came from.
#ifndef SDK_HASHED_SET_H_
#define SDK_HASHED_SET_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk {

class Value;

// The hash function of a set, with the name the schema gives it. An empty
// function stands for the layer's default hash (see defaultHash).
struct SetHash {
  std::string name;
  std::function<int(const Value&)> fn;

  // The element's hash: fn(element), or defaultHash(element) without fn.
  int operator()(const Value& element) const;
};

// The default hash: a text element hashes as base::hashText(text) exactly; any
// other element as base::hashText(canonicalText(element)).
int defaultHash(const Value& element);

// A deterministic text of a value, the same between runs and platforms, that
// differs for different values: texts are length-prefixed, map entries come in
// ascending key order, nested sets in key order, floats in shortest round-trip form.
std::string canonicalText(const Value& value);

class HashedSet {
 public:
  // An empty set keyed by the default hash.
  HashedSet();
  explicit HashedSet(SetHash hash);

  // Adds the element unless its key is present; true when it was added.
  bool add(const Value& element);
  // The same, for an element whose key keyOf gave already.
  bool addKeyed(std::string key, const Value& element);

  // The elements in ascending byte-wise order of their keys.
  std::vector<Value> list() const;
  // The same elements by key, read in place: for passes over them that keep
  // no copy.
  const std::map<std::string, Value, std::less<>>& byKey() const;
  // The keys in the same order.
  std::vector<std::string> keys() const;
  size_t size() const;
  bool empty() const { return size() == 0; }

  // The element stored under a key, if any.
  std::optional<Value> find(std::string_view key) const;
  // The key the set's hash function gives an element.
  std::string keyOf(const Value& element) const;

  const SetHash& hash() const;

  // Same keys with equal elements (the hash functions are not compared).
  bool operator==(const HashedSet& other) const;

 private:
  struct Elements;
  // Shared, and null for the default hash, so that a set (and so a Value,
  // which holds one inline) stays the size of two pointers.
  std::shared_ptr<const SetHash> hash_;
  std::shared_ptr<const Elements> elements_;
};

}  // namespace sdk

// Value needs HashedSet complete and HashedSet's users need Value: each header
// includes the other once its own declarations are done.
#include "sdk/value.h"

#endif  // SDK_HASHED_SET_H_
