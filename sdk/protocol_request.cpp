#include "sdk/protocol_request.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "base/json_reader.h"

namespace sdk {
namespace {

// Reads a request line in the plain form with the strict reader, straight
// into a RequestLine. The reader refuses what the plain form leaves to the
// library (\u escapes, integers beyond 64 bits, nesting deeper than
// kMaxPlainDepth), and so does every step here where the line holds
// something else; the line then goes to the document path.
class LineReader {
 public:
  LineReader(std::string_view line, RequestLine& out)
      : json_(line, kMaxPlainDepth, {.unicode_escapes = false, .wide_integers = false}),
        out_(out) {}

  bool run() { return request() && json_.atEnd(); }

 private:
  enum Member { kId, kJsonrpc, kMethod, kParams, kOther };

  static Member memberOf(std::string_view name) {
    return name == "id"        ? kId
           : name == "jsonrpc" ? kJsonrpc
           : name == "method"  ? kMethod
           : name == "params"  ? kParams
                               : kOther;
  }

  // The request: "id", "jsonrpc", "method" and optionally "params", each once.
  bool request() {
    bool empty;
    if (!json_.beginObject(empty)) return false;
    bool seen[kOther] = {};
    for (bool more = !empty; more;) {
      std::string_view name;
      if (!json_.key(name, scratch_)) return false;
      const Member member = memberOf(name);
      if (member == kOther || seen[member]) return false;
      seen[member] = true;
      if (!memberValue(member) || !json_.moreMembers(more)) return false;
    }
    return seen[kId] && seen[kJsonrpc] && seen[kMethod];
  }

  bool memberValue(Member member) {
    std::string_view text;
    switch (member) {
      case kId:
        return id();
      case kJsonrpc:
        return json_.string(text, scratch_) && text == "2.0";
      case kMethod:
        return json_.string(out_.method);
      case kParams:
        return params();
      case kOther:
        break;
    }
    return false;
  }

  // A string or a number, kept as the library keeps it.
  bool id() {
    const char c = json_.peek();
    if (c == '"') {
      std::string text;
      if (!json_.string(text)) return false;
      out_.id = std::move(text);
      return true;
    }
    if (c != '-' && (c < '0' || c > '9')) return false;
    base::JsonNumber n;
    if (!json_.number(n)) return false;
    switch (n.kind) {
      case base::JsonNumber::Kind::kSigned:
        out_.id = n.signed_value;
        break;
      case base::JsonNumber::Kind::kUnsigned:
        out_.id = n.unsigned_value;
        break;
      case base::JsonNumber::Kind::kFloat:
        out_.id = n.float_value;
        break;
    }
    return true;
  }

  // The members of params: "type" a string, the others objects or nulls,
  // each name once (the document would keep only the last of them).
  bool params() {
    bool empty;
    if (!json_.beginObject(empty)) return false;
    for (bool more = !empty; more;) {
      std::string_view view;
      if (!json_.key(view, scratch_)) return false;
      std::string name(view);
      if ((name == "type" && out_.type) || out_.objects.contains(name) || out_.nulls.contains(name))
        return false;
      switch (json_.peek()) {
        case 'n':
          if (!json_.null()) return false;
          out_.nulls.insert(std::move(name));
          break;
        case '"':
          if (name != "type" || !json_.string(out_.type.emplace())) return false;
          break;
        case '{': {
          Value::Map map;
          if (!object(map)) return false;
          out_.objects.emplace(std::move(name), std::move(map));
          break;
        }
        default:
          return false;
      }
      if (!json_.moreMembers(more)) return false;
    }
    return true;
  }

  // An object below params, as the document path reads undeclared values: a
  // repeated name, the later value wins.
  bool object(Value::Map& map) {
    bool empty;
    if (!json_.beginObject(empty)) return false;
    for (bool more = !empty; more;) {
      std::string_view name;
      if (!json_.key(name, scratch_)) return false;
      // Names mostly come in order, so the end is the hint. The value is read
      // into its entry in place; a repeated name reads into the entry it has,
      // so the later value wins. The name is taken before the value is read,
      // which may reuse scratch_.
      Value& slot = map.emplace_hint(map.end(), name, Value())->second;
      if (!value(slot) || !json_.moreMembers(more)) return false;
    }
    return true;
  }

  static bool isUnknownMarker(const Value::Map& map) {
    if (map.size() != 1) return false;
    auto it = map.find("$unknown");
    return it != map.end() && it->second.isBool() && it->second.asBool();
  }

  bool value(Value& out) {
    switch (json_.peek()) {
      case '{': {
        Value::Map map;
        if (!object(map)) return false;
        out = isUnknownMarker(map) ? Value::unknown() : Value(std::move(map));
        return true;
      }
      case '[': {
        bool empty;
        if (!json_.beginArray(empty)) return false;
        Value::List list;
        for (bool more = !empty; more;) {
          if (!value(list.emplace_back()) || !json_.moreElements(more)) return false;
        }
        out = Value(std::move(list));
        return true;
      }
      case '"': {
        std::string_view text;
        if (!json_.string(text, scratch_)) return false;
        out = Value(text);
        return true;
      }
      case 't':
      case 'f': {
        bool b;
        if (!json_.boolean(b)) return false;
        out = Value(b);
        return true;
      }
      case 'n':
        out = Value();
        return json_.null();
      default:
        return number(out);
    }
  }

  // As the document path decodes numbers: integers as int64, beyond it a
  // double.
  bool number(Value& out) {
    base::JsonNumber n;
    if (!json_.number(n)) return false;
    switch (n.kind) {
      case base::JsonNumber::Kind::kSigned:
        out = Value(n.signed_value);
        break;
      case base::JsonNumber::Kind::kUnsigned:
        if (n.unsigned_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          out = Value(static_cast<double>(n.unsigned_value));
        } else {
          out = Value(static_cast<int64_t>(n.unsigned_value));
        }
        break;
      case base::JsonNumber::Kind::kFloat:
        out = Value(n.float_value);
        break;
    }
    return true;
  }

  base::JsonReader json_;
  RequestLine& out_;
  std::string scratch_;  // texts with escapes, decoded
};

}  // namespace

std::optional<RequestLine> readRequestLine(std::string_view line) {
  RequestLine request;
  if (!LineReader(line, request).run()) return std::nullopt;
  return request;
}

}  // namespace sdk
