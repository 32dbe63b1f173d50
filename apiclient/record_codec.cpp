/*
 * Supplies the parts of the codec that do not depend on a record's type: error wording, the number
 * grammar, conversion of numbers to doubles and the depth-limited parse. When the direct walk over
 * the text gives up, parseJson builds a document, which the read functions walk with a
 * DecodeState. That state gathers the key path on the way down, and a failure turns it into the
 * message.
 */
#include "apiclient/record_codec.h"

#include <cctype>
#include <exception>

#include "base/json_document.h"

namespace apiclient {
namespace codec {
namespace {

std::string_view kindOf(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::null:
      return "null";
    default:
      // Signed, unsigned and floating numbers all end here, as the messages do not tell them
      // apart.
      return "number";
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool DecodeState::fail(const nlohmann::json& value, const std::string& type,
                       std::string_view detail) {
  return failKind(kindOf(value), type, detail);
}

bool DecodeState::failKey(const std::string& key, const std::string& mapType) {
  // Going through a JSON value quotes and escapes the key, so x1 shows as key "x1".
  return failKind("key", mapType, shown(nlohmann::json(key)));
}

bool DecodeState::failKind(std::string_view kind, const std::string& type,
                           std::string_view detail) {
  error = "json: cannot unmarshal ";
  error += kind;
  if (!detail.empty()) {
    error += ' ';
    error += detail;
  }
  // The path still holds the failing member's keys because readField pops a key only on success.
  // List positions and map keys are never pushed, so an error inside a list of numbers names just
  // the member holding the list.
  if (path.empty()) {
    error += " into value";
  } else {
    error += " into field ";
    error += root;
    for (std::string_view key : path) {
      error += '.';
      error += key;
    }
  }
  error += " of type ";
  error += type;
  return false;
}

std::string shown(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isJsonNumber(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i >= n) return false;
  // A leading zero must stand alone: for 012 the scan stops at index 1 and the final length test
  // refuses it.
  if (text[i] == '0') {
    ++i;
  } else if (isDigit(text[i])) {
    while (i < n && isDigit(text[i]))
      ++i;
  } else {
    return false;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || !isDigit(text[i])) return false;
    while (i < n && isDigit(text[i]))
      ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !isDigit(text[i])) return false;
    while (i < n && isDigit(text[i]))
      ++i;
  }
  return i == n;
}

bool readAny(base::JsonReader& in, nlohmann::json& out) {
  return base::readJsonDocument(in, out, {.numbers_as_double = true});
}

void numbersToFloat(nlohmann::json& v) {
  // True for unsigned values too. Above 2^53 the conversion can round: 9007199254740993 becomes
  // 9007199254740992.
  if (v.is_number_integer()) {
    v = v.get<double>();
  } else if (v.is_structured()) {
    for (auto& element : v)
      numbersToFloat(element);
  }
}

}  // namespace codec

namespace {

// Deepest nesting of arrays and objects in text, brackets inside strings not
// counted. Malformed text is left to the parser to report.
size_t nestingDepth(std::string_view text) {
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth test keeps a stray closing bracket from wrapping the unsigned count.
      --depth;
    }
  }
  return deepest;
}

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the
// rest says where and what.
std::string parserMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    size_t end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return "json: " + std::string(what);
}

}  // namespace

base::Result<nlohmann::json> parseJson(std::string_view text) {
  // Counted on the raw text, before the parser builds anything; a depth of 1000 passes and 1001 is
  // refused.
  if (nestingDepth(text) > kMaxJsonDepth) {
    return base::fail("json: exceeded max depth of " + std::to_string(kMaxJsonDepth) +
                      " nested arrays and objects");
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return base::fail(parserMessage(e));
  }
}

}  // namespace apiclient
