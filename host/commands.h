// The commands of gantrel-lite. Each returns the exit code: 0 success, 1
// error, and for plan with -detailed-exitcode 2 when there are changes.
#ifndef HOST_COMMANDS_H_
#define HOST_COMMANDS_H_

#include <string>
#include <vector>

#include "host/console.h"
#include "host/session.h"

namespace host {

int runValidate(const Options& options, Console& console);
int runPlan(const Options& options, Console& console);
int runApply(const Options& options, Console& console);
// `apply FILE`: the plan saved by plan -out, as it is, without asking;
// refused when the state or the declaration changed since.
int runApplyPlan(const Options& options, Console& console, const std::string& file);
int runDestroy(const Options& options, Console& console);
int runImport(const Options& options, Console& console, const std::string& address,
              const std::string& id);
int runRefresh(const Options& options, Console& console);
// The state, or the one resource at address (when not empty).
int runShow(const Options& options, Console& console, const std::string& address);
// Looks each pending create up on the service: imports the object it made,
// or forgets it when it made none.
int runStateResolve(const Options& options, Console& console);
int runStateList(const Options& options, Console& console);
int runStateRemove(const Options& options, Console& console,
                   const std::vector<std::string>& addresses);
int runSchema(const Options& options, Console& console);
// `output [NAME]`: the outputs kept in the state. Sensitive values are shown
// only when asked for by name; raw prints a text without quotes.
int runOutput(const Options& options, Console& console, const std::string& name, bool json,
              bool raw);

}  // namespace host

#endif  // HOST_COMMANDS_H_
