#include "apiclient/json_writer.h"

#include <cmath>
#include <cstdint>

namespace apiclient {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence that starts text[i], or 0 when the byte
// there does not start one (stray continuation byte, overlong form, surrogate,
// code point beyond U+10FFFF, or a sequence cut short).
size_t utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    unsigned b = byte(k);
    return b >= lo && b <= hi;
  };
  unsigned b0 = byte(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

const char* unsupportedName(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+Inf" : "-Inf";
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      out.append(text, start, i - start);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      start = ++i;
      continue;
    }
    size_t len = utf8SequenceLength(text, i);
    if (len == 0) {
      out.append(text, start, i - start);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8, E2 80 A9) end lines in script sources.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      out.append(text, start, i - start);
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 3;
      start = i;
      continue;
    }
    i += len;
  }
  out.append(text, start, text.size() - start);
  out += '"';
}

namespace {

// The shortest digits that read back as the value, laid out in plain decimal
// form: "1.2345679e+08" becomes "123456790", "1.5e-05" becomes "0.000015".
// The fixed format of to_chars would write every exact digit of a large value
// instead (123456792 for the float 123456789).
std::string plainDecimal(std::string_view scientific) {
  std::string out;
  if (scientific.starts_with('-')) {
    out += '-';
    scientific.remove_prefix(1);
  }
  size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = scientific.substr(e + 1);
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int count = static_cast<int>(digits.size());
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent + 1 >= count) {
    out += digits;
    out.append(static_cast<size_t>(exponent + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<size_t>(exponent + 1));
  }
  return out;
}

}  // namespace

std::string jsonFloat(double value, int bits) {
  // The exponent threshold is tested at the field's own precision, so that a
  // float that prints as 1e-06 is not pushed into the exponent form by the
  // double it widened to.
  double magnitude = std::fabs(value);
  bool exponent;
  if (bits == 32) {
    float m = static_cast<float>(magnitude);
    exponent = m != 0 && (m < 1e-6f || m >= 1e21f);
  } else {
    exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  }
  char buf[64];
  std::to_chars_result res =
      bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value),
                                 std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view shortest(buf, res.ptr);
  return exponent ? std::string(shortest) : plainDecimal(shortest);
}

void JsonWriter::separate() {
  if (!out_.empty()) {
    char last = out_.back();
    if (last != '{' && last != '[' && last != ':') out_ += ',';
  }
}

void JsonWriter::beginObject() {
  separate();
  out_ += '{';
}

void JsonWriter::endObject() {
  out_ += '}';
}

void JsonWriter::beginArray() {
  separate();
  out_ += '[';
}

void JsonWriter::endArray() {
  out_ += ']';
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendJsonString(out_, name);
  out_ += ':';
}

void JsonWriter::string(std::string_view text) {
  separate();
  appendJsonString(out_, text);
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

void JsonWriter::appendFloating(double value, int bits) {
  if (!std::isfinite(value)) {
    if (error_.empty()) error_ = std::string("json: unsupported value: ") + unsupportedName(value);
    out_ += '0';  // keeps the text well formed; status() reports the failure
    return;
  }
  out_ += jsonFloat(value, bits);
}

void JsonWriter::floating(double value, int bits) {
  separate();
  appendFloating(value, bits);
}

void JsonWriter::quotedFloating(double value, int bits) {
  separate();
  out_ += '"';
  appendFloating(value, bits);
  out_ += '"';
}

void JsonWriter::value(const nlohmann::json& v) {
  using Type = nlohmann::json::value_t;
  switch (v.type()) {
    case Type::null:
    case Type::discarded:
      null();
      break;
    case Type::boolean:
      boolean(v.get<bool>());
      break;
    case Type::number_integer:
      integer(v.get<int64_t>());
      break;
    case Type::number_unsigned:
      integer(v.get<uint64_t>());
      break;
    case Type::number_float:
      floating(v.get<double>(), 64);
      break;
    case Type::string:
      string(v.get_ref<const std::string&>());
      break;
    case Type::binary:
      // Not produced by the parser; written as the array of its bytes.
      beginArray();
      for (uint8_t b : v.get_binary())
        integer(b);
      endArray();
      break;
    case Type::array:
      beginArray();
      for (const auto& element : v)
        value(element);
      endArray();
      break;
    case Type::object:
      beginObject();
      for (const auto& [name, member] : v.items()) {
        key(name);
        value(member);
      }
      endObject();
      break;
  }
}

base::Status JsonWriter::status() const {
  if (!error_.empty()) return base::fail(error_);
  return {};
}

}  // namespace apiclient
