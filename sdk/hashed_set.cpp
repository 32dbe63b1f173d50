/*
 * Elements live in one ordered map under the decimal text of their hash: add gets the key from
 * keyOf, which runs the set's own function or defaultHash, and addKeyed stores it. The map is
 * shared between handles, and a null elements_ stands for the empty set, so the reading methods
 * test it before use.
 */
#include "sdk/hashed_set.h"

#include <charconv>
#include <map>

#include "base/sethash.h"

namespace sdk {

struct HashedSet::Elements {
  // std::string orders byte-wise, which is the listing order.
  std::map<std::string, Value, std::less<>> by_key;
};

namespace {

// The length in front marks where the text ends: "ab" becomes "2:ab", so a text that itself holds
// ';' or ']' cannot be mistaken for structure.
void appendText(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

// Recurses into collections, with a mark for the kind before each value. A list of the integer 1
// and the text "ab" gives "l2[i1;s2:ab]".
void appendCanonical(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out += 'n';
      return;
    case Value::Kind::kUnknown:
      out += 'u';
      return;
    case Value::Kind::kBool:
      out += v.asBool() ? "true;" : "false;";
      return;
    case Value::Kind::kInt:
      out += 'i';
      out += std::to_string(v.asInt());
      out += ';';
      return;
    case Value::Kind::kFloat: {
      char buf[64];
      // to_chars ignores the locale, and 64 bytes hold the shortest form of a double, so only the
      // end pointer is used.
      auto res = std::to_chars(buf, buf + sizeof buf, v.asFloat());
      out += 'f';
      out.append(buf, res.ptr);
      out += ';';
      return;
    }
    case Value::Kind::kString:
      out += 's';
      appendText(out, v.asString());
      return;
    case Value::Kind::kList:
    case Value::Kind::kSet: {
      // A set's items come in key order, so equal sets give equal texts.
      const Value::List items = v.items();
      out += v.isList() ? 'l' : 'S';
      out += std::to_string(items.size());
      out += '[';
      for (const Value& item : items)
        appendCanonical(out, item);
      out += ']';
      return;
    }
    case Value::Kind::kMap: {
      const Value::Map& m = v.asMap();
      out += 'm';
      out += std::to_string(m.size());
      out += '{';
      for (const auto& [key, item] : m) {
        appendText(out, key);
        appendCanonical(out, item);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string canonicalText(const Value& value) {
  std::string out;
  appendCanonical(out, value);
  return out;
}

// A text is hashed as it is, not in its canonical form: "ab" rather than "s2:ab". Changing this
// would change the keys and so the listing order.
int defaultHash(const Value& element) {
  if (element.isString()) return base::hashText(element.asString());
  return base::hashText(canonicalText(element));
}

int SetHash::operator()(const Value& element) const {
  return fn ? fn(element) : defaultHash(element);
}

HashedSet::HashedSet() = default;

// A name without a function is kept, so hash() still reports it while hashing falls back to
// defaultHash.
HashedSet::HashedSet(SetHash hash)
    : hash_(hash.name.empty() && !hash.fn ? nullptr
                                          : std::make_shared<const SetHash>(std::move(hash))) {}

const SetHash& HashedSet::hash() const {
  static const SetHash kDefault;
  return hash_ ? *hash_ : kDefault;
}

std::string HashedSet::keyOf(const Value& element) const {
  return std::to_string(hash()(element));
}

bool HashedSet::add(const Value& element) {
  return addKeyed(keyOf(element), element);
}

// The key is stored as given, so it must be what keyOf returns for this element.
bool HashedSet::addKeyed(std::string key, const Value& element) {
  if (elements_ && elements_->by_key.contains(key)) return false;
  // Copy on write: a handle that shares its elements copies them first. A
  // use count of one means no other handle can see the change.
  std::shared_ptr<Elements> mine;
  if (elements_ && elements_.use_count() == 1) {
    mine = std::const_pointer_cast<Elements>(elements_);
  } else {
    mine = elements_ ? std::make_shared<Elements>(*elements_) : std::make_shared<Elements>();
  }
  mine->by_key.emplace(std::move(key), element);
  elements_ = std::move(mine);
  return true;
}

// The reference points into the shared map, and a later add on this handle may move the handle to
// a copy. The empty map is never destroyed, so it stays valid during program exit.
const std::map<std::string, Value, std::less<>>& HashedSet::byKey() const {
  static const auto* const kNone = new std::map<std::string, Value, std::less<>>();
  return elements_ ? elements_->by_key : *kNone;
}

std::vector<Value> HashedSet::list() const {
  std::vector<Value> out;
  if (!elements_) return out;
  out.reserve(elements_->by_key.size());
  for (const auto& [key, v] : elements_->by_key)
    out.push_back(v);
  return out;
}

std::vector<std::string> HashedSet::keys() const {
  std::vector<std::string> out;
  if (!elements_) return out;
  for (const auto& [key, v] : elements_->by_key)
    out.push_back(key);
  return out;
}

size_t HashedSet::size() const {
  return elements_ ? elements_->by_key.size() : 0;
}

std::optional<Value> HashedSet::find(std::string_view key) const {
  if (!elements_) return std::nullopt;
  auto it = elements_->by_key.find(key);
  if (it == elements_->by_key.end()) return std::nullopt;
  return it->second;
}

// Equal sizes above zero also prove that both pointers are set before they are followed.
bool HashedSet::operator==(const HashedSet& other) const {
  if (size() != other.size()) return false;
  if (size() == 0 || elements_ == other.elements_) return true;
  return elements_->by_key == other.elements_->by_key;
}

}  // namespace sdk
