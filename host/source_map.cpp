#include "host/source_map.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/format.h"

namespace host {
namespace {

// One step of a key path, escaped as in a JSON pointer, so that a key holding
// "/" cannot be taken for two steps.
std::string pointerStep(std::string_view step) {
  std::string out = "/";
  for (char c : step) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the file through the parser's event interface, noting the 1-based
// offset of each key and each array element under its pointer.
class Indexer {
 public:
  Indexer(std::string_view text, const char* const& read,
          std::unordered_map<std::string, size_t>& out)
      : text_(text), read_(read), out_(out) {}

  bool null() { return scalar(read() - 3); }
  bool boolean(bool value) { return scalar(read() - (value ? 3 : 4)); }
  bool number_integer(Json::number_integer_t) { return number(); }
  bool number_unsigned(Json::number_unsigned_t) { return number(); }
  bool number_float(Json::number_float_t, const std::string&) { return number(); }
  bool string(std::string&) { return scalar(stringStart(text_, read())); }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(size_t) { return open(false); }
  bool start_array(size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    Open& top = open_.back();
    top.member = top.pointer + pointerStep(name);
    out_.emplace(top.member, stringStart(text_, read()));
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Open {
    std::string pointer;
    bool array = false;
    int64_t next = 0;    // the index of the next element of an array
    std::string member;  // the pointer of the member whose key was read last
  };

  size_t read() const { return static_cast<size_t>(read_ - text_.data()); }

  // The pointer of the value that begins at `start`, noted when it is an
  // element (a member's position is that of its key).
  std::string begin(size_t start) {
    if (open_.empty()) return "";
    Open& top = open_.back();
    if (!top.array) return top.member;
    std::string pointer = top.pointer + "/" + std::to_string(top.next++);
    out_.emplace(pointer, start);
    return pointer;
  }
  bool scalar(size_t start) {
    begin(start);
    return true;
  }
  // A number is known once the character after it has been read.
  bool number() {
    constexpr std::string_view kNumberChars = "+-.eE0123456789";
    size_t end = read();
    if (end > 0 && kNumberChars.find(text_[end - 1]) == std::string_view::npos) --end;
    size_t start = end;
    while (start > 0 && kNumberChars.find(text_[start - 1]) != std::string_view::npos)
      --start;
    return scalar(start + 1);
  }
  bool open(bool array) {
    std::string pointer = begin(read());
    open_.push_back(Open{std::move(pointer), array, 0, {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::string_view text_;
  const char* const& read_;
  std::unordered_map<std::string, size_t>& out_;
  std::vector<Open> open_;
};

}  // namespace

struct SourceMap::Index {
  std::string file;
  std::string text;
  std::once_flag built;
  std::unordered_map<std::string, size_t> offsets;  // pointer -> 1-based offset

  void build() {
    const char* read = text.data();
    Indexer indexer(text, read, offsets);
    try {
      Json::sax_parse(TrackedChars(text.data(), &read),
                      TrackedChars(text.data() + text.size(), &read), &indexer);
    } catch (const Json::exception&) {
      // A file that fails to parse was refused before; what was read stays.
    }
  }
};

std::string positionText(std::string_view text, size_t byte, const std::string& file) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return base::format("%s:%d:%d", file, line, column);
}

size_t stringStart(std::string_view text, size_t after) {
  size_t at = after >= 1 ? after - 1 : 0;  // the closing quote
  while (at > 0) {
    --at;
    if (text[at] != '"') continue;
    size_t slashes = 0;
    while (at > slashes && text[at - 1 - slashes] == '\\')
      ++slashes;
    if (slashes % 2 == 0) break;
  }
  return at + 1;
}

SourceMap::SourceMap(std::string file, std::string text) : index_(std::make_shared<Index>()) {
  index_->file = std::move(file);
  index_->text = std::move(text);
}

std::string SourceMap::locate(const Json& path) const {
  if (!index_) return "";
  std::call_once(index_->built, [this] { index_->build(); });
  std::string at;
  size_t offset = 1;  // the file itself
  if (path.is_array()) {
    for (const auto& step : path) {
      std::string next = at;
      if (step.is_string()) {
        next += pointerStep(step.get_ref<const std::string&>());
      } else if (step.is_number_integer()) {
        next += "/" + std::to_string(step.get<int64_t>());
      } else {
        break;
      }
      auto found = index_->offsets.find(next);
      if (found != index_->offsets.end()) {
        at = std::move(next);
        offset = found->second;
        continue;
      }
      // A nested block given as one object stands for its element 0.
      if (step.is_number_integer() && step.get<int64_t>() == 0) continue;
      break;
    }
  }
  return positionText(index_->text, offset, index_->file);
}

}  // namespace host
