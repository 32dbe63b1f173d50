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

std::string idOf(const Json& state) {
  if (!state.is_object()) return "";
  auto id = state.find("id");
  return id != state.end() && id->is_string() ? id->get<std::string>() : std::string();
}

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parseText(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  return value.is_discarded() ? Json() : value;
}

std::string objectText(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  size_t size = 2;
  for (const auto& [key, value] : members)
    size += key.size() + value.size() + 4;
  std::string out;
  out.reserve(size);
  out += '{';
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ',';
    out += compact(Json(key));
    out += ':';
    out += value;
  }
  out += '}';
  return out;
}

}  // namespace host
