// A request line read in one pass straight into values, without building a
// JSON document first: the plain form in which a host sends its requests.
// Anything else (malformed text, a notification, members of unusual kinds,
// repeated names, deep nesting, \u escapes, numbers beyond their kind) is
// left to the document path, which reads it again with the JSON library and
// reports what is wrong with the texts it always gave.
//
// The plain form is read by hand (with base/json_reader.h) rather than by the
// JSON library because parsing the lines into documents and decoding those
// was about a quarter of the plug-in's instructions in a plan: a state line of
// 40 attributes (2.7 KB) takes the library about 253,000 instructions to parse
// and decoding the document another 84,000; this reading takes about 111,000
// in all.
#ifndef SDK_PROTOCOL_REQUEST_H_
#define SDK_PROTOCOL_REQUEST_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "sdk/protocol_json.h"
#include "sdk/value.h"

namespace sdk {

struct RequestLine {
  Json id;  // a string or a number
  std::string method;
  // The members of params: "type" when it is a string, the objects as read
  // without regard to a schema (see settleConfig), and the null members.
  std::optional<std::string> type;
  std::map<std::string, Value::Map, std::less<>> objects;
  std::set<std::string, std::less<>> nulls;
};

// Containers nested deeper than this (the request itself is level 1) leave
// the line to the document path, whose decoding bounds the nesting.
inline constexpr int kMaxPlainDepth = 64;

// The line read, or nullopt when it is not in the plain form: an object of
// "id" (a string or a number), "jsonrpc" "2.0", "method" (a string) and
// optionally "params" (an object whose members are "type", a string, or
// objects or nulls), each name once at those two levels. Below them values
// are read as the document path reads undeclared ones: the marker
// {"$unknown": true} is the unknown value, a later repeated name wins.
std::optional<RequestLine> readRequestLine(std::string_view line);

}  // namespace sdk

#endif  // SDK_PROTOCOL_REQUEST_H_
