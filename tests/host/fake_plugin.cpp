// A small stand-in plug-in for the host's tests: it speaks the plug-in
// protocol, serves one resource type ("fake_thing") and one data source
// ("fake_source"), and keeps its objects in a JSON file (FAKE_STORE) so
// that they outlive one run, as objects on a service do.
//
// Names of things choose faults: "fail-create...", "fail-after-create...",
// "fail-update...", "fail-delete...", "crash..." (exits while creating,
// after storing the object), "garbage..." (answers a line that is not
// JSON), "block..." (signals FAKE_STARTED, then waits on FAKE_RELEASE; both
// are FIFOs), "slow-MS..." (every change and read takes MS milliseconds),
// "retry..." (a create that reports two retries as Progress notifications
// when the host asked for them, and one for no request under way).
// FAKE_CREATE_DELAY_MS slows every create down. FAKE_SPACED_ANSWERS writes
// answers with white space in them. FAKE_MISSING_IS_ERROR makes the
// read of a missing object an error, as some resources of the real plug-in
// answer, in place of a null state.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

using Json = nlohmann::json;

namespace {

// Guards store, which the request threads share. It is held across a change and its saveStore, so
// an older copy of the store is not written over a newer one.
std::mutex store_mu;
// "next" only grows and deletes leave it alone, so one store does not hand out an id twice.
Json store;  // {"next": N, "things": {id: state}}
// Keeps lines from several threads whole on stdout. apply takes it while holding store_mu, so
// nothing may take store_mu while holding out_mu, or two threads could wait for each other.
std::mutex out_mu;
// Set by a ConfigureProvider that succeeds and not cleared afterwards. Requests run side by side,
// so a host has to await that answer before it sends a plan, an apply or a read.
std::atomic<bool> configured = false;
std::atomic<bool> progress_wanted = false;

// An empty value counts as unset, while other text, even "0", turns a switch on.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// Keeps the empty store unless the file holds a JSON object; with exceptions off, text that does
// not parse gives a discarded value, which is no object. Takes no lock, so it has to run before
// the first request thread starts.
void loadStore() {
  store = Json{{"next", 1}, {"things", Json::object()}};
  if (const char* path = env("FAKE_STORE")) {
    std::ifstream in(path);
    if (in) {
      Json loaded = Json::parse(in, nullptr, false);
      if (loaded.is_object()) store = loaded;
    }
  }
}

// Writes a temporary file beside the target and renames it over, so that a reader does not meet a
// half-written store. Without FAKE_STORE the objects live in memory only.
void saveStore() {  // with store_mu held
  const char* path = env("FAKE_STORE");
  if (path == nullptr) return;
  const std::string temp = std::string(path) + ".tmp";
  {
    // The inner scope closes the stream, and so flushes it, before the rename below.
    std::ofstream out(temp);
    out << store.dump();
  }
  std::rename(temp.c_str(), path);
}

// One message is one line: dump() without an indent adds no line breaks and escapes those inside
// strings. The flush keeps a waiting host from waiting on a buffer.
void send(const Json& message) {
  std::string line = message.dump();
  // FAKE_SPACED_ANSWERS: a space after the first brace, so that no answer
  // is in the compact form.
  if (env("FAKE_SPACED_ANSWERS") && line.starts_with('{')) line.insert(1, " ");
  std::lock_guard lock(out_mu);
  std::cout << line << "\n" << std::flush;
}

Json unknown() {
  return Json{{"$unknown", true}};
}
bool isUnknown(const Json& v) {
  return v.is_object() && v.contains("$unknown");
}

// An error, tied to the attribute at path (names and indexes) when given.
Json diagAt(const std::string& summary, const Json& path) {
  Json d{{"severity", "error"}, {"summary", summary}};
  if (!path.empty()) d["attribute"] = path;
  return d;
}
// Ties the error to one top-level attribute: "name" becomes the path ["name"], and an empty string
// leaves the path out.
Json diag(const std::string& summary, const std::string& attribute = "") {
  return diagAt(summary, attribute.empty() ? Json::array() : Json::array({attribute}));
}

// "serial" and "items" are computed only, so the plug-in fills them in. "type" is optional and
// computed: the config may set it, or a create chooses "basic".
Json schema() {
  Json thing = {
      {"attributes",
       {{"name", {{"type", "string"}, {"required", true}}},
        {"type", {{"type", "string"}, {"optional", true}, {"computed", true}, {"force_new", true}}},
        {"value", {{"type", "int"}, {"optional", true}}},
        {"secret", {{"type", "string"}, {"optional", true}, {"sensitive", true}}},
        {"ref", {{"type", "string"}, {"optional", true}}},
        {"tags", {{"type", "set"}, {"optional", true}, {"elem", {{"type", "string"}}}}},
        {"labels", {{"type", "map"}, {"optional", true}, {"elem", {{"type", "string"}}}}},
        {"rule",
         {{"type", "list"},
          {"optional", true},
          {"elem",
           {{"attributes",
             {{"key", {{"type", "string"}, {"required", true}}},
              {"val", {{"type", "string"}, {"optional", true}}}}}}}}},
        {"serial", {{"type", "int"}, {"computed", true}}},
        {"items", {{"type", "list"}, {"computed", true}, {"elem", {{"type", "string"}}}}}}}};
  Json source = {{"attributes",
                  {{"name", {{"type", "string"}, {"required", true}}},
                   {"value", {{"type", "string"}, {"computed", true}}}}}};
  return {{"protocol_version", 1},
          {"framework_version", "0.0.0-fake"},
          {"provider",
           {{"attributes",
             {{"token", {{"type", "string"}, {"optional", true}, {"sensitive", true}}}}}}},
          {"resources", {{"fake_thing", thing}}},
          {"data_sources", {{"fake_source", source}}}};
}

// Has to match the attributes in schema(): validateThing refuses a name that is not here, and plan
// copies just these. "id" is absent, so a config may not set it and plan adds it by itself.
const char* kThingAttributes[] = {"name", "type",   "value", "secret", "ref",
                                  "tags", "labels", "rule",  "serial", "items"};

// Collects the problems of an object in one list, and an empty list means valid. Only a config
// that is no object ends the check early.
Json validateThing(const Json& config) {
  Json diagnostics = Json::array();
  if (!config.is_object()) return Json::array({diag("config is not an object")});
  for (const auto& [key, _] : config.items()) {
    bool known = false;
    for (const char* a : kThingAttributes)
      known = known || key == a;
    // These two are known but computed, so a config that sets them is refused like a misspelt
    // name.
    if (!known || key == "serial" || key == "items") {
      diagnostics.push_back(diag("unknown attribute \"" + key + "\"", key));
    }
  }
  if (!config.contains("name")) diagnostics.push_back(diag("name is required", "name"));
  const Json rules = config.value("rule", Json::array());
  // An unknown value is an object, not an array, so an unknown "rule" passes without checks. A
  // missing key in the second rule is reported at ["rule", 1, "key"].
  for (size_t i = 0; rules.is_array() && i < rules.size(); ++i) {
    if (!rules[i].is_object()) continue;
    for (const auto& [key, _] : rules[i].items()) {
      if (key != "key" && key != "val") {
        diagnostics.push_back(diagAt("unknown attribute \"" + key + "\"", {"rule", i, key}));
      }
    }
    if (!rules[i].contains("key"))
      diagnostics.push_back(diagAt("key is required", {"rule", i, "key"}));
  }
  // Compared as JSON because reading the name as a string would throw when it is unknown or null.
  if (config.value("name", Json()) == "invalid") {
    diagnostics.push_back(diag("name may not be \"invalid\"", "name"));
  }
  return diagnostics;
}

// Builds the planned state with a key for each attribute, null where the config has none. A null
// prior means a create, whose computed values are not known yet; an update carries them over.
// Paths of attributes that force a replacement are appended to requiresReplace.
Json plan(const Json& prior, const Json& config, Json& requiresReplace) {
  Json planned = Json::object();
  for (const char* a : kThingAttributes)
    planned[a] = config.value(a, Json());
  planned["id"] = prior.is_object() ? prior["id"] : Json("");  // as the real plug-in plans it
  planned["serial"] = prior.is_object() ? prior["serial"] : unknown();
  planned["items"] = prior.is_object() ? prior["items"] : unknown();
  // A type left out of the config keeps the prior one and so forces nothing. With prior "basic"
  // and config "json", requiresReplace becomes [["type"]]; an unknown type does not ask for a
  // replacement.
  if (!config.contains("type")) {
    planned["type"] = prior.is_object() ? prior["type"] : unknown();
  } else if (prior.is_object() && !isUnknown(config["type"]) && config["type"] != prior["type"]) {
    requiresReplace.push_back(Json::array({"type"}));
  }
  return planned;
}

// Opening a FIFO blocks until its other end is opened, so a test knows from the first that the
// create has got here and lets it go on with the second. The signal has to come before the wait.
void waitOnGate() {
  if (const char* started = env("FAKE_STARTED")) {
    int fd = ::open(started, O_WRONLY);
    if (fd >= 0) {
      (void)::write(fd, "x", 1);
      ::close(fd);
    }
  }
  if (const char* release = env("FAKE_RELEASE")) {
    int fd = ::open(release, O_RDONLY);
    if (fd >= 0) {
      char c;
      (void)::read(fd, &c, 1);
      ::close(fd);
    }
  }
}

// A notification has no id at its top level, which tells it from an answer; the request it belongs
// to is named inside params.
void progress(const Json& id, const std::string& message) {
  if (!progress_wanted) return;
  send(Json{
      {"jsonrpc", "2.0"}, {"method", "Progress"}, {"params", {{"id", id}, {"message", message}}}});
}

// atoi stops at the first character that is no digit, so "slow-250-a" sleeps 250 ms and "slow-a"
// does not sleep.
void slowDown(const std::string& name) {
  if (name.starts_with("slow-")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(name.c_str() + 5)));
  }
}

// A null planned state means delete, a null prior means create, and both present mean update. The
// named refusals return before the store is touched, so a failed change leaves the stored objects
// as they were.
Json apply(const Json& params, const Json& id) {
  const Json prior = params.value("prior_state", Json());
  const Json planned = params.value("planned_state", Json());
  Json diagnostics = Json::array();
  // A delete has no planned state, so its name comes from the prior one.
  const std::string name = (planned.is_object() ? planned : prior).value("name", std::string());
  slowDown(name);
  if (planned.is_null()) {  // delete
    if (name.starts_with("fail-delete")) {
      return {{"new_state", nullptr}, {"diagnostics", {diag("cannot delete " + name)}}};
    }
    // Locked only after the sleep, so slow changes overlap. Erasing an id that is not there does
    // nothing, so deleting twice succeeds.
    std::lock_guard lock(store_mu);
    store["things"].erase(prior.value("id", std::string()));
    saveStore();
    return {{"new_state", nullptr}, {"diagnostics", diagnostics}};
  }
  Json state = planned;
  // A label the service refuses, named by the attribute path of a map key.
  if (const Json labels = planned.value("labels", Json()); labels.is_object()) {
    if (labels.contains("refused")) {
      return {{"new_state", nullptr},
              {"diagnostics", {diagAt("the service refused this label", {"labels", "refused"})}}};
    }
  }
  if (prior.is_null()) {  // create
    if (const char* delay = env("FAKE_CREATE_DELAY_MS")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
    // Has to stay ahead of the store lock, or a blocked create would stop other requests that need
    // the store.
    if (name.starts_with("block")) waitOnGate();
    if (name.starts_with("retry")) {
      progress(id, "retrying: connection refused (attempt 2 of 5) in 1s");
      progress(999999, "retrying: for no request under way");
      progress(id, "retrying: the service answered 503 (attempt 3 of 5) in 2s");
    }
    if (name.starts_with("fail-create")) {
      return {{"new_state", nullptr}, {"diagnostics", {diag("the service refused " + name)}}};
    }
    if (isUnknown(state["type"])) state["type"] = "basic";
    state["serial"] = 1;
    state["items"] = Json::array({"first", "second"});
    // Held until the return, so two creates at once cannot read the same number. With "next" at 7
    // the object becomes "/thing/7" and "next" becomes 8.
    std::lock_guard lock(store_mu);
    const int64_t n = store["next"].get<int64_t>();
    store["next"] = n + 1;
    state["id"] = "/thing/" + std::to_string(n);
    store["things"][state["id"].get<std::string>()] = state;
    saveStore();
    // Ends the process at once with status 3: the object is already in the file, but no answer has
    // told the host its id.
    if (name.starts_with("crash")) std::_Exit(3);
    // The bad line goes out ahead of the real answer, which still follows.
    if (name.starts_with("garbage")) {
      std::lock_guard out(out_mu);
      std::cout << "this is not JSON\n" << std::flush;
    }
    // The error travels with the full state, so the host learns the id of an object that does
    // exist.
    if (name.starts_with("fail-after-create")) {
      diagnostics.push_back(diag("created, but reading it back failed"));
    }
    return {{"new_state", state}, {"diagnostics", diagnostics}};
  }
  if (name.starts_with("fail-update")) {
    return {{"new_state", nullptr}, {"diagnostics", {diag("cannot update " + name)}}};
  }
  // Counts updates from the 1 a create sets: a prior serial of 4 gives 5, in place of the 4 that
  // plan carried over.
  state["serial"] = prior.value("serial", 0) + 1;
  std::lock_guard lock(store_mu);
  store["things"][state["id"].get<std::string>()] = state;
  saveStore();
  return {{"new_state", state}, {"diagnostics", diagnostics}};
}

// Runs on the thread of its request. A null result is kept for unknown methods, which main turns
// into a JSON-RPC error, so a known method has to return an object.
Json handle(const std::string& method, const Json& params, const Json& id) {
  if (method == "GetSchema") {
    if (params.value("progress", false)) progress_wanted = true;
    return schema();
  }
  if (method == "ValidateProviderConfig") return {{"diagnostics", Json::array()}};
  if (method == "ConfigureProvider") {
    if (params["config"].value("token", std::string()) == "wrong") {
      return {{"diagnostics", {diag("Error initializing fake: token is wrong")}}};
    }
    configured = true;
    return {{"diagnostics", Json::array()}};
  }
  if (method == "ValidateResourceConfig") return {{"diagnostics", validateThing(params["config"])}};
  if (method == "ValidateDataSourceConfig") return {{"diagnostics", Json::array()}};
  // Methods above this line work without configuration. Until it is done, even an unknown method
  // gets this diagnostic and not "method not found".
  if (!configured) return {{"diagnostics", {diag("the provider is not configured")}}};
  if (method == "PlanResourceChange") {
    const Json config = params.value("config", Json());
    // A null config asks for the plan of a delete, so the planned state is null as well.
    if (config.is_null()) return {{"planned_state", nullptr}, {"diagnostics", Json::array()}};
    Json diagnostics = validateThing(config);
    Json requiresReplace = Json::array();
    Json planned = plan(params.value("prior_state", Json()), config, requiresReplace);
    return {{"planned_state", planned},
            {"requires_replace", requiresReplace},
            {"diagnostics", diagnostics}};
  }
  if (method == "ApplyResourceChange") return apply(params, id);
  if (method == "ReadResource") {
    if (env("FAKE_READ_FAIL")) {
      return {{"new_state", nullptr}, {"diagnostics", {diag("the service is unreachable")}}};
    }
    // Sleeps before taking the lock, so slow reads do not hold each other up.
    slowDown(params["state"].value("name", std::string()));
    std::lock_guard lock(store_mu);
    // The object's id, which hides the request id of the same name here.
    const std::string id = params["state"].value("id", std::string());
    Json found = store["things"].value(id, Json());
    if (found.is_null() && env("FAKE_MISSING_IS_ERROR")) {
      return {
          {"new_state", params["state"]},
          {"diagnostics", {diag("fetching thing: API response code 404: " + id + " not found")}}};
    }
    return {{"new_state", found}, {"diagnostics", Json::array()}};
  }
  if (method == "ImportResourceState") {
    std::lock_guard lock(store_mu);
    const std::string id = params.value("id", std::string());
    // Checked first because operator[] on a missing key would add a null object to the store.
    if (!store["things"].contains(id)) {
      return {{"imported", Json::array()},
              {"diagnostics", {diag("Cannot import non-existent remote object")}}};
    }
    slowDown(store["things"][id].value("name", std::string()));
    return {{"imported", {{{"type", params["type"]}, {"state", store["things"][id]}}}},
            {"diagnostics", Json::array()}};
  }
  // Needs no store: the answer follows from the name, so "a" gives id "src-a" and value
  // "value-of-a".
  if (method == "ReadDataSource") {
    const std::string name = params["config"].value("name", std::string());
    slowDown(name);
    return {{"state", {{"id", "src-" + name}, {"name", name}, {"value", "value-of-" + name}}},
            {"diagnostics", Json::array()}};
  }
  return Json();  // unknown method
}

}  // namespace

// Serves each request on its own thread, so a slow or blocked one does not delay the rest and
// answers may come out of order. At the end of stdin it waits for the requests under way, then
// exits.
int main() {
  std::cerr << "[DEBUG] fake plug-in started\n"
            << "[TRACE] fake plug-in trace line\n"
            << "fake plug-in line without a level\n"
            << "[WARN] fake plug-in warning line\n"
            << "[ERROR] fake plug-in error line\n"
            << std::flush;
  // Held for the life of the process: one plug-in at a time owns the
  // objects, and a test can wait for one that outlived its host.
  if (const char* path = env("FAKE_STORE")) {
    // The lock is on a file of its own because saveStore replaces the store file by a rename,
    // which would leave a lock on the old one. It has to come before loadStore, so that the last
    // writes of an earlier process are read.
    int fd = ::open((std::string(path) + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  loadStore();
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    Json request = Json::parse(line, nullptr, false);
    // Blank lines and lines that are not JSON objects are dropped without an answer.
    if (!request.is_object()) continue;
    if (env("FAKE_SCHEMA_GARBAGE") && request.value("method", "") == "GetSchema") {
      std::lock_guard out(out_mu);
      std::cout << "{\"garbage\n" << std::flush;
      continue;
    }
    {
      std::lock_guard lock(mu);
      // Counted before the thread starts; otherwise main could reach the end of stdin, see zero
      // and exit before the request had begun.
      ++in_flight;
    }
    // request is copied because the loop variable ends with this pass. The mutex, condition and
    // counter can be references, since main does not leave before the count is zero.
    std::thread([request, &mu, &cv, &in_flight] {
      Json result = handle(request.value("method", ""), request.value("params", Json::object()),
                           request["id"]);
      Json answer{{"jsonrpc", "2.0"}, {"id", request["id"]}};
      if (result.is_null()) {
        answer["error"] = {{"code", -32601}, {"message", "method not found"}};
      } else {
        answer["result"] = result;
      }
      // Sent before the count drops, so main cannot exit with this answer unwritten.
      send(answer);
      std::lock_guard lock(mu);
      --in_flight;
      // Notified with mu still held, so main cannot wake, return and destroy cv while this call is
      // using it.
      cv.notify_all();
    }).detach();
  }
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return in_flight == 0; });
  return 0;
}
