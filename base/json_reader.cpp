/*
 * Walks JSON text with a single cursor, p_, that only moves forward. Value calls skip white space,
 * check the syntax as they consume it and convert on the spot; containers go through begin and
 * next, which also count the depth. The cursor is tested against end_ before a byte is read, so
 * the text needs no terminating zero. A returned view points into the input or into the caller's
 * scratch and is good only while that memory stays unchanged.
 */
#include "base/json_reader.h"

#include <charconv>
#include <system_error>

namespace base {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the well-formed UTF-8 sequence at p (at least one byte before
// end, the first one not ASCII), or 0 where it is ill-formed: an overlong
// form, a surrogate, beyond U+10FFFF, or cut short.
size_t utf8Length(const char* p, const char* end) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
  // The bound is tested before the byte, so a sequence cut short by the end of the text is refused
  // without reading past it.
  auto within = [&](size_t i, unsigned char low, unsigned char high) {
    return p + i < end && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The second byte's range shuts out what the lead byte alone cannot: after E0, 80..9F would be
    // overlong, and after ED, A0..BF would be a surrogate. So ED A0 80 (U+D800) gives 0, while E2
    // 82 AC gives 3.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Length of the character at p inside a text: 1 for printable ASCII, the
// sequence's length for well-formed UTF-8, 0 for a control character or an
// ill-formed sequence, which no text may hold.
size_t textCharLength(const char* p, const char* end) {
  const unsigned char c = static_cast<unsigned char>(*p);
  if (c < 0x20) return 0;
  if (c < 0x80) return 1;
  return utf8Length(p, end);
}

// Expects a code point up to 0x10FFFF that is no surrogate; unicodeEscape sees to both. U+20AC
// takes the three-byte branch: E0|02, 80|02, 80|2C, that is E2 82 AC.
void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Four hexadecimal digits at p (before end) into code.
bool hex4(const char* p, const char* end, uint32_t& code) {
  if (end - p < 4) return false;
  code = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // "00e9" runs through 0, 0, 14 and ends at 14 * 16 + 9 = 233.
    code = code * 16 + digit;
  }
  return true;
}

}  // namespace

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double JsonNumber::asDouble() const {
  switch (kind) {
    case Kind::kUnsigned:
      return static_cast<double>(unsigned_value);
    case Kind::kSigned:
      return static_cast<double>(signed_value);
    case Kind::kFloat:
      break;
  }
  return float_value;
}

void JsonReader::skipWhitespace() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
    ++p_;
}

// Consumes the white space but not the character. A zero byte inside the text gives the same
// answer as its end; atEnd tells the two apart.
char JsonReader::peek() {
  skipWhitespace();
  return p_ < end_ ? *p_ : '\0';
}

bool JsonReader::atEnd() {
  skipWhitespace();
  return p_ == end_;
}

bool JsonReader::literal(std::string_view word) {
  skipWhitespace();
  // Only the word itself is compared, not what follows it: in [nullx] this succeeds and next then
  // refuses the "x".
  if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
    return false;
  p_ += word.size();
  return true;
}

bool JsonReader::null() {
  return literal("null");
}

bool JsonReader::boolean(bool& out) {
  if (peek() == 't') return out = true, literal("true");
  return out = false, literal("false");
}

// Scans the JSON syntax first, because from_chars alone would also take forms such as "01" or
// "inf", and then converts exactly the scanned characters.
bool JsonReader::number(JsonNumber& out) {
  skipWhitespace();
  const char* start = p_;
  bool integer = true;
  if (p_ < end_ && *p_ == '-') ++p_;
  if (p_ == end_ || !isDigit(*p_)) return false;
  // No digit may follow a leading zero, so the scan stops there: [01] yields 0, and next then
  // refuses the "1".
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ < end_ && isDigit(*p_))
      ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    // A fraction or an exponent makes the number a double even where its value is whole, as in 1.0
    // or 1e2.
    integer = false;
    ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ < end_ && isDigit(*p_))
      ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integer = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ < end_ && isDigit(*p_))
      ++p_;
  }
  if (integer) {
    // An integer beyond 64 bits is read as a double below, as the parser does.
    if (*start == '-') {
      auto [end, ec] = std::from_chars(start, p_, out.signed_value);
      if (ec == std::errc() && end == p_) return out.kind = JsonNumber::Kind::kSigned, true;
    } else {
      auto [end, ec] = std::from_chars(start, p_, out.unsigned_value);
      if (ec == std::errc() && end == p_) return out.kind = JsonNumber::Kind::kUnsigned, true;
    }
    // 18446744073709551615 still fits the unsigned value; 18446744073709551616 gets here and is
    // either refused or converted to a double.
    if (!options_.wide_integers) return false;
  }
  // Out of range (an infinity or a value rounded to zero) is left to the parser.
  auto [end, ec] = std::from_chars(start, p_, out.float_value);
  out.kind = JsonNumber::Kind::kFloat;
  return ec == std::errc() && end == p_;
}

// Called with p_ just past the "u". A character beyond U+FFFF is written as a high and a low
// surrogate escape, one right after the other; either half alone is refused, since it has no
// well-formed UTF-8.
bool JsonReader::unicodeEscape(std::string& out) {
  uint32_t code;
  if (!options_.unicode_escapes || !hex4(p_, end_, code)) return false;
  p_ += 4;
  if (code >= 0xDC00 && code <= 0xDFFF) return false;
  if (code >= 0xD800 && code <= 0xDBFF) {
    uint32_t low;
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u' || !hex4(p_ + 2, end_, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return false;
    p_ += 6;
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  appendUtf8(out, code);
  return true;
}

// The escape after a backslash, appended to out.
bool JsonReader::escape(std::string& out) {
  if (p_ == end_) return false;
  switch (*p_++) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      return unicodeEscape(out);
    default:
      return false;
  }
}

// The first loop ends either at the closing quote, with out viewing the input and scratch
// untouched, or at the first backslash, where the second loop takes over. A text that lacks its
// closing quote falls through both to the final false.
bool JsonReader::string(std::string_view& out, std::string& scratch) {
  skipWhitespace();
  if (p_ == end_ || *p_ != '"') return false;
  const char* start = ++p_;
  // Texts without escapes are the usual case: they stay where they are.
  while (p_ < end_ && *p_ != '\\') {
    if (*p_ == '"') {
      out = std::string_view(start, p_ - start);
      ++p_;
      return true;
    }
    const size_t n = textCharLength(p_, end_);
    if (n == 0) return false;
    p_ += n;
  }
  // From the first escape on, the text is decoded into scratch, the runs
  // between escapes copied whole.
  scratch.assign(start, p_);
  while (p_ < end_) {
    if (*p_ == '"') {
      ++p_;
      // The view is taken only now, since appending may have moved scratch's buffer.
      out = scratch;
      return true;
    }
    if (*p_ == '\\') {
      ++p_;
      if (!escape(scratch)) return false;
      continue;
    }
    const char* run = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
      const size_t n = textCharLength(p_, end_);
      if (n == 0) return false;
      p_ += n;
    }
    scratch.append(run, p_);
  }
  return false;
}

bool JsonReader::string(std::string& out) {
  std::string_view text;
  // Lends out itself as the scratch: a text with escapes is then already decoded in place, and
  // only a view into the input still has to be copied.
  if (!string(text, out)) return false;
  if (text.data() != out.data()) out.assign(text);
  return true;
}

bool JsonReader::begin(char open, char close, bool& empty) {
  if (peek() != open) return false;
  ++p_;
  // With a limit of 2, [[1]] passes and [[[1]]] is refused; a limit of 0 refuses every container.
  if (++depth_ > max_depth_) return false;
  empty = peek() == close;
  // An empty container is closed here and its depth given back. The caller must not call
  // moreMembers or moreElements for it, as that would consume the separator or bracket of the
  // container around it.
  if (empty) ++p_, --depth_;
  return true;
}

bool JsonReader::next(char close, bool& more) {
  const char c = peek();
  if (c != ',' && c != close) return false;
  ++p_;
  // A comma commits the caller to one more item: in {"a":1,} the following key call meets "}" and
  // fails.
  more = c == ',';
  if (!more) --depth_;
  return true;
}

bool JsonReader::beginObject(bool& empty) {
  return begin('{', '}', empty);
}

bool JsonReader::key(std::string_view& out, std::string& scratch) {
  // The key may lie in scratch, so it has to be used or copied before scratch serves another text.
  if (!string(out, scratch) || peek() != ':') return false;
  ++p_;
  return true;
}

bool JsonReader::moreMembers(bool& more) {
  return next('}', more);
}

bool JsonReader::beginArray(bool& empty) {
  return begin('[', ']', empty);
}

bool JsonReader::moreElements(bool& more) {
  return next(']', more);
}

// Uses the same calls as a real read, so passed-over text meets the same syntax, UTF-8 and depth
// checks, and the depth limit bounds this recursion as well.
bool JsonReader::skip() {
  switch (peek()) {
    case '{': {
      bool empty;
      if (!beginObject(empty)) return false;
      std::string_view name;
      std::string scratch;
      for (bool more = !empty; more;) {
        if (!key(name, scratch) || !skip() || !moreMembers(more)) return false;
      }
      return true;
    }
    case '[': {
      bool empty;
      if (!beginArray(empty)) return false;
      for (bool more = !empty; more;) {
        if (!skip() || !moreElements(more)) return false;
      }
      return true;
    }
    case '"': {
      std::string_view text;
      std::string scratch;
      return string(text, scratch);
    }
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default: {
      // The end of the text also arrives here, and number refuses it.
      JsonNumber n;
      return number(n);
    }
  }
}

}  // namespace base
