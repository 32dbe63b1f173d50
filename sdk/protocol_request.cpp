#include "sdk/protocol_request.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace sdk {
namespace {

// Levels of the open containers: the request, its params, a member of params.
constexpr int kRequestLevel = 1;
constexpr int kParamsLevel = 2;
constexpr int kMemberLevel = 3;

// Builds a RequestLine from the parser's events; any event outside the
// plain form stops the parse, which leaves the line to the document path.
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
  bool binary(binary_t&) { return false; }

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

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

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

}  // namespace

std::optional<RequestLine> readRequestLine(std::string_view line) {
  RequestLine request;
  LineReader reader(request);
  if (!Json::sax_parse(line.begin(), line.end(), &reader, Json::input_format_t::json, true) ||
      !reader.complete()) {
    return std::nullopt;
  }
  return request;
}

}  // namespace sdk
