/*
 * Builds an nlohmann::json tree by recursive descent: the first character of a value picks the
 * reader call, and a container hands each child down by reference, so values are filled in place.
 * One scratch buffer serves the keys at every level. A failure at any depth unwinds as false and
 * may leave out partly filled. The reader's depth limit also bounds the recursion here.
 */
#include "base/json_document.h"

#include <string>
#include <string_view>

namespace base {
namespace {

bool readValue(JsonReader& in, nlohmann::json& out, const JsonDocumentOptions& options,
               std::string& scratch) {
  bool empty = false;
  bool more = true;
  switch (in.peek()) {
    case '{': {
      if (!in.beginObject(empty)) return false;
      out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      for (more = !empty; more;) {
        std::string_view key;
        if (!in.key(key, scratch)) return false;
        // Keys mostly come in order: the hint makes each insert cheap. The
        // key is copied before the value is read, which may reuse scratch.
        const size_t before = members.size();
        auto it = members.try_emplace(members.end(), std::string(key));
        // An insert that leaves the size unchanged has found the key already there. Unless that is
        // refused, the old entry is read into again: {"a":1,"a":2} ends with 2 under "a".
        if (members.size() == before && options.refuse_repeated_keys) return false;
        if (!readValue(in, it->second, options, scratch) || !in.moreMembers(more)) return false;
      }
      return true;
    }
    case '[': {
      if (!in.beginArray(empty)) return false;
      out = nlohmann::json::array();
      auto& elements = out.get_ref<nlohmann::json::array_t&>();
      for (more = !empty; more;) {
        if (!readValue(in, elements.emplace_back(), options, scratch) || !in.moreElements(more)) {
          return false;
        }
      }
      return true;
    }
    case '"': {
      std::string text;
      if (!in.string(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't':
    case 'f': {
      bool value = false;
      if (!in.boolean(value)) return false;
      out = value;
      return true;
    }
    case 'n':
      if (!in.null()) return false;
      out = nullptr;
      return true;
    case '\0':
      return false;
    default: {
      // Stray characters end up here too: in [1,] the comma promises another element, and number()
      // then refuses the "]".
      JsonNumber number;
      if (!in.number(number)) return false;
      if (options.numbers_as_double) {
        out = number.asDouble();
        return true;
      }
      switch (number.kind) {
        case JsonNumber::Kind::kUnsigned:
          out = number.unsigned_value;
          break;
        case JsonNumber::Kind::kSigned:
          out = number.signed_value;
          break;
        case JsonNumber::Kind::kFloat:
          out = number.float_value;
          break;
      }
      return true;
    }
  }
}

}  // namespace

// Stops right after the value and does not look at what follows it; in.atEnd() tells the caller
// whether anything is left.
bool readJsonDocument(JsonReader& in, nlohmann::json& out, const JsonDocumentOptions& options) {
  std::string scratch;
  return readValue(in, out, options, scratch);
}

}  // namespace base
