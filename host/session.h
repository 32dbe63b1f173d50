// One run of the host: the options, the declaration, the plug-in and its
// schema, and the steps every command is made of. Steps report their own
// problems on the console and return false on failure.
#ifndef HOST_SESSION_H_
#define HOST_SESSION_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/declaration.h"
#include "host/graph.h"
#include "host/plugin.h"
#include "host/progress.h"
#include "host/provider.h"
#include "host/schema.h"
#include "host/state.h"
#include "host/variables.h"

namespace host {

struct Options {
  std::string declaration_path = "gantrel.json";
  std::string state_path = "gantrel.state.json";
  std::string plugin_flag;   // -plugin
  VariableInputs variables;  // -var-file and -var
  // The values a saved plan was made with, taken in place of the above.
  std::optional<VariableValues> preset_variables;
  bool json = false;     // -json: the result as a JSON document on standard output
  std::string plan_out;  // plan -out FILE
  // A variable without a value is taken as not known (validate) rather than
  // refused.
  bool unset_variables_unknown = false;
  int parallelism = 10;
  bool auto_approve = false;
  bool detailed_exitcode = false;
  // -refresh=false: plan against the state as stored, reading no resource.
  bool refresh = true;
  std::vector<std::string> targets;     // -target ADDRESS, in the order given
  std::string log_path;                 // GANTREL_LOG_PATH
  LogLevel log_level = LogLevel::kOff;  // GANTREL_LOG
  ProgressSettings progress;            // the "Still creating..." lines
  // Set when the operator interrupts: work under way finishes, nothing new starts.
  const std::atomic<bool>* interrupted = nullptr;
  // Set by the host while objects are being changed, when an interrupt must
  // wait for the operations under way instead of ending the run at once.
  std::atomic<bool>* changing = nullptr;
};

// One of the service's -parallelism slots, held from construction to
// destruction, so that no return path keeps it.
class ServiceSlot {
 public:
  explicit ServiceSlot(std::counting_semaphore<>& slots) : slots_(slots) { slots_.acquire(); }
  ~ServiceSlot() { slots_.release(); }
  ServiceSlot(const ServiceSlot&) = delete;
  ServiceSlot& operator=(const ServiceSlot&) = delete;

 private:
  std::counting_semaphore<>& slots_;
};

// "a nivora_check with name \"web\"": what a pending create may have made.
std::string lookedFor(const PendingCreate& pending);

class Session {
 public:
  Session(const Options& options, Console& console);

  const Options& options() const { return options_; }
  // Requests that the plug-in answers by itself (validation, planning)
  // reach no service, so -parallelism, which spares the service, does not
  // bound them; the processor does.
  int localParallelism() const;
  // Held around a request that reaches the service from a walk that runs
  // more than -parallelism at once (a data source read while planning).
  [[nodiscard]] ServiceSlot serviceSlot() { return ServiceSlot(service_slots_); }
  Console& console() { return console_; }
  // Shows the reads under way (refreshes, data sources) every interval;
  // started on first use, so that a command that reads nothing runs no
  // thread for it.
  ProgressTicker& ticker();
  bool interrupted() const {
    return options_.interrupted != nullptr && options_.interrupted->load();
  }

  // Reads the declaration and puts the variables' values in place.
  bool loadDeclaration();
  bool startPlugin();  // starts the plug-in and reads its schema
  // Types, references and the dependency graph; needs both of the above.
  bool checkDeclaration();
  // The provider settings, and each object's configuration with the values
  // that references stand for taken as unknown.
  bool validateConfigs();
  bool configureProvider();
  bool loadState(State& state);
  // The same, for a state file already read (readStateFile).
  bool takeState(base::Result<State> loaded, State& state);

  // Warns about every create that may have reached the service unrecorded.
  void warnPendingCreates(const State& state);
  // -target: the addresses this run is limited to (every address until set).
  void limitTo(std::set<std::string> addresses) { selection_ = std::move(addresses); }
  bool selected(const std::string& address) const {
    return !selection_ || selection_->contains(address);
  }
  bool limited() const { return selection_.has_value(); }

  // Existence test and read of every selected resource in the state, in parallel.
  // Gone objects leave the state; on any error the state is left whole.
  bool refresh(State& state);
  // The same for one resource: fresh is its new state, or empty when the
  // object is gone. Holds a service slot while it reads.
  bool refreshOne(const ResourceState& resource, std::optional<ResourceState>& fresh);

  // Sends one request (params: the JSON text of the params object); reports
  // failures and diagnostics under the address (warnings too), and while it
  // is under way the plug-in's progress (a request being retried) as
  // warnings. False when the request failed or has errors.
  bool request(const std::string& address, const std::string& method, const std::string& params,
               Answer& answer);
  // The same for a request on a recorded object: an error that says the
  // object is not on the service tells how to get past it.
  bool requestOnObject(const std::string& address, const std::string& method,
                       const std::string& params, Answer& answer);
  // The same, reporting only the progress: for callers that word their own
  // errors.
  base::Result<Answer> rawRequest(const std::string& address, const std::string& method,
                                  const std::string& params);
  void report(const std::string& address, const Answer& answer);

  const Declaration& declaration() const { return declaration_; }
  // The value of each variable, as loadDeclaration found them.
  const VariableValues& variableValues() const { return variable_values_; }
  const ProviderSchema& schema() const { return schema_; }
  // Declared objects with every dependency before its dependents.
  const std::vector<std::string>& order() const { return order_; }
  const Graph& graph() const { return graph_; }
  // Whether another declared object refers to this one: only those need
  // their values kept for references.
  bool referenced(const std::string& address) const { return referenced_.contains(address); }
  bool pluginBroken() const { return client_ && client_->broken(); }
  // No more requests: the plug-in is told its input ended, and exits while
  // the run finishes (the session still waits for it at its end).
  void endRequests() {
    if (plugin_) plugin_->closeInput();
  }

  // What to look for on the service for an object about to be created: its
  // name-like attributes from the configuration (never sensitive ones).
  // config: its compact text.
  Json lookFor(const Address& address, const std::string& config) const;

 private:
  bool applyVariables();

  const Options& options_;
  Console& console_;
  Declaration declaration_;
  VariableValues variable_values_;
  // The provider settings as sent: variables in, "$${" read as "${".
  Json provider_settings_ = Json::object();
  std::unique_ptr<Plugin> plugin_;
  std::unique_ptr<ProviderClient> client_;
  ProviderSchema schema_;
  Graph graph_;
  std::set<std::string> referenced_;
  std::vector<std::string> order_;
  std::counting_semaphore<> service_slots_;
  std::once_flag ticker_started_;
  std::unique_ptr<ProgressTicker> ticker_;
  std::optional<std::set<std::string>> selection_;

  CallOptions callOptions(const std::string& address);
};

}  // namespace host

#endif  // HOST_SESSION_H_
