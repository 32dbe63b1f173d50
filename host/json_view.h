// The JSON forms of `show -json` and `plan -json`, documented in
// docs/host-json.md. They are a stable interface: members are added, never
// renamed or removed, without a new major format_version. Sensitive values
// are never written; each value comes with a mask of the members that are
// sensitive (and, in a plan, of those not known before apply).
#ifndef HOST_JSON_VIEW_H_
#define HOST_JSON_VIEW_H_

#include <map>
#include <string>
#include <vector>

#include "host/outputs.h"
#include "host/plan.h"
#include "host/schema.h"
#include "host/state.h"
#include "host/value.h"
#include "host/variables.h"

namespace host {

inline constexpr const char* kJsonFormatVersion = "1.0";

// `show -json`: the resources, pending creates and outputs of a state.
Json stateJson(const State& state, const ProviderSchema& schema);

// What `plan -json` describes besides the changes.
struct PlanView {
  int64_t state_serial = 0;
  const Variables* variables = nullptr;
  const VariableValues* variable_values = nullptr;
  const OutputDeclarations* outputs = nullptr;
  const std::map<std::string, OutputValue>* prior_outputs = nullptr;
  const std::map<std::string, std::string>* data = nullptr;  // data sources read while planning
};

// `plan -json`: every change with its values before and after.
Json planJson(const std::vector<Change>& changes, const PlanView& view,
              const ProviderSchema& schema);

// The output values as the plan foresees them (unknown where they depend on
// what apply makes), from the planned states of the changes.
std::map<std::string, Json> plannedOutputs(const std::vector<Change>& changes,
                                           const std::map<std::string, std::string>& data,
                                           const OutputDeclarations& outputs);

}  // namespace host

#endif  // HOST_JSON_VIEW_H_
