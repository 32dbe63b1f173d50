#include "host/value.h"

namespace host {

Json unknownValue() {
  return Json{{"$unknown", true}};
}

bool isUnknown(const Json& value) {
  if (!value.is_object() || value.size() != 1) return false;
  auto it = value.find("$unknown");
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

bool containsUnknown(const Json& value) {
  if (isUnknown(value)) return true;
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value) {
      if (containsUnknown(element)) return true;
    }
  }
  return false;
}

}  // namespace host
