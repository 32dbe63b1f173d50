// A pull reader of JSON text for the records' direct decoding
// (record_codec.h): the decoder asks for the kind of value each member holds
// and reads it straight into the member, with no document in between.
//
// The reader takes strict JSON only, as nlohmann/json does: white space is
// space, tab, line feed and carriage return; numbers follow the JSON syntax;
// texts hold no control characters, only the JSON escapes and well-formed
// UTF-8; nesting goes no deeper than its limit. Every call answers false
// where it does not find what was asked for, and then the reader's position is
// of no further use: the caller gives the text to the full parser, whose
// message says what is wrong.
#ifndef APICLIENT_JSON_READER_H_
#define APICLIENT_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace apiclient {

// A number's text, classified as nlohmann/json classifies it: an integer
// (no fraction, no exponent) that fits 64 bits is held as one, negative ones
// as signed and the others as unsigned; any other number as a double.
struct JsonNumber {
  enum class Kind { kUnsigned, kSigned, kFloat };
  Kind kind = Kind::kFloat;
  uint64_t unsigned_value = 0;
  int64_t signed_value = 0;
  double float_value = 0;

  double asDouble() const;
};

class JsonReader {
 public:
  JsonReader(std::string_view text, size_t max_depth)
      : p_(text.data()), end_(p_ + text.size()), max_depth_(max_depth) {}

  // The first character of the next value after white space ('{', '[', '"',
  // 't', 'f', 'n', '-' or a digit); '\0' at the end of the text.
  char peek();
  // Only white space is left.
  bool atEnd();

  bool null();  // reads the literal null
  bool boolean(bool& out);
  bool number(JsonNumber& out);
  // A text; its content stays in the input where it holds no escape, else it
  // is decoded into scratch.
  bool string(std::string_view& out, std::string& scratch);
  bool string(std::string& out);

  // Objects: beginObject, then for each member key (which also reads the ":")
  // and its value, then more, which reads "," (true) or "}" (false).
  // beginObject sets empty when "}" follows at once.
  bool beginObject(bool& empty);
  bool key(std::string_view& out, std::string& scratch);
  bool moreMembers(bool& more);
  // Arrays alike: beginArray, each element, moreElements.
  bool beginArray(bool& empty);
  bool moreElements(bool& more);

  // Any value, checked and passed over.
  bool skip();
  // Any value as a document, every number as a double (as any-values hold
  // them); a key given twice keeps its last value, as the parser does.
  bool any(nlohmann::json& out);

 private:
  void skipWhitespace();
  bool literal(std::string_view word);
  bool enter();
  bool unicodeEscape(std::string& out);

  const char* p_;
  const char* end_;
  size_t depth_ = 0;
  size_t max_depth_;
};

}  // namespace apiclient

#endif  // APICLIENT_JSON_READER_H_
