// Planned values and the difference to the stored state.
#ifndef SDK_PLAN_H_
#define SDK_PLAN_H_

#include <vector>

#include "sdk/lifecycle.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

class SetCompletions;

// The planned value of every attribute from the converted configuration and
// the stored values (null on create), in stored form:
//  - computed only: the stored value; unknown on create;
//  - configured: the configured value through the state function;
//  - left out with a default: the default through the state function;
//  - left out, optional and computed: the stored value; unknown on create;
//  - otherwise the zero value.
// Sets of blocks are completed through sets when given.
Value::Map plannedValues(const Schema& schema, const Value::Map& config, const Value::Map* stored,
                         SetCompletions* sets = nullptr);

struct Difference {
  bool changed = false;
  // Force-new attributes whose planned value differs from the stored one.
  std::vector<AttributePath> requires_replace;
};

// Compares planned with stored values, attribute by attribute and inside
// block elements (lists by index, sets by key and then by content). Where a
// difference suppressor declares a difference unimportant, and wherever the
// two are equal, the planned value becomes the stored one, so an unchanged
// plan equals the stored state.
Difference diffPlanned(const Schema& schema, Value::Map& planned, const Value::Map& stored,
                       const Data& data);

// The state to record after an operation: written values in stored form
// over the given values, unknown values resolved to zero values.
Value::Map stateAfter(const Schema& schema, const Value::Map& base, const Value::Map& writes);

}  // namespace sdk

#endif  // SDK_PLAN_H_
