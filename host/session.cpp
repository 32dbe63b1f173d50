/*
 * Carries a run's shared steps from the declaration to a refreshed state. loadDeclaration reads
 * the file and puts in the variables, startPlugin fetches the schema, and checkDeclaration needs
 * both before it builds the dependency graph and order. Calls to the plug-in go through client_,
 * so startPlugin must have succeeded before validateConfigs, configureProvider or refresh. Most
 * steps print their own problems and return false, so a caller only has to stop.
 */
#include "host/session.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/format.h"
#include "host/reference.h"
#include "host/state_file.h"
#include "host/walker.h"

namespace host {
namespace {

// Replaces the variables in each text of value, in place, adding to
// sensitive (when given) the path of each text a sensitive variable fed, so
// that a nested attribute is hidden on its own. steps: the path of value,
// extended and restored on the way down.
base::Status substituteAt(Json& value, Json& steps, const Variables& variables,
                          const VariableValues& values, std::set<std::string>* sensitive) {
  if (value.is_array() || value.is_object()) {
    const bool list = value.is_array();
    size_t index = 0;
    // For a list, items() gives the index as a text, so a separate counter supplies the number.
    // The steps ["http", 0, "url"] can then be written as "http[0].url".
    for (auto& [key, element] : value.items()) {
      if (list) {
        steps.push_back(index++);
      } else {
        steps.push_back(key);
      }
      auto done = substituteAt(element, steps, variables, values, sensitive);
      // The step is removed before the result is looked at, so steps is restored on failure as
      // well.
      steps.erase(steps.size() - 1);
      if (!done) return done;
    }
    return {};
  }
  // Only a text can name a variable.
  if (!value.is_string() || value.get_ref<const std::string&>().find("${") == std::string::npos) {
    return {};
  }
  bool used = false;
  auto done = substituteVariables(value, variables, values, used);
  if (!done) return std::unexpected(done.error());
  value = std::move(*done);
  if (used && sensitive != nullptr) sensitive->insert(attributePathText(steps));
  return {};
}

}  // namespace

// A parallelism of zero or less still gives one service slot.
Session::Session(const Options& options, Console& console)
    : options_(options), console_(console), service_slots_(std::max(1, options.parallelism)) {}

// For work that does not wait on the service: parallelism 10 gives 10 on 4 cores and 16 on 16
// cores. hardware_concurrency may return 0 when the count is not known, and then the option
// decides.
int Session::localParallelism() const {
  return std::max(options_.parallelism, static_cast<int>(std::thread::hardware_concurrency()));
}

bool Session::loadDeclaration() {
  auto declaration = host::loadDeclaration(options_.declaration_path);
  if (!declaration) {
    console_.error(declaration.error().text);
    return false;
  }
  declaration_ = std::move(*declaration);
  return applyVariables();
}

// Puts the variable values into provider settings, objects and outputs, in place. A bad attribute
// or output is printed and the work goes on, so one run shows the problems of all of them; ok
// remembers that there was one.
bool Session::applyVariables() {
  std::vector<std::string> warnings;
  // Preset values are taken as they are and bypass the variables given in the options.
  auto values = options_.preset_variables
                    ? base::Result<VariableValues>(*options_.preset_variables)
                    : host::variableValues(declaration_.variables, options_.variables,
                                           options_.unset_variables_unknown, warnings);
  // Warnings come out before values is checked, so they are shown even when the values are
  // refused.
  for (const auto& w : warnings)
    console_.warning(w);
  if (!values) {
    console_.error(values.error().text);
    return false;
  }
  variable_values_ = std::move(*values);
  const Variables& variables = declaration_.variables;
  bool ok = true;
  // Each top-level attribute apart, so that a problem names it; sensitive
  // receives the path of each text a sensitive variable fed.
  auto substituteMembers = [&](Json& object, const std::string& address,
                               std::set<std::string>* sensitive) {
    for (auto& [key, element] : object.items()) {
      // Only a text holding "${" can name a variable: most attributes hold none.
      if (!mayHoldReference(element)) continue;
      // The path starts with the attribute's own key, so that what substituteAt records is
      // complete from the object's top level.
      Json steps = Json::array({key});
      auto done = substituteAt(element, steps, variables, variable_values_, sensitive);
      if (!done) {
        console_.error(
            attributeProblem(declaration_, address, Json::array({key}), done.error().text));
        ok = false;
      }
    }
  };
  substituteMembers(declaration_.provider_config, "provider " + declaration_.provider_name,
                    nullptr);
  // References are refused in provider settings (checkDeclaration says so);
  // here only the escapes are read.
  auto settings =
      resolveReferences(declaration_.provider_config, [](const Reference&) -> base::Result<Json> {
        return base::fail("no references in provider settings");
      });
  // If the settings cannot be resolved, the substituted configuration is kept and this function
  // does not fail, since the refusal belongs to checkDeclaration.
  provider_settings_ = settings ? std::move(*settings) : declaration_.provider_config;
  for (auto& [address, object] : declaration_.objects)
    substituteMembers(object.config, address, &object.sensitive);
  for (auto& [name, output] : declaration_.outputs) {
    // An output has no set of paths: one flag says whether a sensitive variable went into its
    // value.
    auto value = substituteVariables(output.value, variables, variable_values_,
                                     output.uses_sensitive_variable);
    if (!value) {
      console_.error(base::format("%s: output %q: %s",
                                  declaration_.source.locate({"output", name, "value"}), name,
                                  value.error().text));
      ok = false;
      continue;
    }
    output.value = std::move(*value);
  }
  return ok;
}

bool Session::startPlugin() {
  PluginOptions plugin;
  plugin.path = pluginPath(options_.plugin_flag);
  plugin.log_path = options_.log_path;
  plugin.level = options_.log_level;
  auto started = Plugin::start(plugin);
  if (!started) {
    console_.error(started.error().text);
    return false;
  }
  plugin_ = std::move(*started);
  // The client keeps a reference to the plug-in, so plugin_ must be set first and stay in place as
  // long as client_ is used.
  client_ = std::make_unique<ProviderClient>(*plugin_);
  // Asks for the plug-in's progress notifications too.
  auto answer = client_->call("GetSchema", R"({"progress":true})");
  if (!answer) {
    console_.error(base::format("reading the plug-in's schema: %s", answer.error().text));
    return false;
  }
  // An answer can arrive and still report failure in its diagnostics, so this is checked apart
  // from the call itself.
  if (answer->failed()) {
    console_.error(base::format("reading the plug-in's schema: %s", answer->errorText()));
    return false;
  }
  auto schema = parseSchema(answer->result);
  if (!schema) {
    console_.error(schema.error().text);
    return false;
  }
  schema_ = std::move(*schema);
  return true;
}

// Needs the schema from startPlugin. Problems of objects and of outputs are gathered and printed
// together, and the graph is built only from a declaration that has none. On success graph_ holds
// each object's dependencies, referenced_ the addresses that something refers to, and order_ the
// order derived from the graph.
bool Session::checkDeclaration() {
  auto problems = host::checkDeclaration(declaration_, schema_);
  if (!declaration_.outputs.empty()) {
    // What outputs may refer to, with the paths that are sensitive.
    std::map<std::string, std::set<std::string>> declared;
    for (const auto& [address, object] : declaration_.objects)
      declared.emplace(address, object.sensitive);
    for (auto& p : checkOutputs(declaration_.outputs, declared, schema_, declaration_.source))
      problems.push_back(std::move(p));
  }
  for (const auto& p : problems)
    console_.error(p);
  if (!problems.empty()) return false;
  graph_.clear();
  for (const auto& [address, object] : declaration_.objects) {
    const auto& dependencies =
        graph_.emplace_hint(graph_.end(), address, dependenciesOf(object))->second;
    referenced_.insert(dependencies.begin(), dependencies.end());
  }
  // What outputs refer to is kept through apply, as for references.
  referenced_.merge(outputDependencies(declaration_.outputs));
  auto order = dependencyOrder(graph_);
  if (!order) {
    console_.error(order.error().text);
    return false;
  }
  order_ = std::move(*order);
  return true;
}

// The callback holds its own copy of the address, as the caller's string may be gone when a
// message arrives. It also uses this session's console, so the session must outlive the call. An
// empty address leaves out the prefix.
CallOptions Session::callOptions(const std::string& address) {
  CallOptions options;
  options.address = address;
  options.progress = [this, address](std::string_view message) {
    console_.warning(address.empty() ? std::string(message)
                                     : address + ": " + std::string(message));
  };
  return options;
}

// Unlike request, prints neither the error nor the answer's diagnostics; both are left to the
// caller.
base::Result<Answer> Session::rawRequest(const std::string& address, const std::string& method,
                                         const std::string& params) {
  return client_->call(method, params, callOptions(address));
}

// Prints errors and warnings alike, each on the matching console channel, and does not judge the
// answer: callers ask failed() for that.
void Session::report(const std::string& address, const Answer& answer) {
  for (const auto& d : answer.diagnostics) {
    // An error about an attribute points at it in the declaration; one
    // about the operation (a refusal, an outage) is no mistake of the file.
    std::string text;
    if (!address.empty() && !d.attribute.empty()) {
      text = attributeProblem(declaration_, address, d.path, d.summary);
    } else {
      // At most one of these two prefixes is added, since a diagnostic with both an address and an
      // attribute took the branch above.
      if (!address.empty()) text = address + ": ";
      if (!d.attribute.empty()) text += base::format("attribute %q: ", d.attribute);
      text += d.summary;
    }
    if (d.error) {
      console_.error(text);
    } else {
      console_.warning(text);
    }
  }
}

// Returns true only when an answer came and holds no error. Without an answer the caller's object
// stays as it was; with a failed one it is filled in, so its diagnostics can still be read. In
// both cases the problem has already been printed.
bool Session::request(const std::string& address, const std::string& method,
                      const std::string& params, Answer& answer) {
  auto result = client_->call(method, params, callOptions(address));
  if (!result) {
    console_.error(address.empty() ? result.error().text : address + ": " + result.error().text);
    return false;
  }
  answer = std::move(*result);
  report(address, answer);
  return !answer.failed();
}

namespace {

// How the provider says that an object it was asked about is not on the
// service (its API client keeps the status code in every error text).
bool saysMissing(const std::string& text) {
  // Either text is enough. The space before "not found" means that a summary beginning with those
  // words does not match.
  return text.find("API response code 404:") != std::string::npos ||
         text.find(" not found") != std::string::npos;
}

// The advice about -refresh=false is added only for a read, because skipping the refresh does not
// help an update or a deletion.
std::string missingHint(const std::string& address, bool reading) {
  return base::format(
      "\n  The object may have been deleted outside gantrel-lite. To forget it (the next apply "
      "creates it again):\n    gantrel-lite state rm %s%s",
      address,
      reading ? "\n  To go on without reading the service, add -refresh=false to plan, apply or "
                "destroy."
              : "");
}

}  // namespace

// Works like request for an object that should exist on the service, but adds advice to errors
// that say it is missing. The hint goes into the summary before report prints it, so it also stays
// in the answer the caller receives.
bool Session::requestOnObject(const std::string& address, const std::string& method,
                              const std::string& params, Answer& answer) {
  auto result = client_->call(method, params, callOptions(address));
  if (!result) {
    console_.error(address + ": " + result.error().text);
    return false;
  }
  answer = std::move(*result);
  for (auto& d : answer.diagnostics) {
    if (d.error && saysMissing(d.summary))
      d.summary += missingHint(address, method == "ReadResource");
  }
  report(address, answer);
  return !answer.failed();
}

// Checks the provider settings, then each object on its own, and carries on after a failure. It
// uses provider_settings_ from applyVariables and the running client, but does not configure the
// provider.
bool Session::validateConfigs() {
  bool ok = true;
  Answer answer;
  const std::string provider = "provider " + declaration_.provider_name;
  // objectText is given JSON text for each member, which is why values pass through compact first.
  if (!request(provider, "ValidateProviderConfig",
               objectText({{"config", compact(provider_settings_)}}), answer)) {
    ok = false;
  }
  std::vector<const Declared*> objects;
  for (const auto& [_, object] : declaration_.objects)
    objects.push_back(&object);
  // Atomic because the walk may run objects on several threads at once.
  std::atomic<bool> failed = false;
  WalkOptions walk;
  walk.parallelism = localParallelism();
  walk.run = [&](size_t i) -> base::Status {
    const Declared& object = *objects[i];
    // Other objects' values are not known here, so every reference resolves to unknown. A text
    // such as "a-${t.n.x}" becomes unknown as a whole, while attributes without references are
    // checked with their real values.
    auto config = resolveReferences(
        object.config, [](const Reference&) -> base::Result<Json> { return unknownValue(); });
    if (!config) {
      console_.error(object.address.text() + ": " + config.error().text);
      failed = true;
      return {};
    }
    // Each object has an answer of its own, as a shared one would be overwritten by parallel
    // calls.
    Answer a;
    const char* method =
        object.address.data ? "ValidateDataSourceConfig" : "ValidateResourceConfig";
    if (!request(object.address.text(), method,
                 objectText({{"type", compact(object.address.type)}, {"config", compact(*config)}}),
                 a)) {
      failed = true;
    }
    // Every object is validated, so that all problems show at once; only a
    // plug-in that is gone stops the walk.
    if (pluginBroken()) return base::fail("the plug-in is gone");
    return {};
  };
  walk.stop_requested = [&] { return interrupted(); };
  // One empty dependency list per object: validation needs no order, so the walk may start them in
  // any.
  const std::vector<std::vector<size_t>> independent(objects.size());
  host::walk(independent, walk);
  // The walk's result is not used. Failures are read from the flags, and an interrupted run counts
  // as failed because some objects may not have been checked.
  return ok && !failed && !pluginBroken() && !interrupted();
}

// The settings are validated first, and && keeps ConfigureProvider from being sent when that
// fails. Both calls share one answer, since only success matters here.
bool Session::configureProvider() {
  Answer answer;
  const std::string provider = "provider " + declaration_.provider_name;
  const std::string params = objectText({{"config", compact(provider_settings_)}});
  return request(provider, "ValidateProviderConfig", params, answer) &&
         request(provider, "ConfigureProvider", params, answer);
}

bool Session::loadState(State& state) {
  return takeState(readStateFile(options_.state_path), state);
}

// Leaves state untouched when loading failed, so the caller keeps what it had.
bool Session::takeState(base::Result<State> loaded, State& state) {
  if (!loaded) {
    console_.error(loaded.error().text);
    return false;
  }
  state = std::move(*loaded);
  return true;
}

// Describes the object in words, for example: a monitor with name "web" and host "h". Without
// anything to look for, only the type is named. Values are written as JSON, so texts keep their
// quotes.
std::string lookedFor(const PendingCreate& p) {
  std::string what = base::format("a %s", p.address.type);
  if (p.look_for.is_object() && !p.look_for.empty()) {
    std::vector<std::string> parts;
    for (const auto& [key, value] : p.look_for.items()) {
      parts.push_back(base::format("%s %s", key, value.dump()));
    }
    what += " with ";
    for (size_t i = 0; i < parts.size(); ++i) {
      // Nothing goes before the first part, " and " before the last and ", " before those between:
      // three parts read "a, b and c". With one part the first case wins, so no " and " appears.
      what += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
  }
  return what;
}

// Only warns: the pending entries stay in the state until one of the commands it names deals with
// them.
void Session::warnPendingCreates(const State& state) {
  for (const auto& [address, p] : state.pending) {
    const std::string what = lookedFor(p);
    console_.warning(base::format(
        "%s: a create started at %s was never answered (the run that sent it was interrupted, "
        "or the answer was lost), "
        "so the object may exist on the service without being in the state.\n"
        "  Look on the service for %s, created around that time.\n"
        "  To have it looked up, and imported if it exists:  gantrel-lite state resolve\n"
        "  If it exists, bring it under management:  gantrel-lite import %s ID\n"
        "  If it does not, let the next apply create it:  gantrel-lite state rm %s",
        address, p.started.empty() ? "an unknown time" : p.started, what, address, address));
  }
}

// Creates the ticker on first use, so a session that tracks nothing starts no thread. call_once
// matters because refreshOne runs inside a parallel walk, where two threads may ask for it at the
// same time.
ProgressTicker& Session::ticker() {
  std::call_once(ticker_started_,
                 [&] { ticker_ = std::make_unique<ProgressTicker>(console_, options_.progress); });
  return *ticker_;
}

// Has three outcomes: false means the read failed and was reported; true with an empty fresh means
// the object is gone; true with a value gives the new state. The state itself is not changed here,
// which lets several reads run side by side.
bool Session::refreshOne(const ResourceState& r, std::optional<ResourceState>& fresh) {
  const std::string address = r.address.text();
  Answer answer;
  {
    // The slot and the progress tracking both end with this block, so no "Still reading" line can
    // follow the lines printed below, and the slot is free again while the answer is examined.
    ServiceSlot slot(service_slots_);
    console_.out(base::format("%s: Refreshing state... [id=%s]", address, r.id));
    auto reading = ticker().track(address, "reading");
    if (!requestOnObject(address, "ReadResource",
                         objectText({{"type", compact(r.address.type)}, {"state", r.attributes}}),
                         answer)) {
      return false;
    }
  }
  const std::string* state = answer.state("new_state");
  // States are kept as text, so a JSON null arrives as the four characters "null".
  if (state == nullptr || *state == "null") {
    console_.out(base::format("%s: no longer exists on the service [id=%s]", address, r.id));
    fresh.reset();
    return true;
  }
  if (!state->starts_with('{')) {
    console_.error(address + ": the plug-in's read answer holds no state");
    return false;
  }
  // Starts from the old entry so that its other fields survive. The id is replaced only when the
  // new state holds one, so an answer without an id keeps the known one.
  fresh = r;
  fresh->attributes = *state;
  if (const std::string id = idOfText(*state); !id.empty()) fresh->id = id;
  return true;
}

// Reads all selected resources first and changes the state only after every read has succeeded. A
// failed or interrupted refresh therefore leaves the state exactly as it was. Resources that are
// not selected are neither read nor removed.
bool Session::refresh(State& state) {
  // These pointers lead into state.resources, which must not change while the walk runs.
  std::vector<const ResourceState*> resources;
  for (const auto& [address, r] : state.resources) {
    if (selected(address)) resources.push_back(&r);
  }
  // Sized up front, so that each parallel read writes to its own element without a lock.
  std::vector<std::optional<ResourceState>> fresh(resources.size());  // nullopt: gone
  WalkOptions walk;
  walk.parallelism = options_.parallelism;
  walk.stop_requested = [&] { return interrupted(); };
  walk.run = [&](size_t i) -> base::Status {
    if (!refreshOne(*resources[i], fresh[i])) return base::fail("refresh failed");
    return {};
  };
  const std::vector<std::vector<size_t>> independent(resources.size());
  auto result = host::walk(independent, walk);
  if (result.stopped || !result.errors.empty()) return false;
  for (size_t i = 0; i < resources.size(); ++i) {
    // The address is copied out before the entry it comes from is replaced or erased.
    const std::string address = resources[i]->address.text();
    if (fresh[i]) {
      state.resources[address] = std::move(*fresh[i]);
    } else {
      state.resources.erase(address);
    }
  }
  return true;
}

// Picks the texts by which a person could recognise the object on the service. {"name": "web",
// "host": "h", "timeout": 5} gives name and host: the number is no text, and "timeout" is not
// among the keys looked for.
Json Session::lookFor(const Address& address, const std::string& config) const {
  // The configuration's texts by name, read without parsing it where it is
  // in the compact form.
  std::map<std::string, std::string, std::less<>> texts;
  // The quick path needs a compact object; other input is parsed in full, and anything that is not
  // an object leaves texts empty.
  if (auto members = compactMembers(config); members && config.starts_with('{')) {
    for (const auto& [key, value] : *members) {
      if (auto text = compactString(value)) texts.emplace(key, std::move(*text));
    }
  } else if (const Json parsed = parseText(config); parsed.is_object()) {
    for (const auto& [key, value] : parsed.items()) {
      if (value.is_string()) texts.emplace(key, value.get<std::string>());
    }
  }
  Json out = Json::object();
  const auto& table = address.data ? schema_.data_sources : schema_.resources;
  auto block = table.find(address.type);
  // A rule set is known by its check and metric name.
  for (const char* key :
       {"name", "display_name", "title", "target", "host", "check", "metric_name"}) {
    auto value = texts.find(key);
    if (value == texts.end() || value->second.empty()) continue;
    if (block != table.end()) {
      const Attribute* attribute = block->second.find(key);
      // A value the schema marks as sensitive is left out of the result, even when its key is one
      // of those looked for.
      if (attribute != nullptr && attribute->sensitive) continue;
    }
    out[key] = value->second;
  }
  return out;
}

}  // namespace host
