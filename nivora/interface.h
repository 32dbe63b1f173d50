// Untyped collections as resource data hands them over: the values of a list
// or set attribute, and one block element or map attribute.
#ifndef NIVORA_INTERFACE_H_
#define NIVORA_INTERFACE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/value.h"

namespace nivora {

struct interfaceList {
  sdk::Value::List items;

  // The texts of the list: a text element gives itself, a list of texts gives
  // its texts in order. Any other element is a provider defect: it is logged
  // and the result is empty.
  std::vector<std::string> List() const;
};

struct interfaceMap {
  sdk::Value::Map entries;

  // A copy of the map of texts held under the name, when there is one with at
  // least one entry; nothing otherwise.
  std::optional<std::map<std::string, std::string>> CollectMap(std::string_view name) const;
};

}  // namespace nivora

#endif  // NIVORA_INTERFACE_H_
