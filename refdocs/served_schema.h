// The schema the plug-in serves, asked for in-process: the provider's
// definition behind the protocol handler, sent one GetSchema request.
#ifndef REFDOCS_SERVED_SCHEMA_H_
#define REFDOCS_SERVED_SCHEMA_H_

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace refdocs {

using Json = nlohmann::json;

// The GetSchema result: "provider", "resources", "data_sources".
base::Result<Json> servedSchema();

}  // namespace refdocs

#endif  // REFDOCS_SERVED_SCHEMA_H_
