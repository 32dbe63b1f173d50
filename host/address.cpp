/*
 * Turns the text form of an address into its parts and back; parseAddress keeps only names that
 * pass the two checks, so text() on its result gives the parsed string again.
 */
#include "host/address.h"

#include "base/format.h"

namespace host {

std::string Address::text() const {
  return (data ? "data." : "") + type + "." + name;
}

bool validTypeName(std::string_view name) {
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool validObjectName(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

base::Result<Address> parseAddress(std::string_view text) {
  Address address;
  std::string_view rest = text;
  if (rest.starts_with("data.")) {
    address.data = true;
    rest.remove_prefix(5);
  }
  // The split is at the first dot and neither name may hold one, so "a.b.c" fails on the name
  // "b.c", and "data.x" fails because only "x" is left, without a dot.
  const size_t dot = rest.find('.');
  if (dot == std::string_view::npos || !validTypeName(rest.substr(0, dot)) ||
      !validObjectName(rest.substr(dot + 1))) {
    return base::fail(base::format(
        "invalid address %q: expected TYPE.NAME or data.TYPE.NAME, such as nivora_check.web",
        text));
  }
  address.type = std::string(rest.substr(0, dot));
  address.name = std::string(rest.substr(dot + 1));
  return address;
}

}  // namespace host
