/*
 * Turns a format string and a list of typed values into text. formatArgs scans the format,
 * collects flags, width, precision and verb into a Spec, has render produce the text for the next
 * argument, and lets pad apply the width. render switches on the value's kind and calls itself for
 * list and map elements; a verb that does not fit goes to badVerb, which renders the value again
 * in plain form. Misuse of the format shows up as marker text in the output rather than as an
 * error. Quoting and width both rely on the same UTF-8 decoder.
 */
#include "base/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace base {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// A width or precision of -1 means it was not given, which differs from an explicit 0. A default
// Spec has verb 'v', so badVerb and the EXTRA list use one for plain output.
struct Spec {
  bool plus = false;
  bool sharp = false;
  bool minus = false;
  bool space = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  char verb = 'v';
};

// Decodes one UTF-8 sequence at s[i]; returns the code point and its length,
// or -1 and length 1 for an invalid byte.
std::pair<int32_t, size_t> decodeRune(std::string_view s, size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  // Continuation bytes (0x80 to 0xBF) cannot start a sequence, and 0xC0 and 0xC1 could only start
  // overlong ones, so all of these get length 0.
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || i + len > s.size()) return {-1, 1};
  // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
  // and 4. For C3 A9 that gives 3, then (3 << 6) | 0x29 = 0xE9.
  int32_t r = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {-1, 1};
    r = (r << 6) | (b & 0x3F);
  }
  // Reject overlong forms, surrogates and values beyond the Unicode range.
  if ((len == 3 && r < 0x800) || (len == 4 && (r < 0x10000 || r > 0x10FFFF)) ||
      (r >= 0xD800 && r <= 0xDFFF)) {
    // Length 1 makes callers step over the lead byte only, so decoding picks up again at the very
    // next byte.
    return {-1, 1};
  }
  return {r, len};
}

// Printable as the usual quoting rules define it: graphic characters and the
// ASCII blank. Control, format, separator (other than U+0020), private-use
// and non-characters are escaped.
bool isPrintable(int32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return false;
  if (r < 0x7F) return true;
  switch (r) {
    case 0xA0:
    case 0xAD:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
    case 0x061C:
    case 0x06DD:
    case 0x070F:
      return false;
    default:
      break;
  }
  if (r >= 0x2000 && r <= 0x200F) return false;  // spaces and zero-width marks
  if (r >= 0x202A && r <= 0x202E) return false;  // bidirectional controls
  if (r >= 0x2060 && r <= 0x206F) return false;  // invisible operators
  if (r >= 0x0600 && r <= 0x0605) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xF0000) return false;                // private-use planes
  // The mask ignores the lowest bit and the plane, so one test catches the last two code points of
  // each plane, such as 0x1FFFE and 0x1FFFF.
  if ((r & 0xFFFE) == 0xFFFE) return false;      // non-characters
  return true;
}

void appendUtf8(std::string& out, int32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Emits the highest nibble first and keeps leading zeros, so 10 with two digits is "0a".
void appendHex(std::string& out, uint64_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHexLower[(v >> shift) & 0xF]);
}

void appendEscapedRune(std::string& out, int32_t r, char quote_char) {
  // This test must come before the printable one: the quote and the backslash are printable and
  // would otherwise go out bare. Only the quote character in use is escaped, so an apostrophe
  // stays as it is inside double quotes.
  if (r == quote_char || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (isPrintable(r)) {
    appendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, static_cast<uint64_t>(r), 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, static_cast<uint64_t>(r), 4);
  } else {
    out += "\\U";
    appendHex(out, static_cast<uint64_t>(r), 8);
  }
}

// Digits and decimal exponent of the shortest round-trip form.
struct Digits {
  std::string digits;  // no leading zeros; "0" for zero
  int exp = 0;         // value = 0.digits * 10^(exp+1) with one digit before the point: d.ddd e exp
};

// Takes the digits and the exponent apart from scientific output: 1500 arrives as "1.5e+03" and
// becomes digits "15" with exp 3. A 32-bit value is narrowed back to float first, since 0.1f read
// as a double would need many more digits to round-trip.
Digits shortestDigits(double value, int bits) {
  char buf[64];
  std::to_chars_result res =
      bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value),
                                 std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  Digits d;
  size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') d.digits.push_back(c);
  }
  // std::from_chars does not accept a leading '+', so it is skipped; a '-' is left for it to read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  d.exp);
  while (d.digits.size() > 1 && d.digits.back() == '0')
    d.digits.pop_back();
  return d;
}

std::string formatExponent(int exp) {
  std::string out = exp < 0 ? "e-" : "e+";
  int a = exp < 0 ? -exp : exp;
  // The exponent has at least two digits: "e-05", "e+06", "e+100".
  if (a < 10) out.push_back('0');
  out += std::to_string(a);
  return out;
}

std::string fmtFloatGeneral(double value, int bits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  std::string out;
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss, so -0.0
  // prints as "-0".
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) return out + "0";
  Digits d = shortestDigits(value, bits);
  // Exponent form is used below 1e-4 and from 1e6 upwards: 123456 stays as it is, while 1234567
  // becomes "1.234567e+06".
  if (d.exp < -4 || d.exp >= 6) {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) out.append(".").append(d.digits.substr(1));
    return out + formatExponent(d.exp);
  }
  if (d.exp < 0) {
    // For 0.00015 the digits are "15" and exp is -4, so three zeros follow the point.
    out.append("0.").append(static_cast<size_t>(-d.exp - 1), '0').append(d.digits);
    return out;
  }
  // The integer part has exp + 1 digits. 1500 has only "15" and is filled up with two zeros, while
  // 123.5 has "1235" and is split after the third digit.
  size_t int_len = static_cast<size_t>(d.exp) + 1;
  if (d.digits.size() <= int_len) {
    out.append(d.digits).append(int_len - d.digits.size(), '0');
  } else {
    out.append(d.digits.substr(0, int_len)).append(".").append(d.digits.substr(int_len));
  }
  return out;
}

std::string fmtFloatFixed(double value, char verb, int precision) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[512];
  // The precision is passed through '*', so the pattern holds only the verb and needs no number
  // built into it.
  char pattern[8] = {'%', '.', '*', verb, 0};
  std::snprintf(buf, sizeof buf, pattern, precision, value);
  return buf;
}

std::string hexOfText(std::string_view s, bool upper) {
  std::string out;
  const char* digits = upper ? kHexUpper : kHexLower;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

std::string intInBase(uint64_t magnitude, bool negative, int base, bool upper) {
  const char* digits = upper ? kHexUpper : kHexLower;
  std::string out;
  // The do-while makes zero yield "0". Digits come out lowest first, and the sign is appended last
  // so that the reversal puts it in front. The base must not exceed 16, the size of the digit
  // tables.
  do {
    out.push_back(digits[magnitude % static_cast<uint64_t>(base)]);
    magnitude /= static_cast<uint64_t>(base);
  } while (magnitude != 0);
  if (negative) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

std::string quoteRune(int64_t r) {
  std::string out = "'";
  // Values that are not valid code points are replaced by U+FFFD before the narrowing cast, so the
  // cast cannot change the value.
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  appendEscapedRune(out, static_cast<int32_t>(r), '\'');
  out.push_back('\'');
  return out;
}

// Declared ahead because badVerb and render call each other.
std::string render(const FmtValue& v, const Spec& spec);

// Source-like form. inside_interface: the value sits in an untyped list or map,
// where a missing value shows as interface {}(nil).
std::string goSyntax(const FmtValue& v, bool inside_interface) {
  using K = FmtValue::Kind;
  switch (v.kind()) {
    case K::kNil:
      // Only the top-level call passes false; elements of lists and maps are rendered with true,
      // so a nil inside them prints differently from a lone one.
      return inside_interface ? "interface {}(nil)" : "<nil>";
    case K::kText:
      return quote(v.text());
    case K::kInt:
      return std::to_string(v.intValue());
    case K::kUint:
      // Unsigned values print in hexadecimal in this form, so 255 is "0xff", whereas signed ones
      // stay decimal.
      return "0x" + intInBase(v.uintValue(), false, 16, false);
    case K::kFloat:
      return fmtFloatGeneral(v.floatValue(), v.floatBits());
    case K::kBool:
      return v.boolValue() ? "true" : "false";
    case K::kError:
      return "&errors.errorString{s:" + quote(v.text()) + "}";
    case K::kList: {
      std::string out = v.type() + "{";
      bool first = true;
      for (const FmtValue& item : v.items()) {
        if (!first) out += ", ";
        first = false;
        out += goSyntax(item, true);
      }
      return out + "}";
    }
    case K::kMap: {
      std::string out = v.type() + "{";
      // auto makes a copy, so sorting leaves the value's own entry order alone. The stable sort
      // keeps entries with equal keys in their given order, and none is dropped.
      auto entries = v.entries();
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      bool first = true;
      for (const auto& [key, item] : entries) {
        if (!first) out += ", ";
        first = false;
        out += quote(key) + ":" + goSyntax(item, true);
      }
      return out + "}";
    }
  }
  return "";
}

// A text under %d gives "%!d(string=a)". The value is rendered with 'v', which render accepts for
// each kind, so the two functions cannot call each other without end.
std::string badVerb(const FmtValue& v, char verb) {
  std::string out = "%!";
  out.push_back(verb);
  out.push_back('(');
  if (v.kind() == FmtValue::Kind::kNil) return out + "<nil>)";
  Spec plain;
  return out + v.type() + "=" + render(v, plain) + ")";
}

std::string render(const FmtValue& v, const Spec& spec) {
  using K = FmtValue::Kind;
  const char verb = spec.verb;
  // The type name is returned before the switch on the kind, so %T fits any value. Nil has an
  // empty type and needs its own text.
  if (verb == 'T') return v.kind() == K::kNil ? "<nil>" : v.type();
  if (verb == 'v' && spec.sharp) return goSyntax(v, false);
  switch (v.kind()) {
    case K::kNil:
      return verb == 'v' ? "<nil>" : badVerb(v, verb);
    case K::kText:
    case K::kError: {
      std::string_view text = v.text();
      // Precision counts code points, not bytes, so a valid sequence is not split: "%.2s" of
      // "héllo" keeps the three bytes of "hé". For %q the cut comes before quoting, so escapes do
      // not count.
      if (spec.precision >= 0 && (verb == 's' || verb == 'v' || verb == 'q')) {
        size_t cut = 0;
        for (int runes = 0; cut < text.size() && runes < spec.precision; ++runes) {
          cut += decodeRune(text, cut).second;
        }
        text = text.substr(0, cut);
      }
      switch (verb) {
        case 's':
        case 'v':
          return std::string(text);
        case 'q':
          return quote(text);
        case 'x':
          return hexOfText(text, false);
        case 'X':
          return hexOfText(text, true);
        default:
          return badVerb(v, verb);
      }
    }
    case K::kInt:
    case K::kUint: {
      bool negative = v.kind() == K::kInt && v.intValue() < 0;
      // Adding 1 before negating avoids overflow on INT64_MIN, whose magnitude does not fit
      // int64_t.
      uint64_t magnitude = v.kind() == K::kUint ? v.uintValue()
                           : negative           ? static_cast<uint64_t>(-(v.intValue() + 1)) + 1
                                                : static_cast<uint64_t>(v.intValue());
      // Negative numbers get their '-' from intInBase, so nothing is added here for them. '+' wins
      // over the blank when both flags are set.
      std::string sign = negative ? "" : spec.plus ? "+" : spec.space ? " " : "";
      switch (verb) {
        case 'd':
        case 'v':
          return sign + intInBase(magnitude, negative, 10, false);
        case 'x':
          return sign + intInBase(magnitude, negative, 16, false);
        case 'X':
          return sign + intInBase(magnitude, negative, 16, true);
        case 'o':
          return sign + intInBase(magnitude, negative, 8, false);
        case 'b':
          return sign + intInBase(magnitude, negative, 2, false);
        case 'c': {
          std::string out;
          int64_t r = v.kind() == K::kInt ? v.intValue() : static_cast<int64_t>(v.uintValue());
          appendUtf8(out, r < 0 || r > 0x10FFFF ? 0xFFFD : static_cast<int32_t>(r));
          return out;
        }
        case 'q':
          return quoteRune(v.kind() == K::kInt ? v.intValue()
                                               : static_cast<int64_t>(v.uintValue()));
        default:
          return badVerb(v, verb);
      }
    }
    case K::kFloat: {
      std::string out;
      switch (verb) {
        case 'v':
        case 'g':
          out = spec.precision >= 0 ? fmtFloatFixed(v.floatValue(), 'g', spec.precision)
                                    : fmtFloatGeneral(v.floatValue(), v.floatBits());
          break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
          out = fmtFloatFixed(v.floatValue(), verb == 'F' ? 'f' : verb,
                              spec.precision >= 0 ? spec.precision : 6);
          break;
        default:
          return badVerb(v, verb);
      }
      // The check on the first character keeps "+Inf" from getting a second plus.
      if (spec.plus && out[0] != '-' && out[0] != '+') out.insert(out.begin(), '+');
      return out;
    }
    case K::kBool:
      if (verb == 't' || verb == 'v') return v.boolValue() ? "true" : "false";
      return badVerb(v, verb);
    case K::kList: {
      // Elements inherit verb, flags and precision, so %q prints ["a" "b"]. The width belongs to
      // the list as a whole and is applied by pad to the finished text.
      Spec inner = spec;
      inner.width = -1;
      std::string out = "[";
      bool first = true;
      for (const FmtValue& item : v.items()) {
        if (!first) out.push_back(' ');
        first = false;
        out += render(item, inner);
      }
      return out + "]";
    }
    case K::kMap: {
      Spec inner = spec;
      inner.width = -1;
      auto entries = v.entries();
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::string out = "map[";
      bool first = true;
      for (const auto& [key, item] : entries) {
        if (!first) out.push_back(' ');
        first = false;
        // The key goes through the same verb as the value, so %q quotes both sides of the colon.
        out += render(FmtValue(key), inner) + ":" + render(item, inner);
      }
      return out + "]";
    }
  }
  return "";
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  // An invalid byte counts as one and advances by one, so the loop ends on malformed text too.
  for (size_t i = 0; i < s.size(); i += decodeRune(s, i).second)
    ++n;
  return n;
}

void pad(std::string& out, std::string piece, const Spec& spec) {
  size_t len = runeCount(piece);
  // Width is a minimum: text that already fills it is added whole and never cut.
  if (spec.width < 0 || len >= static_cast<size_t>(spec.width)) {
    out += piece;
    return;
  }
  size_t fill = static_cast<size_t>(spec.width) - len;
  // Left alignment is tested first, so '-' overrides '0' and no zeros are put after a number.
  if (spec.minus) {
    out += piece;
    out.append(fill, ' ');
  } else if (spec.zero && !piece.empty() && (piece[0] == '-' || piece[0] == '+')) {
    // Zeros go between sign and digits: -42 under "%05d" has length 3 and fill 2, which gives
    // "-0042" rather than "00-42".
    out.push_back(piece[0]);
    out.append(fill, '0');
    out.append(piece, 1);
  } else {
    out.append(fill, spec.zero ? '0' : ' ');
    out += piece;
  }
}

}  // namespace

FmtValue::FmtValue(const std::vector<std::string>& list) : kind_(Kind::kList), type_("[]string") {
  items_.reserve(list.size());
  for (const std::string& s : list)
    items_.emplace_back(s);
}

FmtValue::FmtValue(const std::map<std::string, std::string>& map)
    : kind_(Kind::kMap), type_("map[string]string") {
  // The std::map already holds unique keys in sorted order, so here the later sort changes
  // nothing; it matters for entries built with Map().
  entries_.reserve(map.size());
  for (const auto& [k, v] : map)
    entries_.emplace_back(k, FmtValue(v));
}

FmtValue FmtValue::List(std::vector<FmtValue> items, std::string type) {
  // Starts from a nil value and sets the kind along with the items, since kind_ decides which
  // members the formatter reads.
  FmtValue v;
  v.kind_ = Kind::kList;
  v.items_ = std::move(items);
  v.type_ = std::move(type);
  return v;
}

FmtValue FmtValue::Map(std::vector<std::pair<std::string, FmtValue>> entries, std::string type) {
  FmtValue v;
  v.kind_ = Kind::kMap;
  v.entries_ = std::move(entries);
  v.type_ = std::move(type);
  return v;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    auto [r, len] = decodeRune(text, i);
    if (r < 0) {
      out += "\\x";
      // The original byte is printed because r is just -1 here. decodeRune gives length 1 in this
      // case, so the bytes after it are decoded afresh.
      appendHex(out, static_cast<unsigned char>(text[i]), 2);
    } else {
      appendEscapedRune(out, r, '"');
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string formatFloatShortest(double value, int bits) {
  return fmtFloatGeneral(value, bits);
}

std::string formatArgs(std::string_view format, std::span<const FmtValue> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next_arg = 0;
  size_t i = 0;
  while (i < format.size()) {
    size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    // Flags may come in any order and repeat. A leading '0' is taken as a flag here, so "%08d" has
    // the zero flag and width 8.
    for (; i < format.size(); ++i) {
      char c = format[i];
      if (c == '+')
        spec.plus = true;
      else if (c == '#')
        spec.sharp = true;
      else if (c == '-')
        spec.minus = true;
      else if (c == ' ')
        spec.space = true;
      else if (c == '0')
        spec.zero = true;
      else
        break;
    }
    // Leaves target untouched when no digit follows, so an absent width stays -1. Capping at 1 <<
    // 20 at each step keeps the int from overflowing on a long run of digits.
    auto readNumber = [&](int& target) {
      if (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        target = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
          target = std::min(target * 10 + (format[i] - '0'), 1 << 20);
          ++i;
        }
      }
    };
    readNumber(spec.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point without digits means precision 0, so "%.f" prints no decimals.
      spec.precision = 0;
      readNumber(spec.precision);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    // A percent sign takes no argument, and this test comes before the argument count is checked,
    // so "%%" works with none left.
    if (spec.verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next_arg >= args.size()) {
      out += "%!";
      out.push_back(spec.verb);
      out += "(MISSING)";
      continue;
    }
    // next_arg advances only here, once per rendered verb, so arguments are used strictly in
    // order.
    pad(out, render(args[next_arg++], spec), spec);
  }
  // Leftover arguments are listed with their types: "%d" with 1 and "x" gives "1%!(EXTRA
  // string=x)".
  if (next_arg < args.size()) {
    out += "%!(EXTRA ";
    Spec plain;
    for (size_t k = next_arg; k < args.size(); ++k) {
      if (k > next_arg) out += ", ";
      const FmtValue& v = args[k];
      out += v.kind() == FmtValue::Kind::kNil ? "<nil>" : v.type() + "=" + render(v, plain);
    }
    out += ")";
  }
  return out;
}

}  // namespace base
