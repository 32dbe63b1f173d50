// The list of check types, from which nivora_check's type blocks and both
// dispatch tables are built. A type is added with its declaration in
// nivora/resource_nivora_check_<block>.cpp and one line here, in block-name
// order.
#include "nivora/check_type.h"

namespace nivora {

const checkType& checkTypeCloudWatch();
const checkType& checkTypeHTTP();
const checkType& checkTypeHTTPTrap();
const checkType& checkTypeICMPPing();
const checkType& checkTypeJSON();
const checkType& checkTypeMySQL();
const checkType& checkTypePostgreSQL();
const checkType& checkTypeQuelm();
const checkType& checkTypeStatsd();
const checkType& checkTypeTCP();
const checkType& checkTypeTessaly();

const std::vector<const checkType*>& checkTypes() {
  // clang-format off
  static const std::vector<const checkType*> types = {
      &checkTypeCloudWatch(),
      &checkTypeHTTP(),
      &checkTypeHTTPTrap(),
      &checkTypeICMPPing(),
      &checkTypeJSON(),
      &checkTypeMySQL(),
      &checkTypePostgreSQL(),
      &checkTypeQuelm(),
      &checkTypeStatsd(),
      &checkTypeTCP(),
      &checkTypeTessaly(),
  };
  // clang-format on
  return types;
}

}  // namespace nivora
