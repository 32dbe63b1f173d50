// The operations the protocol server calls, one per protocol method. They
// work on Values: configurations and states are maps from attribute name to
// Value, in the generic forms a JSON decoder gives (sets may come as lists,
// numbers and texts convert where exact), and the layer converts them to the
// declared kinds. Nothing is thrown out of these functions: a failure,
// including an exception from provider code, is an error diagnostic.
//
// Operations of one instance may run at once on different threads.
#ifndef SDK_LIFECYCLE_H_
#define SDK_LIFECYCLE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sdk/diagnostic.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

struct PlanResult {
  // Null: the object is to be destroyed. Unknown values stand for what is
  // only known after apply; an empty identifier is not known before apply.
  std::optional<State> planned_state;
  // Attributes whose change replaces the object (delete, then create).
  std::vector<AttributePath> requires_replace;
  Diagnostics diagnostics;
};

struct ApplyResult {
  // Null: nothing to record (destroyed, or a create that failed before the
  // object existed). A create that failed after the object got its
  // identifier returns that state together with the error: the host records
  // it and replaces the object at the next apply.
  std::optional<State> new_state;
  Diagnostics diagnostics;
};

struct ReadResult {
  std::optional<State> new_state;  // null: the object is gone
  Diagnostics diagnostics;
};

struct ImportedResource {
  std::string type;
  State state;
};

struct ImportResult {
  std::vector<ImportedResource> imported;
  Diagnostics diagnostics;
};

struct LookUpResult {
  std::vector<std::string> ids;
  Diagnostics diagnostics;
};

struct ReadDataSourceResult {
  std::optional<State> state;
  Diagnostics diagnostics;
};

// One served provider: its definition and, once configured, its context.
class ProviderInstance {
 public:
  explicit ProviderInstance(std::shared_ptr<const Provider> definition);

  const Provider& definition() const { return *definition_; }

  Diagnostics validateProviderConfig(const Value::Map& config) const;
  Diagnostics validateResourceConfig(std::string_view type, const Value::Map& config) const;
  Diagnostics validateDataSourceConfig(std::string_view type, const Value::Map& config) const;

  // Validates the settings and runs the configure function once; its
  // context is published to every operation that starts afterwards.
  Diagnostics configure(const Value::Map& config);
  bool configured() const;
  // The context of the configured provider; none before configure.
  std::shared_ptr<const Context> publishedContext() const;

  // prior null: create; config null: destroy.
  PlanResult planResourceChange(std::string_view type, const std::optional<State>& prior,
                                const std::optional<Value::Map>& config) const;
  // The operations that reach the service take a progress function: what
  // they report while under way (a request being retried) is passed to it
  // with sensitive values replaced. Empty: nothing is reported.
  //
  // prior null: create; planned null: delete; otherwise update. The planned
  // values are worked out again from the configuration and the prior state.
  ApplyResult applyResourceChange(std::string_view type, const std::optional<State>& prior,
                                  const std::optional<State>& planned,
                                  const std::optional<Value::Map>& config,
                                  const ProgressFunc& progress = {}) const;
  // Existence test, then read.
  ReadResult readResource(std::string_view type, const State& state,
                          const ProgressFunc& progress = {}) const;
  // Pass-through or import function, then a read of each imported object.
  ImportResult importResourceState(std::string_view type, std::string_view id,
                                   const ProgressFunc& progress = {}) const;
  ReadDataSourceResult readDataSource(std::string_view type, const Value::Map& config,
                                      const ProgressFunc& progress = {}) const;
  // The identifiers of the objects whose attributes have these texts.
  LookUpResult lookUpResource(std::string_view type,
                              const std::map<std::string, std::string>& look_for,
                              const ProgressFunc& progress = {}) const;

 private:
  struct Published {
    Context context;
    std::vector<std::string> secrets;  // texts of the sensitive settings
  };
  std::shared_ptr<const Published> published() const;
  // The context of one operation whose progress goes to progress, scrubbed
  // of these secrets.
  Context operationContext(const Published& published, const ProgressFunc& progress,
                           std::vector<std::string> secrets) const;
  std::vector<std::string> settingSecrets() const;

  std::shared_ptr<const Provider> definition_;
  std::mutex configure_mu_;  // one configure at a time
  mutable std::mutex mu_;
  std::shared_ptr<const Published> published_;  // guarded by mu_; set once
};

}  // namespace sdk

#endif  // SDK_LIFECYCLE_H_
