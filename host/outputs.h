// Output values: the "output" section of the declaration,
//   "output": {NAME: {"value": VALUE, "sensitive": BOOL, "description": TEXT}}
// whose value may hold references, evaluated after apply and kept in the
// state for the output command.
#ifndef HOST_OUTPUTS_H_
#define HOST_OUTPUTS_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "host/reference.h"
#include "host/schema.h"
#include "host/source_map.h"
#include "host/state.h"
#include "host/value.h"

namespace host {

struct OutputDeclaration {
  Json value;
  bool sensitive = false;
  std::string description;
  // Its value used a sensitive variable.
  bool uses_sensitive_variable = false;
};

using OutputDeclarations = std::map<std::string, OutputDeclaration>;

base::Result<OutputDeclarations> parseOutputs(const Json& section, const SourceMap& source);

// Each value's references name a declared object and an attribute its schema
// has; a value drawn from a sensitive variable or attribute must be declared
// sensitive. declared: the declared addresses, each with the paths its
// configuration drew from sensitive values.
std::vector<std::string> checkOutputs(const OutputDeclarations& outputs,
                                      const std::map<std::string, std::set<std::string>>& declared,
                                      const ProviderSchema& schema, const SourceMap& source);

// The addresses the outputs refer to.
std::set<std::string> outputDependencies(const OutputDeclarations& outputs);

// The value of each output, with references resolved; an output whose value
// is not known (or cannot be found) is left out and named in problems.
std::map<std::string, OutputValue> evaluateOutputs(const OutputDeclarations& outputs,
                                                   const Resolver& resolver,
                                                   std::vector<std::string>& problems);

// `output` without a name: "NAME = VALUE" lines, sensitive values hidden.
std::string renderOutputs(const std::map<std::string, OutputValue>& outputs);

}  // namespace host

#endif  // HOST_OUTPUTS_H_
