#include "sdk/protocol_request.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace sdk {
namespace {

// Levels of the open containers: the request, its params; below them, the
// members of params and what they hold.
constexpr int kRequestLevel = 1;
constexpr int kParamsLevel = 2;

// Builds a RequestLine from the tokens of a line, handed to it as the JSON
// library's parser hands its events (Json::sax_parse); a token outside the
// plain form stops the reading, which leaves the line to the document path.
class LineReader : public JsonEventTypes {
 public:
  explicit LineReader(RequestLine& out) : out_(out) {}

  bool null() {
    if (depth_ == kParamsLevel) return out_.nulls.insert(std::move(param_)).second;
    return depth_ > kParamsLevel && put(Value());
  }
  bool boolean(bool b) { return depth_ > kParamsLevel && put(Value(b)); }
  bool number_integer(number_integer_t v) {
    if (depth_ == kRequestLevel) return takeId(v);
    return depth_ > kParamsLevel && put(Value(v));
  }
  bool number_unsigned(number_unsigned_t v) {
    if (depth_ == kRequestLevel) return takeId(v);
    // As the document path decodes it: beyond int64, a double.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return depth_ > kParamsLevel && put(Value(static_cast<double>(v)));
    }
    return depth_ > kParamsLevel && put(Value(static_cast<int64_t>(v)));
  }
  bool number_float(number_float_t v, const string_t&) {
    if (depth_ == kRequestLevel) return takeId(v);
    return depth_ > kParamsLevel && put(Value(v));
  }
  bool string(string_t& s) {
    if (depth_ == kRequestLevel) {
      if (member_ == kId) return takeId(std::move(s));
      if (member_ == kJsonrpc) return s == "2.0";
      if (member_ == kMethod) {
        out_.method = std::move(s);
        return true;
      }
      return false;
    }
    if (depth_ == kParamsLevel) {
      if (param_ != "type") return false;
      out_.type = std::move(s);
      return true;
    }
    return depth_ > kParamsLevel && put(Value(std::move(s)));
  }

  bool start_object(size_t) {
    if (depth_ == kRequestLevel && member_ != kParams) return false;
    if (depth_ >= kParamsLevel) {
      if (depth_ + 1 > kMaxPlainDepth) return false;
      frames_.emplace_back();
      frames_.back().object = true;
    }
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    if (depth_ < kParamsLevel) return true;
    Value::Map map = std::move(frames_.back().map);
    frames_.pop_back();
    if (depth_ == kParamsLevel)
      return out_.objects.emplace(std::move(param_), std::move(map)).second;
    return put(isUnknownMarker(map) ? Value::unknown() : Value(std::move(map)));
  }
  bool start_array(size_t) {
    if (depth_ <= kParamsLevel || depth_ + 1 > kMaxPlainDepth) return false;
    frames_.emplace_back();
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    Value::List list = std::move(frames_.back().list);
    frames_.pop_back();
    return put(Value(std::move(list)));
  }

  bool key(string_t& k) {
    if (depth_ == kRequestLevel) return requestKey(k);
    if (depth_ == kParamsLevel) {
      // Each name once: the document would keep only the last of them.
      if ((k == "type" && out_.type) || out_.objects.contains(k) || out_.nulls.contains(k))
        return false;
      param_ = std::move(k);
      return true;
    }
    frames_.back().key = std::move(k);
    return true;
  }

  // Whether the request held what the plain form needs.
  bool complete() const { return seen_[kId] && seen_[kJsonrpc] && seen_[kMethod]; }

 private:
  enum Member { kId, kJsonrpc, kMethod, kParams, kOther };

  struct Frame {
    bool object = false;
    std::string key;  // the member being read, in an object
    Value::Map map;
    Value::List list;
  };

  static bool isUnknownMarker(const Value::Map& map) {
    if (map.size() != 1) return false;
    auto it = map.find("$unknown");
    return it != map.end() && it->second.isBool() && it->second.asBool();
  }

  bool requestKey(const string_t& k) {
    member_ = k == "id"        ? kId
              : k == "jsonrpc" ? kJsonrpc
              : k == "method"  ? kMethod
              : k == "params"  ? kParams
                               : kOther;
    if (member_ == kOther || seen_[member_]) return false;
    seen_[member_] = true;
    return true;
  }

  bool takeId(Json id) {
    if (member_ != kId) return false;
    out_.id = std::move(id);
    return true;
  }

  bool put(Value v) {
    Frame& top = frames_.back();
    if (top.object) {
      // Names mostly come in order, so the end is the hint; a repeated name:
      // the later value wins, as in the document.
      top.map.insert_or_assign(top.map.end(), std::move(top.key), std::move(v));
    } else {
      top.list.push_back(std::move(v));
    }
    return true;
  }

  RequestLine& out_;
  int depth_ = 0;
  Member member_ = kOther;
  bool seen_[kOther] = {};
  std::string param_;          // the member of params being read
  std::vector<Frame> frames_;  // the containers open below params
};

// Reads the text of a line and hands its tokens to a LineReader, in the
// order of the JSON library's events. It reads JSON as the library does, but
// without the per-character bookkeeping that made the library's lexer the
// largest cost of reading a request: texts are copied in runs between escapes and
// numbers converted from their text in place. What it does not take (a \u
// escape, a number out of the range of its kind, any malformed text) stops
// it, and the line goes to the library's parser, which reports the error.
class LineScanner {
 public:
  LineScanner(std::string_view text, LineReader& reader)
      : p_(text.data()), end_(text.data() + text.size()), reader_(reader) {}

  bool run() {
    skipSpace();
    if (!value()) return false;
    skipSpace();
    return p_ == end_;
  }

 private:
  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }

  bool at(char c) const { return p_ < end_ && *p_ == c; }
  bool atDigit() const { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; }
  void skipDigits() {
    while (atDigit())
      ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  // One UTF-8 sequence of a code point, as the library accepts it: no
  // overlong forms, no surrogates, nothing beyond U+10FFFF.
  bool utf8Sequence() {
    struct Lead {
      unsigned char first, last;  // lead bytes
      int length;
      unsigned char second_low, second_high;  // the byte after the lead
    };
    static constexpr Lead kLeads[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(p_);
    const auto left = end_ - p_;
    for (const Lead& lead : kLeads) {
      if (bytes[0] < lead.first || bytes[0] > lead.last) continue;
      if (left < lead.length || bytes[1] < lead.second_low || bytes[1] > lead.second_high)
        return false;
      for (int i = 2; i < lead.length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) return false;
      }
      p_ += lead.length;
      return true;
    }
    return false;
  }

  // A text, from its opening quote.
  bool text(std::string& out) {
    ++p_;
    while (true) {
      const char* run = p_;
      while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++p_;
        } else if (!utf8Sequence()) {
          return false;
        }
      }
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      out.append(run, p_);
      if (*p_++ == '"') return true;
      if (p_ == end_) return false;
      switch (*p_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        default:
          return false;  // \u and anything else: the library's
      }
    }
  }

  // A number: an integer without fraction or exponent as the library keeps
  // it (signed when negative), otherwise a double.
  bool number() {
    const char* start = p_;
    const bool negative = at('-');
    if (negative) ++p_;
    if (at('0')) {
      ++p_;
      if (atDigit()) return false;
    } else if (atDigit()) {
      skipDigits();
    } else {
      return false;
    }
    bool integral = true;
    if (at('.')) {
      integral = false;
      ++p_;
      if (!atDigit()) return false;
      skipDigits();
    }
    if (at('e') || at('E')) {
      integral = false;
      ++p_;
      if (at('+') || at('-')) ++p_;
      if (!atDigit()) return false;
      skipDigits();
    }
    if (integral && negative) {
      int64_t v;
      return converted(start, v) && reader_.number_integer(v);
    }
    if (integral) {
      uint64_t v;
      return converted(start, v) && reader_.number_unsigned(v);
    }
    double v;
    return converted(start, v) && std::isfinite(v) && reader_.number_float(v, {});
  }

  template <typename Number>
  bool converted(const char* start, Number& v) const {
    auto [end, error] = std::from_chars(start, p_, v);
    return error == std::errc() && end == p_;
  }

  // The members of an object or the elements of an array, after its opening
  // bracket; item reads one of them.
  template <typename Item>
  bool items(char close, Item item) {
    ++p_;
    skipSpace();
    if (at(close)) {
      ++p_;
      return true;
    }
    while (true) {
      skipSpace();
      if (!item()) return false;
      skipSpace();
      if (at(close)) {
        ++p_;
        return true;
      }
      if (!at(',')) return false;
      ++p_;
    }
  }

  bool member() {
    std::string name;
    if (!at('"') || !text(name) || !reader_.key(name)) return false;
    skipSpace();
    if (!at(':')) return false;
    ++p_;
    skipSpace();
    return value();
  }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return reader_.start_object(0) && items('}', [this] { return member(); }) &&
               reader_.end_object();
      case '[':
        return reader_.start_array(0) && items(']', [this] { return value(); }) &&
               reader_.end_array();
      case '"': {
        std::string v;
        return text(v) && reader_.string(v);
      }
      case 't':
        return literal("true") && reader_.boolean(true);
      case 'f':
        return literal("false") && reader_.boolean(false);
      case 'n':
        return literal("null") && reader_.null();
      default:
        return number();
    }
  }

  const char* p_;
  const char* end_;
  LineReader& reader_;
};

}  // namespace

std::optional<RequestLine> readRequestLine(std::string_view line) {
  RequestLine request;
  LineReader reader(request);
  if (!LineScanner(line, reader).run() || !reader.complete()) {
    return std::nullopt;
  }
  return request;
}

}  // namespace sdk
