// The list of check types, from which nivora_check's type blocks and both
// dispatch tables are built. A type is added with its declaration in
// nivora/resource_nivora_check_<block>.cpp and one line here, in block-name
// order.
#include "nivora/check_type.h"

namespace nivora {

const checkType& checkTypeHTTP();
const checkType& checkTypeHTTPTrap();
const checkType& checkTypeICMPPing();
const checkType& checkTypeJSON();
const checkType& checkTypeQuelm();
const checkType& checkTypeStatsd();
const checkType& checkTypeTCP();

const std::vector<const checkType*>& checkTypes() {
  static const std::vector<const checkType*> types = {
      &checkTypeHTTP(),  &checkTypeHTTPTrap(), &checkTypeICMPPing(), &checkTypeJSON(),
      &checkTypeQuelm(), &checkTypeStatsd(),   &checkTypeTCP(),
  };
  return types;
}

}  // namespace nivora
