// The protocol's methods over a running plug-in: each answer carries
// diagnostics (errors and warnings, optionally tied to an attribute), which
// are how the plug-in reports a failed operation.
#ifndef HOST_PROVIDER_H_
#define HOST_PROVIDER_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "host/plugin.h"
#include "host/value.h"

namespace host {

struct Diagnostic {
  bool error = true;
  std::string summary;
  std::string attribute;  // "http[0].url"; empty when not tied to one
  Json path;              // the same as sent: ["http", 0, "url"]
};

struct Answer {
  Json result = Json::object();
  // The members of the result that hold a state ("new_state",
  // "planned_state", "state"), as compact text: they are recorded and sent
  // on as they are, so they are not in result.
  std::map<std::string, std::string, std::less<>> states;
  std::vector<Diagnostic> diagnostics;

  // The state member, or null when the result has none.
  const std::string* state(std::string_view name) const;

  bool failed() const;
  // The error summaries joined, for a one-line message.
  std::string errorText() const;
};

class ProviderClient {
 public:
  explicit ProviderClient(Plugin& plugin) : plugin_(plugin) {}

  // params is the JSON text of the params object.
  base::Result<Answer> call(std::string_view method, std::string_view params,
                            const CallOptions& options = {});
  // True once the plug-in is gone: the outcome of a failed call is unknown.
  bool broken() const { return plugin_.broken(); }

 private:
  Plugin& plugin_;
};

}  // namespace host

#endif  // HOST_PROVIDER_H_
