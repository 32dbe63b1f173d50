// Addresses of declared objects: "TYPE.NAME" for a resource and
// "data.TYPE.NAME" for a data source.
#ifndef HOST_ADDRESS_H_
#define HOST_ADDRESS_H_

#include <compare>
#include <string>
#include <string_view>

#include "base/error.h"

namespace host {

struct Address {
  bool data = false;
  std::string type;
  std::string name;

  std::string text() const;
  auto operator<=>(const Address&) const = default;
};

// Parses "TYPE.NAME" or "data.TYPE.NAME".
base::Result<Address> parseAddress(std::string_view text);

// Type names: lower case letters, digits and "_", starting with a letter.
bool validTypeName(std::string_view name);
// Object names: letters, digits, "_" and "-", starting with a letter or "_".
bool validObjectName(std::string_view name);

}  // namespace host

#endif  // HOST_ADDRESS_H_
