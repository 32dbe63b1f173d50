// The provider definition: its settings, its registry of resource and data
// source types, and its configure function. Resources and types include
// schema_assembly.h and provider_context.h, not this header.
#ifndef NIVORA_PROVIDER_H_
#define NIVORA_PROVIDER_H_

#include "base/error.h"
#include "nivora/provider_context.h"
#include "nivora/schema_assembly.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

// The provider definition, built afresh on every call.
sdk::Provider Provider();

// Builds the one API client from the settings.
base::Result<sdk::Context> providerConfigure(sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_PROVIDER_H_
