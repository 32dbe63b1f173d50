// A pull reader of JSON text: the caller asks for the kind of value it
// expects next and reads it straight into its own structures, with no
// document in between. It serves the decoding of the service's records
// (apiclient/record_codec.h) and the reading of a host's request lines
// (sdk/protocol_request.cpp).
//
// It is written by hand beside nlohmann/json because the library's readers
// were the largest cost of both: its lexer keeps the text of every token and
// the position of every character for its error messages, and its document
// allocates a node for every value. Decoding a check bundle of 50 metrics
// through a document took 133 to 144 us, read directly 25.5 to 26.4 us; the
// library parses a request line of 40 attributes (2.7 KB) into a document in
// about 253,000 instructions, where reading it with this reader straight into
// values takes about 111,000 in all.
//
// The reader takes strict JSON only, as nlohmann/json does: white space is
// space, tab, line feed and carriage return; numbers follow the JSON syntax;
// texts hold no control characters, only the JSON escapes and well-formed
// UTF-8; nesting goes no deeper than its limit. Every call answers false
// where it does not find what was asked for, and then the reader's position is
// of no further use: the caller gives the text to the full parser, whose
// message says what is wrong.
#ifndef BASE_JSON_READER_H_
#define BASE_JSON_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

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

// What the reader takes besides the plainest JSON. A caller that leaves all
// but its own plain form to the full parser turns them off, so that such
// text is refused and goes there too.
struct JsonReaderOptions {
  bool unicode_escapes = true;  // \uXXXX in texts, decoded
  bool wide_integers = true;    // integers beyond 64 bits, read as doubles
};

class JsonReader {
 public:
  JsonReader(std::string_view text, size_t max_depth, JsonReaderOptions options = {})
      : p_(text.data()), end_(p_ + text.size()), max_depth_(max_depth), options_(options) {}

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

 private:
  void skipWhitespace();
  bool literal(std::string_view word);
  // The opening bracket of a container, or the "," or closing one after an
  // item; they keep the depth.
  bool begin(char open, char close, bool& empty);
  bool next(char close, bool& more);
  bool escape(std::string& out);
  bool unicodeEscape(std::string& out);

  const char* p_;
  const char* end_;
  size_t depth_ = 0;
  size_t max_depth_;
  JsonReaderOptions options_;
};

}  // namespace base

#endif  // BASE_JSON_READER_H_
