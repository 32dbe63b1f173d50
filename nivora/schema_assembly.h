// How a resource, block or data source assembles its schema: a description
// map and an attribute map, joined by name. Needs nothing of the API client.
#ifndef NIVORA_SCHEMA_ASSEMBLY_H_
#define NIVORA_SCHEMA_ASSEMBLY_H_

#include <functional>
#include <map>
#include <string>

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

}  // namespace nivora

#endif  // NIVORA_SCHEMA_ASSEMBLY_H_
