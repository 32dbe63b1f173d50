#include "host/value.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/json_document.h"
#include "base/json_reader.h"

namespace host {
namespace {

// Reads one value of the compact form at text[at], moving at past it; false
// as soon as the text leaves that form. Each step is checked, so text that is
// not JSON at all is refused too.
class CompactScanner {
 public:
  // members, when given, receives the spans of the outermost object's members.
  explicit CompactScanner(std::string_view text, size_t start = 0,
                          std::vector<MemberSpan>* members = nullptr)
      : text_(text), start_(start), members_(members) {}

  bool value(size_t& at, int depth) {
    if (at >= text_.size() || depth > kMaxDepth) return false;
    switch (text_[at]) {
      case '{':
        return object(at, depth);
      case '[':
        return array(at, depth);
      case '"':
        return string(at);
      case 't':
        return literal(at, "true");
      case 'f':
        return literal(at, "false");
      case 'n':
        return literal(at, "null");
      default:
        return integer(at);
    }
  }

 private:
  // Deeper values are left to the library; they do not occur in states.
  static constexpr int kMaxDepth = 64;

  static constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
      plain[c] = c != '"' && c != '\\';
    return plain;
  }();

  bool object(size_t& at, int depth) {
    ++at;  // '{'
    if (peek(at) == '}') return ++at, true;
    std::string_view previous;
    for (bool first = true;; first = false) {
      const size_t key_start = at;
      if (peek(at) != '"' || !string(at)) return false;
      std::string_view key = text_.substr(key_start + 1, at - key_start - 2);
      // Keys without escapes compare as the library orders them (byte-wise);
      // strictly ascending also rules out a key given twice.
      if (key.find('\\') != std::string_view::npos || (!first && !(previous < key))) return false;
      previous = key;
      if (peek(at) != ':') return false;
      ++at;
      const size_t value_start = at;
      if (!value(at, depth + 1)) return false;
      if (depth == 0 && members_ != nullptr) {
        members_->push_back(
            {key_start + 1 - start_, key.size(), value_start - start_, at - value_start});
      }
      const char next = peek(at);
      ++at;
      if (next == '}') return true;
      if (next != ',') return false;
    }
  }

  bool array(size_t& at, int depth) {
    ++at;  // '['
    if (peek(at) == ']') return ++at, true;
    while (true) {
      if (!value(at, depth + 1)) return false;
      const char next = peek(at);
      ++at;
      if (next == ']') return true;
      if (next != ',') return false;
    }
  }

  // ASCII only (other bytes need the library's UTF-8 checks), and only the
  // escapes the library writes: \" \\ \b \f \n \r \t, and \u00xx in lower
  // case for the other control characters.
  bool string(size_t& at) {
    ++at;  // opening quote
    while (at < text_.size()) {
      // Printable ASCII other than the quote and the backslash stands for itself.
      while (at < text_.size() && kPlain[static_cast<unsigned char>(text_[at])])
        ++at;
      if (at >= text_.size()) break;
      const auto c = static_cast<unsigned char>(text_[at]);
      if (c == '"') return ++at, true;
      if (c < 0x20 || c >= 0x80) return false;
      if (c != '\\') {
        ++at;
        continue;
      }
      if (at + 1 >= text_.size()) return false;
      const char e = text_[at + 1];
      if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        at += 2;
        continue;
      }
      if (e != 'u' || at + 5 >= text_.size() || text_.compare(at + 2, 2, "00") != 0) return false;
      const char high = text_[at + 4];
      const char low = text_[at + 5];
      const bool hex_low = (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f');
      if ((high != '0' && high != '1') || !hex_low) return false;
      // These have short forms, which the library uses.
      if (high == '0' && (low == '8' || low == '9' || low == 'a' || low == 'c' || low == 'd')) {
        return false;
      }
      at += 6;
    }
    return false;
  }

  // Integers as the library writes them: no sign on zero, no leading zeros,
  // at most 18 digits so that every one fits the integer it is parsed into.
  // Fractions and exponents are refused: the library writes floats its own way.
  bool integer(size_t& at) {
    const size_t start = at;
    if (peek(at) == '-') ++at;
    const size_t digits = at;
    while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9')
      ++at;
    const size_t n = at - digits;
    if (n == 0 || n > 18 || (text_[digits] == '0' && (n > 1 || digits > start))) return false;
    const char next = peek(at);
    return next != '.' && next != 'e' && next != 'E';
  }

  bool literal(size_t& at, std::string_view word) {
    if (text_.compare(at, word.size(), word) != 0) return false;
    at += word.size();
    return true;
  }

  char peek(size_t at) const { return at < text_.size() ? text_[at] : '\0'; }

  std::string_view text_;
  size_t start_;
  std::vector<MemberSpan>* members_;
};

}  // namespace

std::optional<size_t> compactObjectLength(std::string_view text, size_t start) {
  if (start >= text.size() || text[start] != '{') return std::nullopt;
  CompactScanner scanner(text);
  size_t at = start;
  if (!scanner.value(at, 0)) return std::nullopt;
  return at - start;
}

std::optional<size_t> compactObjectLength(std::string_view text, size_t start,
                                          std::vector<MemberSpan>& members) {
  members.clear();
  if (start >= text.size() || text[start] != '{') return std::nullopt;
  CompactScanner scanner(text, start, &members);
  size_t at = start;
  if (!scanner.value(at, 0)) return std::nullopt;
  return at - start;
}

size_t compactValueEnd(std::string_view text, size_t at) {
  const char first = text[at];
  if (first == '"') {
    // The closing quote is the first one after an even number of backslashes.
    const size_t begin = at + 1;
    for (size_t from = begin;;) {
      const size_t quote = text.find('"', from);
      if (quote == std::string_view::npos) return text.size();
      size_t backslashes = 0;
      while (quote - backslashes > begin && text[quote - backslashes - 1] == '\\')
        ++backslashes;
      if (backslashes % 2 == 0) return quote + 1;
      from = quote + 1;
    }
  }
  if (first != '{' && first != '[') {
    while (at < text.size() && text[at] != ',' && text[at] != ']' && text[at] != '}')
      ++at;
    return at;
  }
  int depth = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      at = compactValueEnd(text, at) - 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return at + 1;
    }
  }
  return at;
}

std::optional<std::vector<std::pair<std::string_view, std::string_view>>> compactMembers(
    std::string_view object) {
  std::vector<std::pair<std::string_view, std::string_view>> members;
  size_t at = 1;  // past '{'
  while (at < object.size() && object[at] == '"') {
    const size_t close = object.find('"', at + 1);
    if (close == std::string_view::npos || close + 2 >= object.size()) return std::nullopt;
    const std::string_view key = object.substr(at + 1, close - at - 1);
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    const size_t start = close + 2;  // past '":'
    const size_t end = compactValueEnd(object, start);
    members.emplace_back(key, object.substr(start, end - start));
    at = end + 1;  // past ',' or the closing brace
  }
  return members;
}

std::optional<std::string> compactString(std::string_view value) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  if (value.find('\\') == std::string_view::npos)
    return std::string(value.substr(1, value.size() - 2));
  Json parsed = parseText(value);
  if (!parsed.is_string()) return std::nullopt;
  return parsed.get<std::string>();
}

std::string idOfText(std::string_view state) {
  auto members = compactMembers(state);
  if (!members) return idOf(parseText(state));
  for (const auto& [key, value] : *members) {
    if (key == "id") return compactString(value).value_or("");
  }
  return "";
}

Json unknownValue() {
  return Json{{"$unknown", true}};
}

bool isUnknown(const Json& value) {
  if (!value.is_object() || value.size() != 1) return false;
  auto it = value.find("$unknown");
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

bool containsUnknown(const Json& value) {
  if (isUnknown(value)) return true;
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value) {
      if (containsUnknown(element)) return true;
    }
  }
  return false;
}

std::string idOf(const Json& state) {
  if (!state.is_object()) return "";
  auto id = state.find("id");
  return id != state.end() && id->is_string() ? id->get<std::string>() : std::string();
}

std::string compact(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The writer grows its buffer by doubling; states and plans are kept for
  // the whole run, so the spare capacity (up to as much again) is let go.
  text.shrink_to_fit();
  return text;
}

Json parseText(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  return value.is_discarded() ? Json() : value;
}

void appendJsonText(std::string& out, std::string_view text) {
  // Printable ASCII needs no escape; anything else is left to the library,
  // which escapes and replaces as compact() does.
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      out += compact(Json(std::string(text)));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

std::string objectText(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  size_t size = 2;
  for (const auto& [key, value] : members)
    size += key.size() + value.size() + 4;
  std::string out;
  out.reserve(size);
  out += '{';
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ',';
    appendJsonText(out, key);
    out += ':';
    out += value;
  }
  out += '}';
  return out;
}

std::string attributePathText(const Json& path) {
  std::string out;
  if (!path.is_array()) return out;
  for (const auto& step : path) {
    if (step.is_number_integer()) {
      out += "[" + std::to_string(step.get<int64_t>()) + "]";
    } else if (step.is_string()) {
      if (!out.empty()) out += ".";
      out += step.get<std::string>();
    }
  }
  return out;
}

bool coversPartOf(const std::set<std::string>& paths, const std::string& path) {
  for (auto it = paths.lower_bound(path); it != paths.end() && it->starts_with(path); ++it) {
    if (it->size() == path.size() || (*it)[path.size()] == '.' || (*it)[path.size()] == '[') {
      return true;
    }
  }
  return false;
}

Json attributePathSteps(std::string_view text) {
  Json out = Json::array();
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '.') {
      ++i;
    } else if (text[i] == '[') {
      const size_t close = text.find(']', i);
      if (close == std::string_view::npos) break;  // not a path written as above
      int64_t index = 0;
      auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + close, index);
      if (ec != std::errc() || end != text.data() + close) break;
      out.push_back(index);
      i = close + 1;
    } else {
      const size_t end = text.find_first_of(".[", i);
      out.push_back(std::string(text.substr(i, end - i)));
      i = end == std::string_view::npos ? text.size() : end;
    }
  }
  return out;
}

namespace {

// Deeper values are left to the library rather than to this recursion.
constexpr size_t kPlainDepth = 128;

}  // namespace

std::optional<Json> parsePlainText(std::string_view text) {
  // \u escapes and integers beyond 64 bits are left to the library.
  base::JsonReader in(text, kPlainDepth, {.unicode_escapes = false, .wide_integers = false});
  // The library's own parse is about twice as dear: its lexer copies every
  // character it reads into a buffer of its own (a declaration of 1,000
  // checks took about 41M instructions there).
  Json out;
  if (!base::readJsonDocument(in, out, {.refuse_repeated_keys = true}) || !in.atEnd()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace host
