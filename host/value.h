// Helpers for the JSON values the host exchanges with the plug-in. A value
// not known before apply is the object {"$unknown": true}.
//
// States and configurations are held as compact JSON text, keys in order,
// as the library writes them: a tenth of the size of the parsed form, and
// sent to the plug-in as they are. They are parsed where they are looked at.
#ifndef HOST_VALUE_H_
#define HOST_VALUE_H_

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

using Json = nlohmann::json;

Json unknownValue();
bool isUnknown(const Json& value);
// True when the value or anything inside it is unknown.
bool containsUnknown(const Json& value);

// The identifier of a state: its "id" when that is a text, else "".
std::string idOf(const Json& state);

// The compact text of a value; invalid UTF-8 is replaced, never thrown.
std::string compact(const Json& value);
// The length of the JSON object that starts at text[start] ('{') when it is
// written exactly as compact() would write it (no white space, keys in
// ascending order, the library's escapes, integers only); nullopt when it is
// not, or when the object does not end. Such a text needs no parse: it is
// its own compact form.
std::optional<size_t> compactObjectLength(std::string_view text, size_t start);
// Where a member of an object text stands: its key (without its quotes) and
// its value, as offsets from the object's first character.
struct MemberSpan {
  size_t key = 0, key_size = 0, value = 0, value_size = 0;
};
// The same, giving the object's own members as they are checked.
std::optional<size_t> compactObjectLength(std::string_view text, size_t start,
                                          std::vector<MemberSpan>& members);
// The members of an object text as compact() writes it, each key (without
// its quotes) with the text of its value, in the order written; nullopt when
// a key has an escape (the text is then to be parsed).
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> compactMembers(
    std::string_view object);
// The text of a JSON text value as compact() writes it; nullopt when it is
// no text.
std::optional<std::string> compactString(std::string_view value);
// idOf() of a state held as compact text.
std::string idOfText(std::string_view state);
// The end of the value that starts at text[at], in a text of that form.
size_t compactValueEnd(std::string_view text, size_t at);
// The value of a compact text; null when the text is not JSON.
Json parseText(std::string_view text);
// The value of a JSON text in its plain form, the same value the library's
// parse makes: strict JSON without \u escapes, integers within 64 bits, no
// key given twice in one object, nesting no deeper than 128. nullopt for any
// other text, which is then for the library to parse (and to explain when it
// is not sound).
std::optional<Json> parsePlainText(std::string_view text);

// "http[0].url" from the attribute path ["http", 0, "url"], and back.
std::string attributePathText(const Json& path);
Json attributePathSteps(std::string_view text);
// paths holds path itself or a path below it ("http[0].url" or "tags[1]"
// below "http" or "tags").
bool coversPartOf(const std::set<std::string>& paths, const std::string& path);

// Appends text as a JSON text value, spelt as compact() spells it.
void appendJsonText(std::string& out, std::string_view text);
// The same for a list of texts.
template <typename Texts>
void appendJsonTexts(std::string& out, const Texts& texts) {
  out += '[';
  bool first = true;
  for (const auto& text : texts) {
    if (!first) out += ',';
    first = false;
    appendJsonText(out, text);
  }
  out += ']';
}

// An object from members whose values are JSON texts already:
// objectText({{"type", compact("x")}, {"state", stateText}}).
std::string objectText(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// The characters of a text, telling the position after the last one read, so
// that the parser's callback can find where the value it starts begins.
class TrackedChars {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedChars(const char* at, const char** read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  TrackedChars& operator++() {
    *read_ = ++at_;
    return *this;
  }
  TrackedChars operator++(int) {
    TrackedChars before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedChars& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** read_;
};

}  // namespace host

#endif  // HOST_VALUE_H_
