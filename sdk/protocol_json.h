// The wire form of values, states, schemas and diagnostics in the plug-in
// protocol. Decoding is guided by the schema only as far as structure goes
// (which attribute is a block, a collection or a scalar); scalar kinds are
// converted by the lifecycle, which knows the exact conversions.
//
// Wire forms: bool, number and text as themselves; lists and sets as arrays
// (a set in its listing order); maps as objects; a nested block as an array
// of objects, and a single object for a block is taken as one element. A
// value not known yet is the object {"$unknown": true}. A state is an object
// holding every attribute plus "id", the identifier.
#ifndef SDK_PROTOCOL_JSON_H_
#define SDK_PROTOCOL_JSON_H_

#include <nlohmann/json.hpp>

#include "sdk/lifecycle.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

using Json = nlohmann::json;

// The value types with which a handler of the parser's events
// (Json::sax_parse) declares its functions.
struct JsonEventTypes {
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;
};

// Decodes a configuration object. Structural mismatches (an array for a
// text, a scalar for a block, an element that is not an object) are added to
// problems as error diagnostics naming the attribute; values are never
// quoted in them. Names the schema does not declare pass through unchanged,
// so that validation can report them.
Value::Map decodeConfig(const Schema& schema, const Json& object, Diagnostics& problems);

// Decodes a state object: "id" is the identifier (it is also an attribute
// when the schema declares one of that name); the rest as decodeConfig does.
State decodeState(const Schema& schema, const Json& object, Diagnostics& problems);

// A configuration read without a schema (readRequestLine) brought into the
// form decodeConfig gives it: a block given as one object becomes a list of
// it. False, with values left as they may be, when decodeConfig would report
// a problem or the value is in a form this does not settle in place (one
// object for a block inside a block); the document path decodes it then.
bool settleConfig(const Schema& schema, Value::Map& values);

// As settleConfig, for a state: decodeState's form, "id" the identifier.
bool settleState(const Schema& schema, Value::Map values, State& state);

// A value in its wire form, without regard to a schema.
Json encodeValue(const Value& value);

// A state: every declared attribute (the zero value of its kind when the
// state lacks it) plus "id". A schema that declares "id" itself keeps its
// attribute value there, or the identifier when that value is empty.
Json encodeState(const Schema& schema, const State& state);

Json encodePath(const AttributePath& path);
Json encodeDiagnostics(const Diagnostics& diagnostics);

}  // namespace sdk

#endif  // SDK_PROTOCOL_JSON_H_
