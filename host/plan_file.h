// The saved plan that `plan -out FILE` writes and `apply FILE` carries out
// without planning again. It records the state it was made from (serial and
// SHA-256 of the state file) and the declaration (SHA-256 of gantrel.json),
// so that apply refuses a plan that no longer fits, and the variable values
// it was made with. Planned states hold sensitive values as the plug-in
// sends them, so the file is readable by its owner only, like the state.
#ifndef HOST_PLAN_FILE_H_
#define HOST_PLAN_FILE_H_

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "host/plan.h"
#include "host/state.h"
#include "host/variables.h"

namespace host {

inline constexpr int kPlanFormatVersion = 1;

struct SavedPlan {
  int64_t state_serial = 0;
  std::string state_digest;        // of the state file's bytes; "" when there was none
  std::string declaration_digest;  // of the declaration file's bytes
  VariableValues variables;
  State refreshed;                          // the state as refreshed while planning
  std::vector<Change> changes;              // each prior taken from refreshed
  std::map<std::string, std::string> data;  // data sources read while planning
};

// SHA-256 of a file's bytes as lower-case hex; "" for a missing file.
base::Result<std::string> fileDigest(const std::string& path);

std::string planFileText(const SavedPlan& plan);
base::Result<SavedPlan> parsePlanFile(std::string_view text, const std::string& file);

// Written whole or not at all, readable by its owner only.
base::Status writePlanFile(const std::string& path, const SavedPlan& plan);
base::Result<SavedPlan> readPlanFile(const std::string& path);

}  // namespace host

#endif  // HOST_PLAN_FILE_H_
