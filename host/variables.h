// Input variables: the "variable" section of the declaration,
//   "variable": {NAME: {"default": VALUE, "sensitive": BOOL, "description": TEXT}}
// their values from -var NAME=VALUE and -var-file FILE (a JSON object), and
// ${var.NAME} in declaration texts, replaced by the value before anything
// else reads the declaration.
#ifndef HOST_VARIABLES_H_
#define HOST_VARIABLES_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "host/source_map.h"
#include "host/value.h"

namespace host {

struct Variable {
  std::optional<Json> default_value;
  bool sensitive = false;
  std::string description;
};

using Variables = std::map<std::string, Variable>;
// Variable values by name, once every source has been applied.
using VariableValues = std::map<std::string, Json>;

// The values given on the command line: -var-file FILE and -var NAME=VALUE,
// each in the order given. -var wins over a file.
struct VariableInputs {
  std::vector<std::string> files;
  std::vector<std::string> assignments;
  bool empty() const { return files.empty() && assignments.empty(); }
};

// An entry of the "variable" or "output" section (kind): its name checked,
// its body an object of main (the value key), "sensitive" and "description".
struct SectionEntry {
  std::optional<Json> main;
  bool sensitive = false;
  std::string description;
};
base::Result<SectionEntry> parseSectionEntry(const std::string& kind, const std::string& name,
                                             const Json& body, const std::string& main,
                                             const SourceMap& source);

// The "variable" section; source places problems in the declaration.
base::Result<Variables> parseVariables(const Json& section, const SourceMap& source);

// Defaults, then files, then -var. A declared variable left without a value
// is an error naming it, unless missing_unknown is set (validate), when it is
// taken as not known. Values for undeclared names are an error on -var and a
// warning in a file (files are often shared between declarations).
base::Result<VariableValues> variableValues(const Variables& variables,
                                            const VariableInputs& inputs, bool missing_unknown,
                                            std::vector<std::string>& warnings);

// Replaces each ${var.NAME} in the texts of the value. A text that is
// exactly one reference takes the variable's value as it is; otherwise the
// text form of a scalar is put in its place. A "${" inside a variable's value
// stays literal text (written "$${" for the reference resolver). sensitive is
// set when a sensitive variable was used.
base::Result<Json> substituteVariables(const Json& value, const Variables& variables,
                                       const VariableValues& values, bool& sensitive);

}  // namespace host

#endif  // HOST_VARIABLES_H_
