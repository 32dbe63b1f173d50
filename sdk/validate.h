// Validation of a configuration against a schema: unknown names, kinds,
// computed attributes set, required attributes (met by any configured value,
// "" included, or by a non-empty default), element counts, conflicts, then
// the validators on configured values. Block elements are checked the same
// way, recursively.
#ifndef SDK_VALIDATE_H_
#define SDK_VALIDATE_H_

#include "sdk/lifecycle.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

struct ValidatedConfig {
  // The attributes that converted, in their declared kinds and configured
  // structure (see convertConfig).
  Value::Map converted;
  Diagnostics diagnostics;
};

class SetCompletions;

// The sets of blocks that validation completes go to sets when given, for
// the steps of the same operation.
ValidatedConfig validateConfig(const Schema& schema, const Value::Map& config,
                               SetCompletions* sets = nullptr);

}  // namespace sdk

#endif  // SDK_VALIDATE_H_
