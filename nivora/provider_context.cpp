#include "nivora/provider_context.h"

namespace nivora {

const providerContext* contextOf(const sdk::Context& context) {
  return std::any_cast<providerContext>(&context);
}

}  // namespace nivora
