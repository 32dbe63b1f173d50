// Helpers for the JSON values the host exchanges with the plug-in. A value
// not known before apply is the object {"$unknown": true}.
#ifndef HOST_VALUE_H_
#define HOST_VALUE_H_

#include <nlohmann/json.hpp>

namespace host {

using Json = nlohmann::json;

Json unknownValue();
bool isUnknown(const Json& value);
// True when the value or anything inside it is unknown.
bool containsUnknown(const Json& value);

}  // namespace host

#endif  // HOST_VALUE_H_
