#include "sdk/protocol_text.h"

#include <charconv>

#include "sdk/walk.h"

namespace sdk {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Texts of printable ASCII and control characters, escaped as the library
// escapes them; false, with nothing written, for a text holding any other
// byte, whose UTF-8 checks and replacement are left to the library.
bool appendAsciiText(std::string& out, std::string_view text) {
  // Most texts need no escape: those are found in one pass and copied whole.
  size_t plain = 0;
  while (plain < text.size()) {
    const auto c = static_cast<unsigned char>(text[plain]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++plain;
  }
  if (plain == text.size()) {
    out += '"';
    out += text;
    out += '"';
    return true;
  }
  for (size_t i = plain; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  out += '"';
  size_t start = 0;
  for (size_t i = plain; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
  }
  out.append(text, start, text.size() - start);
  out += '"';
  return true;
}

void appendMemberName(std::string& out, bool& first, std::string_view name) {
  if (!first) out += ',';
  first = false;
  appendStringText(out, name);
  out += ':';
}

void appendListText(std::string& out, const Value::List& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    appendValueText(out, items[i]);
  }
  out += ']';
}

}  // namespace

std::string dumpText(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendJsonText(std::string& out, const Json& j) {
  out += dumpText(j);
}

void appendStringText(std::string& out, std::string_view text) {
  if (!appendAsciiText(out, text)) appendJsonText(out, Json(text));
}

void appendPathText(std::string& out, const AttributePath& path) {
  out += '[';
  for (size_t s = 0; s < path.size(); ++s) {
    if (s > 0) out += ',';
    if (const auto* name = std::get_if<std::string>(&path[s])) {
      appendStringText(out, *name);
    } else {
      out += std::to_string(std::get<int64_t>(path[s]));
    }
  }
  out += ']';
}

void appendDiagnosticsText(std::string& out, const Diagnostics& diagnostics) {
  // Reserved once, with room for what wraps the answer, so that a long list
  // is never copied as the text grows.
  size_t size = 256;
  for (const Diagnostic& d : diagnostics)
    size += d.summary.size() + 48 + 16 * d.attribute.size();
  out.reserve(out.size() + size);
  out += '[';
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    const Diagnostic& d = diagnostics[i];
    out += i == 0 ? "{" : ",{";
    if (!d.attribute.empty()) {
      out += "\"attribute\":";
      appendPathText(out, d.attribute);
      out += ',';
    }
    out += d.severity == Diagnostic::Severity::kError ? "\"severity\":\"error\",\"summary\":"
                                                      : "\"severity\":\"warning\",\"summary\":";
    appendStringText(out, d.summary);
    out += '}';
  }
  out += ']';
}

void appendValueText(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      out += "null";
      return;
    case Value::Kind::kUnknown:
      out += R"({"$unknown":true})";
      return;
    case Value::Kind::kBool:
      out += value.asBool() ? "true" : "false";
      return;
    case Value::Kind::kInt: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, value.asInt());
      out.append(buf, res.ptr);
      return;
    }
    case Value::Kind::kFloat:
      // The library's shortest form, and null for what JSON cannot hold.
      appendJsonText(out, Json(value.asFloat()));
      return;
    case Value::Kind::kString:
      appendStringText(out, value.asString());
      return;
    case Value::Kind::kList:
      appendListText(out, value.asList());
      return;
    case Value::Kind::kSet:
      appendListText(out, value.items());
      return;
    case Value::Kind::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.asMap()) {
        appendMemberName(out, first, key);
        appendValueText(out, item);
      }
      out += '}';
      return;
    }
  }
}

void appendStateText(std::string& out, const Schema& schema, const std::optional<State>& state) {
  if (!state) {
    out += "null";
    return;
  }
  // Every declared attribute and "id", in ascending key order. A declared
  // "id" keeps its value unless that is null or empty.
  out += '{';
  bool first = true;
  bool id_written = false;
  auto writeId = [&] {
    appendMemberName(out, first, "id");
    appendStringText(out, state->id);
    id_written = true;
  };
  forEachDeclared(schema, state->attributes,
                  [&](const std::string& name, const Attribute& attr, const Value* given) {
                    if (!id_written && name > "id") writeId();
                    // The zero value is made only for an attribute the state
                    // lacks; the others are written where they lie.
                    std::optional<Value> zero;
                    if (!given) zero = zeroValue(attr);
                    const Value& value = given ? *given : *zero;
                    if (name == "id") {
                      if (value.isNull() || (value.isString() && value.asString().empty())) {
                        writeId();
                        return;
                      }
                      id_written = true;
                    }
                    appendMemberName(out, first, name);
                    appendValueText(out, value);
                  });
  if (!id_written) writeId();
  out += '}';
}

}  // namespace sdk
