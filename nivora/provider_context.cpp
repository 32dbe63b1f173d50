/*
 * Reads the providerContext out of an sdk::Context and derives one whose client wraps the shared
 * client for a single operation.
 */
#include "nivora/provider_context.h"

namespace nivora {

const providerContext* contextOf(const sdk::Context& context) {
  return std::any_cast<providerContext>(&context);
}

sdk::Context operationContext(const sdk::Context& configured, sdk::ProgressFunc progress) {
  const providerContext* shared = contextOf(configured);
  if (shared == nullptr || shared->client == nullptr || !progress) return configured;
  // The copy leaves the configured context unchanged but still points to the same collector cache.
  providerContext own = *shared;
  own.client = apiclient::WithRetryReport(
      shared->client, [progress = std::move(progress)](const apiclient::RetryNotice& notice) {
        progress(apiclient::retryNoticeText(notice));
      });
  return own;
}

}  // namespace nivora
