/*
 * Joins attribute schemas with their descriptions into one schema; an attribute without a
 * description is logged and still included.
 */
#include "nivora/schema_assembly.h"

#include "base/log.h"

namespace nivora {

sdk::Schema convertToHelperSchema(const attrDescrs& descrs, const attrSchemas& attrs) {
  sdk::Schema out;
  for (const auto& [name, attr] : attrs) {
    if (auto it = descrs.find(name); it != descrs.end()) {
      // Written through the pointer, so attrs sees the change too.
      attr->description = it->second;
    } else {
      base::logf("[WARN] PROVIDER BUG: Unable to find description for attr %q", name);
    }
    out.emplace(name, attr);
  }
  return out;
}

}  // namespace nivora
