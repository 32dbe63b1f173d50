// A small JSON writer that produces the exact bytes the service's records
// travel in. nlohmann/json parses our input, but its output differs from what
// the service and its other clients write, so the bytes are ours:
//
//  - members come in the order the caller writes them (records follow their
//    tables, not key order);
//  - texts use the usual escapes (\" \\ \n \r \t, other control characters as
//    \u00XX in lower-case hex), and also write "<", ">", "&", U+2028 and
//    U+2029 as \u003c, \u003e, \u0026, \u2028 and \u2029, so that a record is
//    safe to embed in HTML or script; a byte that is not valid UTF-8 becomes
//    the escape \ufffd (the replacement character);
//  - floating-point numbers are the shortest decimal text that reads back as
//    the same value of the field's precision (32 or 64 bits), in plain
//    decimal form unless the magnitude is below 1e-6 or at least 1e21, where
//    the exponent form is used with a sign and at least two digits: 1e-07,
//    1.5e+21; the plain form pads those digits with zeros (the float
//    123456789 is 123456790, not its exact 123456792). Zero is "0" and
//    negative zero "-0";
//  - output is compact: no white space outside texts, no trailing newline.
//
// NaN and the infinities have no JSON form: writing one records the error
// "json: unsupported value: NaN" (or "+Inf", "-Inf"), which status() returns;
// the bytes written so far are then of no use.
#ifndef APICLIENT_JSON_WRITER_H_
#define APICLIENT_JSON_WRITER_H_

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace apiclient {

class JsonWriter {
 public:
  // Containers. Commas between members and elements are added by the writer.
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The key of the next object member.
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void null();
  template <std::integral T>
  requires(!std::same_as<T, bool>) void integer(T value) {
    separate();
    appendInteger(value);
  }
  // bits is 32 for a float field, 64 for a double field.
  void floating(double value, int bits);
  // Numbers inside a JSON string ("12", "0.5").
  template <std::integral T>
  requires(!std::same_as<T, bool>) void quotedInteger(T value) {
    separate();
    out_ += '"';
    appendInteger(value);
    out_ += '"';
  }
  void quotedFloating(double value, int bits);
  // Any parsed JSON value; object members come in ascending key order.
  void value(const nlohmann::json& value);

  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }
  // Success, or the first unsupported value met.
  base::Status status() const;

 private:
  void separate();
  template <std::integral T>
  void appendInteger(T value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
  }
  void appendFloating(double value, int bits);

  std::string out_;
  std::string error_;
};

// Appends text as a JSON string, quotes included, with the escapes above.
void appendJsonString(std::string& out, std::string_view text);

// The JSON number text of a finite value at the given precision (32 or 64 bits).
std::string jsonFloat(double value, int bits);

}  // namespace apiclient

#endif  // APICLIENT_JSON_WRITER_H_
