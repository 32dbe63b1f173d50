/*
 * Carries out the provider's operations, from validation and planning to apply, refresh, import
 * and look-up. Each operation runs inside an Op, which gathers diagnostics and sensitive texts,
 * turns exceptions into errors and scrubs the messages at the end. A configuration is validated
 * and converted first, then planned values are computed, and after the provider's function has run
 * its writes are merged into the new state. configure publishes the context and the setting
 * secrets once, and later operations work on a shared snapshot of them. Validation and planning
 * also run without a configured provider, while apply, read, import, look-up and data source reads
 * refuse to.
 */
#include "sdk/lifecycle.h"

#include <any>
#include <charconv>
#include <exception>
#include <type_traits>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "sdk/convert.h"
#include "sdk/plan.h"
#include "sdk/scrub.h"
#include "sdk/validate.h"
#include "sdk/walk.h"

namespace sdk {
namespace {

using Severity = Diagnostic::Severity;

// The diagnostics and sensitive texts of one operation. Every message leaves
// through finish(), which replaces the sensitive texts.
class Op {
 public:
  explicit Op(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}

  void error(std::string summary, AttributePath path = {}) {
    diagnostics_.push_back(Diagnostic{Severity::kError, std::move(summary), std::move(path)});
  }
  void add(Diagnostics more) {
    if (diagnostics_.empty()) {
      diagnostics_ = std::move(more);  // a validation may give one per element of a long list
      return;
    }
    diagnostics_.reserve(diagnostics_.size() + more.size());
    for (Diagnostic& d : more)
      diagnostics_.push_back(std::move(d));
  }
  // Warnings do not count. Any error recorded earlier in the operation does, so later steps can
  // use this as their gate.
  bool failed() const { return hasErrors(diagnostics_); }

  void addSecrets(const Schema& schema, const Value::Map& values) {
    collectSecrets(schema, values, secrets_);
  }

  // Runs provider code; an exception becomes the error of this operation
  // alone, so that one faulty operation never ends the process.
  template <typename R, typename F>
  R call(std::string_view what, F&& f) {
    // Exceptions and returned errors reach the caller in the same form, so it has only the result
    // to test. R must be constructible from what base::fail returns.
    try {
      return f();
    } catch (const std::exception& e) {
      return base::fail(exceptionText(what, e.what()));
    } catch (...) {
      return base::fail(exceptionText(what, "unknown exception"));
    }
  }

  // Runs a whole operation of the layer, for exceptions from the provider
  // functions the layer calls itself (validators, state and hash functions).
  template <typename F>
  void run(std::string_view what, F&& f) {
    // Nothing leaves this function by exception, so the caller goes on to finish() with whatever
    // its result held when f stopped. Operations therefore set a result that is right for failure
    // before they call run.
    try {
      f();
    } catch (const std::exception& e) {
      error(exceptionText(what, e.what()));
    } catch (...) {
      error(exceptionText(what, "unknown exception"));
    }
  }

  const std::vector<std::string>& secrets() const { return secrets_; }

  // Comes last, after run: it scrubs with all the secrets gathered by then, including those found
  // after a message was recorded, and moves the diagnostics out.
  Diagnostics finish() {
    scrubDiagnostics(diagnostics_, secrets_);
    return std::move(diagnostics_);
  }

 private:
  // The log line leaves at once, so it is scrubbed with only the secrets known so far. That is why
  // operations add the secrets of their values before they call provider code.
  std::string exceptionText(std::string_view what, std::string_view detail) {
    std::string text = scrubText(
        base::format("%s failed with an unexpected exception: %s", what, detail), secrets_);
    base::logf("[ERROR] %s", text);
    return text;
  }

  Diagnostics diagnostics_;
  std::vector<std::string> secrets_;
};

template <typename T>
std::shared_ptr<const Schema> schemaOf(const std::shared_ptr<T>& definition) {
  // The pointer leads to the schema but shares ownership of the whole definition, so a Data that
  // holds it keeps the definition alive. The definition must not be null.
  return std::shared_ptr<const Schema>(definition, &definition->schema);
}

// Configured values with their defaults, as the operations see them, of the
// attributes that hold secrets; used to find the sensitive texts.
Value::Map withDefaults(const Schema& schema, const Value::Map& converted, SetCompletions& sets) {
  Value::Map out;
  forEachDeclared(schema, converted,
                  [&](const std::string& name, const Attribute& attr, const Value* configured) {
                    // Attributes that cannot hold a secret are skipped before any set is completed
                    // or default is built for them.
                    if (!holdsSecrets(attr)) return;
                    if (configured != nullptr) {
                      appendEntry(out, name,
                                  sets.complete(name, attr, *configured, Value(), Completion{}));
                    } else if (Value d = defaultValue(attr); !d.isNull()) {
                      appendEntry(out, name, std::move(d));
                    }
                  });
  return out;
}

// Validation of a configuration; the sets of blocks it completes go to sets,
// for the operation's later steps.
ValidatedConfig validateInto(Op& op, const Schema& schema, const Value::Map& config,
                             SetCompletions& sets) {
  // Callers learn of failure from op.failed(), not from the returned value, whose diagnostics have
  // been moved into op. The clear gives the moved-from list a definite empty state.
  ValidatedConfig v = validateConfig(schema, config, &sets);
  op.addSecrets(schema, withDefaults(schema, v.converted, sets));
  op.add(std::move(v.diagnostics));
  v.diagnostics.clear();
  return v;
}

// Required settings are checked when the provider is configured, not when its
// settings are validated: validation needs no credentials, and a setting may
// come from the environment of the run that configures. A missing one is
// taken as a value not known yet.
Value::Map withRequiredPending(const Schema& schema, Value::Map config) {
  for (const auto& [name, attr] : schema) {
    // A setting given as null counts as missing, just like an absent one. The map is the
    // function's own copy, so the caller's configuration does not change.
    auto it = config.find(name);
    if (attr->required && (it == config.end() || it->second.isNull())) {
      config[name] = Value::unknown();
    }
  }
  return config;
}

// The resource's own rules on data that passed the attribute checks.
void checkConfig(Op& op, const Resource& resource, const Data& data) {
  // The rules are skipped once an error is recorded, so they need not cope with values that failed
  // the attribute checks.
  if (!resource.check_config || op.failed()) return;
  op.add(resource.check_config(data));
}

// At plan: the resource's own rules, then what the configured provider can
// tell. The data is that of the operation the plan leads to.
void checkPlan(Op& op, const Resource& resource, const Data& data,
               const ProviderInstance& instance) {
  // checkConfig may add errors itself, so failure is tested again before check_plan. Without a
  // published context check_plan is skipped, which lets a plan run before the provider is
  // configured.
  checkConfig(op, resource, data);
  if (!resource.check_plan || op.failed()) return;
  if (auto context = instance.publishedContext()) op.add(resource.check_plan(data, *context));
}

// Validation of a resource or data source configuration.
template <typename T>
Diagnostics validateTyped(std::vector<std::string> secrets, std::string_view what,
                          const std::shared_ptr<const T>& definition, std::string_view type,
                          const Value::Map& config) {
  Op op(std::move(secrets));
  op.run(base::format("validation of %s", type), [&] {
    // error returns nothing, so returning its call records the message and leaves the lambda in
    // one statement. The operations below use the same form.
    if (!definition) return op.error(base::format("Unknown %s type %q", what, type));
    SetCompletions sets;
    ValidatedConfig v = validateInto(op, definition->schema, config, sets);
    // Decided at compile time, because this template also serves data sources, for which no such
    // check is run.
    if constexpr (std::is_same_v<T, Resource>) {
      checkConfig(op, *definition,
                  Data::fromConverted(schemaOf(definition), Data::Mode::kValidate,
                                      std::move(v.converted), {}, ""));
    }
  });
  return op.finish();
}

// Apply needs a configuration that is known in full.
bool requireKnown(Op& op, const Value::Map& converted) {
  // Goes through all attributes instead of stopping at the first, so one run reports every unknown
  // value. The path names the top-level attribute, even where the unknown part lies deeper.
  bool known = true;
  for (const auto& [name, v] : converted) {
    if (v.containsUnknown()) {
      op.error(base::format("The value of %q is not known at apply time", name), {name});
      known = false;
    }
  }
  return known;
}

// A stored state in declared kinds; attributes the schema no longer
// declares are dropped.
std::optional<Value::Map> typedState(Op& op, const Schema& schema, const State& state) {
  // Strict conversion: one attribute that does not fit its declared kind makes the whole result
  // nullopt, with the error already in op, so callers just return.
  Value::Map out;
  AttributePath path;
  bool failed = false;
  forEachGiven(schema, state.attributes,
               [&](const std::string& name, const Attribute* attr, const Value& v) {
                 // The callback cannot end the walk, so after a failure the flag makes the
                 // remaining calls do nothing and only the first error is reported.
                 if (failed || attr == nullptr) return;
                 // One path object is reused for all attributes. The index picks the string
                 // alternative of the step explicitly.
                 path.assign(1, PathStep(std::in_place_index<0>, name));
                 auto c = convertTyped(*attr, v, path, /*allow_unknown=*/false);
                 if (!c) {
                   op.error(base::format("Invalid stored state: %s", c.error().text()),
                            c.error().path);
                   failed = true;
                   return;
                 }
                 appendEntry(out, name, std::move(*c));
               });
  if (failed) return std::nullopt;
  op.addSecrets(schema, out);
  return out;
}

// The stored values, in declared kinds, of the attributes that can hold a
// secret: all that the secret search of a stored state looks at.
Value::Map storedSecrets(const Schema& schema, const Value::Map& raw) {
  Value::Map out;
  AttributePath path;
  forEachGiven(schema, raw, [&](const std::string& name, const Attribute* attr, const Value& v) {
    if (attr == nullptr || !holdsSecrets(*attr)) return;
    path.assign(1, PathStep(std::in_place_index<0>, name));
    // Unlike typedState, this accepts unknown values and passes over an attribute that does not
    // convert, so collecting secrets adds no error of its own to a refresh.
    if (auto c = convertTyped(*attr, v, path, /*allow_unknown=*/true)) {
      appendEntry(out, name, std::move(*c));
    }
  });
  return out;
}

// kKept means a failure whose error is already in op, kGone that the object no longer exists, and
// kRead that the fresh state has been filled in. Callers choose what kGone means: a refresh drops
// the state, an import reports an error.
enum class Refreshed { kKept, kGone, kRead };

// Existence test, then read, of the object with this identifier and stored
// values (converted to their declared kinds). A failure keeps the prior
// state whole: the partial writes of a failed read are never recorded.
Refreshed refresh(Op& op, std::string_view type, const Resource& resource,
                  const std::shared_ptr<const Schema>& schema, const Context& context,
                  const std::string& id, const Value::Map& stored, State& out) {
  std::any fetched;      // what the existence test fetched, for the read
  Value::Map converted;  // the stored values the existence test converted
  if (resource.exists) {
    Data probe = Data::forRefresh(schema, stored, id);
    auto exists = op.call<base::Result<bool>>(base::format("exists of %s", type),
                                              [&] { return resource.exists(probe, context); });
    if (!exists) {
      op.error(exists.error().text);
      return Refreshed::kKept;
    }
    if (!*exists) return Refreshed::kGone;
    // What the test fetched is handed to the read, so the read can use it instead of asking the
    // service again.
    fetched = probe.takeFetched();
    // The existence test cannot change the stored values: the read starts from them.
    converted = probe.releaseStored();
  }
  // The read gets a new Data, and only the fetched object and the converted values pass over from
  // the probe. Without an existence test both are empty here.
  Data data = Data::forRefresh(schema, stored, id, std::move(converted));
  data.keepFetched(std::move(fetched));
  auto status = op.call<base::Status>(base::format("read of %s", type),
                                      [&] { return resource.read(data, context); });
  if (!status) {
    op.error(status.error().text);
    return Refreshed::kKept;
  }
  // A read reports a vanished object by clearing the identifier. This is not an error, and out
  // stays untouched.
  if (data.id().empty()) return Refreshed::kGone;
  out = State{data.id(), stateAfter(*schema, data.storedUnwritten(), data.writes())};
  return Refreshed::kRead;
}

}  // namespace

std::string pathText(const AttributePath& path) {
  std::string out;
  appendPathName(out, path);
  return out;
}

void appendPathName(std::string& out, const AttributePath& path) {
  // The dot depends on what this call has written, not on what out held before. With out "in " and
  // the path metric, 0, name, the result is "in metric[0].name", with no dot before "metric".
  const size_t start = out.size();
  for (const PathStep& step : path) {
    if (const auto* name = std::get_if<std::string>(&step)) {
      if (out.size() != start) out += '.';
      out += *name;
    } else {
      // A 64-bit integer takes at most 20 characters with its sign, so the conversion always fits.
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, std::get<int64_t>(step)).ptr;
      out += '[';
      out.append(digits, end);
      out += ']';
    }
  }
}

bool hasErrors(const Diagnostics& diagnostics) {
  for (const Diagnostic& d : diagnostics) {
    if (d.severity == Severity::kError) return true;
  }
  return false;
}

// The definition must not be null: the operations follow it without a test.
ProviderInstance::ProviderInstance(std::shared_ptr<const Provider> definition)
    : definition_(std::move(definition)) {}

std::shared_ptr<const ProviderInstance::Published> ProviderInstance::published() const {
  // The lock covers only the copy of the pointer. The caller then owns a share of the published
  // data, so a long operation holds no lock while it runs.
  std::lock_guard<std::mutex> lock(mu_);
  return published_;
}

std::vector<std::string> ProviderInstance::settingSecrets() const {
  auto p = published();
  return p ? p->secrets : std::vector<std::string>{};
}

Context ProviderInstance::operationContext(const Published& published, const ProgressFunc& progress,
                                           std::vector<std::string> secrets) const {
  // Without a progress function or the provider's own hook, the operation uses the published
  // context as it is.
  if (!progress || !definition_->operation_context) return published.context;
  // The wrapper owns copies of the callback and the secrets, so it does not depend on the Op
  // staying alive. Secrets added to the Op later do not reach it, so the context must be made
  // after they are collected.
  ProgressFunc scrubbed = [progress, secrets = std::move(secrets)](std::string_view message) {
    progress(scrubText(std::string(message), secrets));
  };
  return definition_->operation_context(published.context, std::move(scrubbed));
}

bool ProviderInstance::configured() const {
  return published() != nullptr;
}

std::shared_ptr<const Context> ProviderInstance::publishedContext() const {
  auto p = published();
  if (!p) return nullptr;
  // Points at the context but shares ownership of the whole published object, which therefore
  // lives as long as the returned pointer.
  return std::shared_ptr<const Context>(p, &p->context);
}

Diagnostics ProviderInstance::validateProviderConfig(const Value::Map& config) const {
  Op op(settingSecrets());
  op.run("validation of the provider settings", [&] {
    SetCompletions sets;
    // Settings filled in as unknown let validation run on a configuration whose required settings
    // are still missing. configure passes the configuration as it is, so there they are checked.
    validateInto(op, definition_->schema, withRequiredPending(definition_->schema, config), sets);
  });
  return op.finish();
}

Diagnostics ProviderInstance::validateResourceConfig(std::string_view type,
                                                     const Value::Map& config) const {
  return validateTyped(settingSecrets(), "resource", definition_->resource(type), type, config);
}

Diagnostics ProviderInstance::validateDataSourceConfig(std::string_view type,
                                                       const Value::Map& config) const {
  return validateTyped(settingSecrets(), "data source", definition_->dataSource(type), type,
                       config);
}

Diagnostics ProviderInstance::configure(const Value::Map& config) {
  // Held for the whole configuration, so of two simultaneous calls the second waits and then finds
  // the provider configured. The separate mu_ keeps other operations from waiting while the
  // provider's function runs.
  std::lock_guard<std::mutex> once(configure_mu_);
  Op op(settingSecrets());
  op.run("configuration of the provider", [&] {
    if (configured()) return op.error("The provider is already configured");
    const Schema& schema = definition_->schema;
    SetCompletions sets;
    ValidatedConfig v = validateInto(op, schema, config, sets);
    // Nothing is published on this or any other early return, so configure can be called again
    // after a failure.
    if (op.failed()) return;
    Data settings = Data::forConfig(schemaOf(definition_), config);
    // A provider without a configure function gets this default context published and counts as
    // configured all the same.
    Context context;
    if (definition_->configure) {
      auto result = op.call<base::Result<Context>>(
          "configuration of the provider", [&] { return definition_->configure(settings); });
      if (!result) return op.error(result.error().text);
      context = std::move(*result);
    }
    // Filled completely before the pointer is set under the lock, so other threads see either no
    // configuration or a finished one.
    auto p = std::make_shared<Published>();
    p->context = std::move(context);
    // Stored with the context because every later operation starts its own list of secrets from
    // these.
    collectSecrets(schema, withDefaults(schema, v.converted, sets), p->secrets);
    std::lock_guard<std::mutex> lock(mu_);
    published_ = std::move(p);
  });
  return op.finish();
}

PlanResult ProviderInstance::planResourceChange(std::string_view type,
                                                const std::optional<State>& prior,
                                                const std::optional<Value::Map>& config) const {
  PlanResult result;
  Op op(settingSecrets());
  op.run(base::format("plan of %s", type), [&] {
    auto resource = definition_->resource(type);
    if (!resource) return op.error(base::format("Unknown resource type %q", type));
    // The type is still checked for a destroy, but the result has no planned state.
    if (!config) return;  // destroy
    const Schema& schema = resource->schema;
    // Shared because the Data objects made below hold it too, so sets completed during validation
    // are reused in the later steps.
    const auto sets = std::make_shared<SetCompletions>();
    ValidatedConfig v = validateInto(op, schema, *config, *sets);
    if (op.failed()) return;
    // Serves both a new object and the second half of a replacement. It plans with no stored
    // values and an empty identifier, since only the create can give one.
    const auto planCreate = [&](Value::Map converted) {
      const Data data = Data::fromConverted(schemaOf(resource), Data::Mode::kCreate,
                                            std::move(converted), {}, "", sets);
      checkPlan(op, *resource, data, *this);
      if (op.failed()) return;
      result.planned_state = State{"", plannedValues(schema, data.config(), nullptr, sets.get())};
    };
    if (!prior) return planCreate(std::move(v.converted));
    std::optional<Value::Map> stored = typedState(op, schema, *prior);
    if (!stored) return;
    // Must come before data is built, because the next statement moves both the converted
    // configuration and the stored values away.
    Value::Map planned = plannedValues(schema, v.converted, &*stored, sets.get());
    const Data data =
        Data::fromConverted(schemaOf(resource), Data::Mode::kUpdate, std::move(v.converted),
                            std::move(*stored), prior->id, sets);
    Difference diff = diffPlanned(schema, planned, data.stored(), data);
    // Only the data of the operation that will really run is checked: the update here, or the
    // create in planCreate, never both.
    if (diff.requires_replace.empty()) {
      checkPlan(op, *resource, data, *this);
      if (op.failed()) return;
      result.planned_state = State{prior->id, std::move(planned)};
      return;
    }
    // A replacement is a delete, then a create: plan what the create gives.
    result.requires_replace = std::move(diff.requires_replace);
    // The converted configuration was moved into data, so it is taken back from there.
    planCreate(data.config());
  });
  result.diagnostics = op.finish();
  return result;
}

ApplyResult ProviderInstance::applyResourceChange(std::string_view type,
                                                  const std::optional<State>& prior,
                                                  const std::optional<State>& planned,
                                                  const std::optional<Value::Map>& config,
                                                  const ProgressFunc& progress) const {
  ApplyResult result;
  result.new_state = prior;  // whatever fails keeps what was recorded
  Op op(settingSecrets());
  op.run(base::format("apply of %s", type), [&] {
    auto resource = definition_->resource(type);
    if (!resource) return op.error(base::format("Unknown resource type %q", type));
    auto published = this->published();
    if (!published) return op.error("The provider is not configured");
    // Made when the operation is about to run, once its secrets are known.
    auto context = [&] { return operationContext(*published, progress, op.secrets()); };
    const Schema& schema = resource->schema;
    const auto shared_schema = schemaOf(resource);

    // A missing plan or configuration means delete. planned is only tested for presence: the
    // values to apply are computed again below from the configuration and the prior state.
    if (!planned || !config) {
      // Nothing is recorded, so there is nothing to delete, and the new state is already empty.
      if (!prior) return;
      Value::Map stored = convertStoredMap(schema, prior->attributes);
      op.addSecrets(schema, stored);
      if (!resource->del) return op.error(base::format("%s has no delete operation", type));
      Data data =
          Data::fromConverted(shared_schema, Data::Mode::kStored, {}, std::move(stored), prior->id);
      auto status = op.call<base::Status>(base::format("delete of %s", type),
                                          [&] { return resource->del(data, context()); });
      if (!status) return op.error(status.error().text);
      // Reached only after a successful delete. Until then the result holds the prior state, so a
      // failed delete leaves the object recorded.
      result.new_state.reset();
      return;
    }

    const auto sets = std::make_shared<SetCompletions>();
    ValidatedConfig v = validateInto(op, schema, *config, *sets);
    // A plan may hold unknown values, but from here on the provider acts on them, so each must be
    // known.
    if (op.failed() || !requireKnown(op, v.converted)) return;

    if (!prior) {
      if (!resource->create) return op.error(base::format("%s has no create operation", type));
      // Computed before the converted configuration is moved into data.
      Value::Map values = plannedValues(schema, v.converted, nullptr, sets.get());
      Data data = Data::fromConverted(shared_schema, Data::Mode::kCreate, std::move(v.converted),
                                      {}, "", sets);
      auto status = op.call<base::Status>(base::format("create of %s", type),
                                          [&] { return resource->create(data, context()); });
      // The last identifier the create set, even if it was cleared later on,
      // so that an object the service holds is never forgotten.
      const std::string& id = data.lastNonEmptyId();
      // A failed create does not return here. If it had set an identifier, the object may exist in
      // part, so the error is reported and the state recorded as well.
      if (!status) op.error(status.error().text);
      // Without an identifier there is nothing to record, and the new state stays empty like the
      // prior one. A create that failed has its error already, so only one that reported success
      // gets this message.
      if (id.empty()) {
        if (status) {
          op.error(base::format(
              "%s: the create reported success but set no identifier; nothing was recorded", type));
        }
        return;
      }
      // If a create sets "a1", clears it and reports success, data.id() is empty while id is "a1":
      // the error is added and the state is still recorded under "a1".
      if (status && data.id().empty()) {
        op.error(base::format(
            "%s: the create cleared the identifier %q after setting it; it stays recorded", type,
            id));
      }
      try {
        result.new_state = State{id, stateAfter(schema, values, data.writes())};
      } catch (...) {
        // Keep the identifier at least; the next refresh fills the rest.
        result.new_state = State{id, {}};
        // Passed on to op.run, which turns it into an error. The state assigned just above remains
        // in the result.
        throw;
      }
      return;
    }

    std::optional<Value::Map> stored = typedState(op, schema, *prior);
    if (!stored) return;
    // Computed before the next statement moves the configuration and the stored values into data.
    Value::Map values = plannedValues(schema, v.converted, &*stored, sets.get());
    // The difference and the update read the same data: the suppressors
    // that the difference runs only read it.
    Data data = Data::fromConverted(shared_schema, Data::Mode::kUpdate, std::move(v.converted),
                                    std::move(*stored), prior->id, sets);
    Difference diff = diffPlanned(schema, values, data.stored(), data);
    // An update never turns into a delete and create here. Only the first attribute that forces a
    // replacement is named in the error.
    if (!diff.requires_replace.empty()) {
      return op.error(base::format("%s: %q cannot change in place; the object must be replaced",
                                   type, pathText(diff.requires_replace.front())),
                      diff.requires_replace.front());
    }
    if (!resource->update) return op.error(base::format("%s has no update operation", type));
    auto status = op.call<base::Status>(base::format("update of %s", type),
                                        [&] { return resource->update(data, context()); });
    // Unlike a failed create, a failed update records none of its writes: the result keeps the
    // prior state whole.
    if (!status) return op.error(status.error().text);
    if (data.id().empty()) {
      op.error(base::format("%s: the update cleared the identifier %q; it stays recorded", type,
                            data.lastNonEmptyId()));
    }
    // An update may change the identifier but cannot lose it: if it was cleared, the last one that
    // was not empty is recorded.
    result.new_state = State{data.lastNonEmptyId(), stateAfter(schema, values, data.writes())};
  });
  result.diagnostics = op.finish();
  return result;
}

ReadResult ProviderInstance::readResource(std::string_view type, const State& state,
                                          const ProgressFunc& progress) const {
  ReadResult result;
  Op op(settingSecrets());
  // Whatever fails, an exception included, keeps the state as it was.
  Refreshed outcome = Refreshed::kKept;
  // Filled by refresh only for kRead, and declared outside the lambda so that it outlives the run.
  State fresh;
  op.run(base::format("read of %s", type), [&] {
    auto resource = definition_->resource(type);
    if (!resource) return op.error(base::format("Unknown resource type %q", type));
    auto published = this->published();
    if (!published) return op.error("The provider is not configured");
    // Must come before operationContext, which copies the secrets for scrubbing progress messages.
    op.addSecrets(resource->schema, storedSecrets(resource->schema, state.attributes));
    outcome = refresh(op, type, *resource, schemaOf(resource),
                      operationContext(*published, progress, op.secrets()), state.id,
                      state.attributes, fresh);
  });
  switch (outcome) {
    case Refreshed::kKept:
      result.new_state = state;
      break;
    // The new state stays unset and no error is added, which tells the caller that the object is
    // gone.
    case Refreshed::kGone:
      break;
    case Refreshed::kRead:
      result.new_state = std::move(fresh);
      break;
  }
  result.diagnostics = op.finish();
  return result;
}

ImportResult ProviderInstance::importResourceState(std::string_view type, std::string_view id,
                                                   const ProgressFunc& progress) const {
  ImportResult result;
  Op op(settingSecrets());
  op.run(base::format("import of %s", type), [&] {
    auto resource = definition_->resource(type);
    if (!resource) return op.error(base::format("Unknown resource type %q", type));
    if (!resource->importer) {
      return op.error(base::format("The resource type %s cannot be imported", type));
    }
    auto published = this->published();
    if (!published) return op.error("The provider is not configured");
    const Context context = operationContext(*published, progress, op.secrets());
    const auto schema = schemaOf(resource);

    // The importer starts from the identifier alone, with no attribute values.
    Data given = Data::forStored(schema, State{std::string(id), {}});
    std::vector<Data> imported;
    if (resource->importer->state) {
      auto list = op.call<base::Result<std::vector<Data>>>(base::format("import of %s", type), [&] {
        return resource->importer->state(given, context);
      });
      if (!list) return op.error(list.error().text);
      imported = std::move(*list);
    } else {
      // Without a state function the given identifier is taken as the object's own, and the
      // refresh below fills in the attributes.
      imported.push_back(std::move(given));
    }
    // One identifier may lead to several objects. Each is read from the service on its own, so a
    // failure of one adds an error and the others are still imported.
    for (const Data& data : imported) {
      // What the importer wrote serves only as the stored values for the refresh. The state
      // returned to the caller is the one just read.
      State state{data.id(), stateAfter(*schema, data.stored(), data.writes())};
      if (state.id.empty()) {
        op.error(
            base::format("Cannot import %s %q: the import gave an empty identifier", type, id));
        continue;
      }
      State fresh;
      switch (refresh(op, type, *resource, schema, context, state.id, state.attributes, fresh)) {
        // refresh has recorded the error already, so the object is merely left out.
        case Refreshed::kKept:
          break;
        case Refreshed::kGone:
          op.error(base::format("Cannot import %s %q: the object does not exist", type, state.id));
          break;
        case Refreshed::kRead:
          result.imported.push_back(ImportedResource{std::string(type), std::move(fresh)});
          break;
      }
    }
  });
  result.diagnostics = op.finish();
  return result;
}

LookUpResult ProviderInstance::lookUpResource(std::string_view type,
                                              const std::map<std::string, std::string>& look_for,
                                              const ProgressFunc& progress) const {
  LookUpResult result;
  Op op(settingSecrets());
  op.run(base::format("look-up of %s", type), [&] {
    auto resource = definition_->resource(type);
    if (!resource) return op.error(base::format("Unknown resource type %q", type));
    if (!resource->look_up) {
      return op.error(base::format("Objects of %s cannot be looked up on the service", type));
    }
    auto published = this->published();
    if (!published) return op.error("The provider is not configured");
    const Context context = operationContext(*published, progress, op.secrets());
    // Gives identifiers only and reads no object. If the call fails, the list in the result stays
    // empty.
    auto ids = op.call<base::Result<std::vector<std::string>>>(
        base::format("look-up of %s", type), [&] { return resource->look_up(look_for, context); });
    if (!ids) return op.error(ids.error().text);
    result.ids = std::move(*ids);
  });
  result.diagnostics = op.finish();
  return result;
}

ReadDataSourceResult ProviderInstance::readDataSource(std::string_view type,
                                                      const Value::Map& config,
                                                      const ProgressFunc& progress) const {
  ReadDataSourceResult result;
  Op op(settingSecrets());
  op.run(base::format("read of %s", type), [&] {
    auto source = definition_->dataSource(type);
    if (!source) return op.error(base::format("Unknown data source type %q", type));
    auto published = this->published();
    if (!published) return op.error("The provider is not configured");
    const Schema& schema = source->schema;
    SetCompletions sets;
    ValidatedConfig v = validateInto(op, schema, config, sets);
    // As in apply, the provider's function runs only on a configuration that is valid and known in
    // full.
    if (op.failed() || !requireKnown(op, v.converted)) return;
    // The read starts with the configuration and defaults, computed values
    // unset and no identifier.
    Data data =
        Data::fromConverted(schemaOf(source), Data::Mode::kConfig, std::move(v.converted), {}, "");
    const Context context = operationContext(*published, progress, op.secrets());
    auto status = op.call<base::Status>(base::format("read of %s", type),
                                        [&] { return source->read(data, context); });
    if (!status) return op.error(status.error().text);
    // The configuration was moved into data, so it is taken from there. With no prior state, the
    // planned values rest on the configuration and the schema alone, and the writes of the read
    // are laid over them.
    Value::Map base = plannedValues(schema, data.config(), nullptr);
    // An empty identifier is recorded as it is, whereas a resource read takes it to mean that the
    // object is gone. After a failed read the state stays unset.
    result.state = State{data.id(), stateAfter(schema, base, data.writes())};
  });
  result.diagnostics = op.finish();
  return result;
}

}  // namespace sdk
