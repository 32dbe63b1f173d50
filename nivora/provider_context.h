// What the provider's configuration hands to every operation: the one API
// client, the tagging settings and the plan-time collector cache.
#ifndef NIVORA_PROVIDER_CONTEXT_H_
#define NIVORA_PROVIDER_CONTEXT_H_

#include <memory>

#include "apiclient/client.h"
#include "nivora/collector_lookup.h"
#include "nivora/tags.h"
#include "sdk/schema.h"

namespace nivora {

struct providerContext {
  std::shared_ptr<apiclient::API> client;
  bool autoTag = false;
  nivoraTag defaultTag;  // always "author:gantrel"
  // What plans learned about the account's collectors; shared by every copy
  // of the context.
  std::shared_ptr<collectorCache> collectors = std::make_shared<collectorCache>();
};

// The context of an operation, or null when the value holds none.
const providerContext* contextOf(const sdk::Context& context);

// The context of one operation whose client reports each retry of its
// requests to progress ("retrying: connection refused (attempt 2 of 5) in 1s").
sdk::Context operationContext(const sdk::Context& configured, sdk::ProgressFunc progress);

}  // namespace nivora

#endif  // NIVORA_PROVIDER_CONTEXT_H_
