// The provider definition: its settings, its registry of resource and data
// source types, its configure function, and the attribute-description
// assembly that every resource shares.
#ifndef NIVORA_PROVIDER_H_
#define NIVORA_PROVIDER_H_

#include <map>
#include <memory>
#include <string>

#include "apiclient/client.h"
#include "base/error.h"
#include "nivora/tags.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

// An attribute name, such as "metric_limit".
using schemaAttr = std::string;
// One description text; may be empty.
using attrDescr = std::string;
// The description map of one resource, block or data source.
using attrDescrs = std::map<schemaAttr, attrDescr, std::less<>>;
// Attribute definitions by name, written without their descriptions.
using attrSchemas = std::map<schemaAttr, sdk::AttributePtr, std::less<>>;

// Joins a description map with an attribute map: every definition of the
// attribute map, with its description set in place (the definitions are
// shared, not copied). A name the description map lacks keeps an empty
// description and is logged as a provider bug.
sdk::Schema convertToHelperSchema(const attrDescrs& descrs, const attrSchemas& attrs);

// What configuration returns and every operation receives.
struct providerContext {
  std::shared_ptr<apiclient::API> client;
  bool autoTag = false;
  nivoraTag defaultTag;  // always "author:gantrel"
};

// The context of an operation, or null when the value holds none.
const providerContext* contextOf(const sdk::Context& context);

// The provider definition, built afresh on every call.
sdk::Provider Provider();

// Builds the one API client from the settings.
base::Result<sdk::Context> providerConfigure(sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_PROVIDER_H_
