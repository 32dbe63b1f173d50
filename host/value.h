// Helpers for the JSON values the host exchanges with the plug-in. A value
// not known before apply is the object {"$unknown": true}.
//
// States and configurations are held as compact JSON text, keys in order,
// as the library writes them: a tenth of the size of the parsed form, and
// sent to the plug-in as they are. They are parsed where they are looked at.
#ifndef HOST_VALUE_H_
#define HOST_VALUE_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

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
// The value of a compact text; null when the text is not JSON.
Json parseText(std::string_view text);

// An object from members whose values are JSON texts already:
// objectText({{"type", compact("x")}, {"state", stateText}}).
std::string objectText(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members);

}  // namespace host

#endif  // HOST_VALUE_H_
