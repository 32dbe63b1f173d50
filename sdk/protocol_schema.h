// The GetSchema result, written straight to text: the provider's settings,
// resources and data sources in their attribute form (docs/protocol.md), with
// the members of every object in ascending byte order of their names, as a
// dumped JSON document has them.
#ifndef SDK_PROTOCOL_SCHEMA_H_
#define SDK_PROTOCOL_SCHEMA_H_

#include <string>

#include "sdk/diagnostic.h"
#include "sdk/schema.h"

namespace sdk {

// {"attributes": {name: attribute}}. Defaults of sensitive attributes are not
// shown, and environment defaults never show the environment's value.
void appendBlockText(std::string& out, const Schema& schema);

// {"data_sources": ..., "diagnostics": ..., "framework_version": ...,
//  "protocol_version": ..., "provider": ..., "resources": ...}
std::string schemaResultText(const Provider& provider, const Diagnostics& diagnostics);

}  // namespace sdk

#endif  // SDK_PROTOCOL_SCHEMA_H_
