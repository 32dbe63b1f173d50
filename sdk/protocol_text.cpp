#include "sdk/protocol_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "sdk/walk.h"

namespace sdk {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes a text may hold as they are: printable ASCII other than the quote
// and the backslash. A table look-up per byte is what the scan of every text
// costs.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c)
    plain[c] = c != '"' && c != '\\';
  return plain;
}();

size_t plainPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])])
    ++i;
  return i;
}

// Writes a text at the end of a string through a pointer into room made
// ahead, a doubling of the string's capacity whenever it runs short: the many
// short pieces of a state cost a copy each, without an append's checks and
// calls for each. At the end the string is cut to what was written.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out), next_(out.data() + out.size()), end_(next_) {}
  ~Writer() { out_.resize(static_cast<size_t>(next_ - out_.data())); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void put(char c) { *room(1) = c; }
  void put(std::string_view text) { std::memcpy(room(text.size()), text.data(), text.size()); }

  void string(std::string_view text);
  void value(const Value& value);
  // "name":value.
  void member(std::string_view name, const Value& value);
  void list(const Value::List& items);

 private:
  // n bytes to write at, the room taken.
  [[gnu::always_inline]] char* room(size_t n) {
    if (static_cast<size_t>(end_ - next_) < n) grow(n);
    return std::exchange(next_, next_ + n);
  }

  // The string's length is set to its capacity, or to twice that when it is
  // too small, without the bytes being cleared: each is written before the
  // string is used.
  [[gnu::noinline]] void grow(size_t n) {
    const size_t used = static_cast<size_t>(next_ - out_.data());
    size_t want = out_.capacity();
    if (want < used + n) want = std::max(2 * want, used + n + 64);
    // libstdc++ 12 passes the grown capacity as the size; either is room.
    out_.resize_and_overwrite(want, [](char*, size_t size) { return size; });
    next_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* next_;  // where the next byte goes
  char* end_;   // the end of the room made
};

// Texts of printable ASCII and control characters are escaped here as the
// library escapes them; a text holding any other byte has its UTF-8 checked
// and replaced by the library.
void Writer::string(std::string_view text) {
  // Most texts need no escape: those are copied in the same pass that checks
  // their bytes; at the first byte that is not plain the copy is given back.
  char* const at = room(text.size() + 2);
  char* p = at;
  *p++ = '"';
  size_t start = 0;
  for (; start < text.size(); ++start) {
    const char c = text[start];
    if (!kPlain[static_cast<unsigned char>(c)]) break;
    *p++ = c;
  }
  if (start == text.size()) {
    *p = '"';
    return;
  }
  next_ = at;
  for (size_t i = start; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      put(dumpText(Json(text)));
      return;
    }
  }
  put('"');
  put(text.substr(0, start));
  while (start < text.size()) {
    const auto c = static_cast<unsigned char>(text[start++]);
    switch (c) {
      case '"':
        put("\\\"");
        break;
      case '\\':
        put("\\\\");
        break;
      case '\b':
        put("\\b");
        break;
      case '\f':
        put("\\f");
        break;
      case '\n':
        put("\\n");
        break;
      case '\r':
        put("\\r");
        break;
      case '\t':
        put("\\t");
        break;
      default: {
        char* escape = room(6);
        std::memcpy(escape, "\\u00", 4);
        escape[4] = kHex[c >> 4];
        escape[5] = kHex[c & 0xF];
      }
    }
    // The run of plain bytes up to the next escape, copied at once.
    const size_t run = plainPrefix(text.substr(start));
    put(text.substr(start, run));
    start += run;
  }
  put('"');
}

void Writer::member(std::string_view name, const Value& value) {
  string(name);
  put(':');
  this->value(value);
}

void Writer::list(const Value::List& items) {
  put('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) put(',');
    value(items[i]);
  }
  put(']');
}

void Writer::value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      put("null");
      return;
    case Value::Kind::kUnknown:
      put(R"({"$unknown":true})");
      return;
    case Value::Kind::kBool:
      put(value.asBool() ? std::string_view("true") : std::string_view("false"));
      return;
    case Value::Kind::kInt: {
      char* p = room(20);
      // 20 bytes hold every int64_t; the room not used is given back.
      next_ = std::to_chars(p, p + 20, value.asInt()).ptr;
      return;
    }
    case Value::Kind::kFloat:
      // The library's shortest form, and null for what JSON cannot hold.
      put(dumpText(Json(value.asFloat())));
      return;
    case Value::Kind::kString:
      string(value.asString());
      return;
    case Value::Kind::kList:
      list(value.asList());
      return;
    case Value::Kind::kSet:
      list(value.items());
      return;
    case Value::Kind::kMap: {
      put('{');
      bool first = true;
      for (const auto& [key, item] : value.asMap()) {
        if (!std::exchange(first, false)) put(',');
        member(key, item);
      }
      put('}');
      return;
    }
  }
}

}  // namespace

std::string dumpText(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendJsonText(std::string& out, const Json& j) {
  out += dumpText(j);
}

void appendStringText(std::string& out, std::string_view text) {
  Writer w(out);
  w.string(text);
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
  Writer w(out);
  w.value(value);
}

void appendStateText(std::string& out, const Schema& schema, const std::optional<State>& state) {
  if (!state) {
    out += "null";
    return;
  }
  // Every declared attribute and "id", in ascending key order. A declared
  // "id" keeps its value unless that is null or empty.
  Writer w(out);
  w.put('{');
  bool first = true;
  bool id_written = false;
  auto writeId = [&] {
    if (!std::exchange(first, false)) w.put(',');
    w.string("id");
    w.put(':');
    w.string(state->id);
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
                    if (!std::exchange(first, false)) w.put(',');
                    w.member(name, value);
                  });
  if (!id_written) writeId();
  w.put('}');
}

}  // namespace sdk
