// The json check type: a JSON document fetched by the collectors, its values
// kept as metrics.
#ifndef NIVORA_RESOURCE_NIVORA_CHECK_JSON_H_
#define NIVORA_RESOURCE_NIVORA_CHECK_JSON_H_

#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

struct nivoraCheck;

inline constexpr char checkJSONAttr[] = "json";     // the block
inline constexpr char apiCheckTypeJSON[] = "json";  // the bundle's "type"
inline constexpr char checkJSONPortAttr[] = "port";

// The shared declaration of the json block (built once).
const sdk::AttributePtr& schemaCheckJSON();

base::Status checkConfigToAPIJSON(nivoraCheck& c, const sdk::Value::List& elements);
base::Status checkAPIToStateJSON(nivoraCheck& c, sdk::Data& d);
int checkJSONConfigChecksum(const sdk::Value& element);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CHECK_JSON_H_
