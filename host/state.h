// The state: what the host knows of the objects it manages. Stored as a
// JSON file with one resource per line:
//   {"format_version": 1, "serial": N,
//    "resources": [{"address", "type", "name", "id", "tainted", "dependencies",
//                   "sensitive_attributes" (only when any), "attributes"}, ...],
//    "pending_creates": [{"address", "type", "name", "started", "look_for"}, ...],
//    "outputs": {NAME: {"value", "sensitive"}, ...}}
#ifndef HOST_STATE_H_
#define HOST_STATE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "host/address.h"
#include "host/value.h"

namespace host {

inline constexpr int kStateFormatVersion = 1;

struct ResourceState {
  Address address;
  std::string id;
  // The state as the plug-in returned it, "id" included, as compact text.
  std::string attributes = "{}";
  // Its create failed after the object got an identifier: the next plan replaces it.
  bool tainted = false;
  // What it referred to when last applied, so that a removed resource is
  // destroyed before what it depended on.
  std::vector<std::string> dependencies;
  // Attribute paths ("http[0].url") whose values came from a sensitive
  // variable or a sensitive attribute of another object: shown hidden.
  std::set<std::string> sensitive_attributes;

  Json values() const { return parseText(attributes); }
};

// A create that was sent and whose answer has not been recorded: after a
// crash the object may exist on the service without being in the state.
struct PendingCreate {
  Address address;
  std::string started;             // UTC time, such as 2024-05-01T10:00:00Z
  Json look_for = Json::object();  // attributes the object would show on the service
};

// The value of an output as the last apply found it.
struct OutputValue {
  Json value;
  bool sensitive = false;
  bool operator==(const OutputValue&) const = default;
};

struct State {
  int64_t serial = 0;
  std::map<std::string, ResourceState> resources;  // by address text
  std::map<std::string, PendingCreate> pending;    // by address text
  std::map<std::string, OutputValue> outputs;      // by name
};

// The "outputs" member of the file, as compact text.
std::string outputsText(const std::map<std::string, OutputValue>& outputs);

// One line of JSON for a resource, as the state file holds it.
std::string resourceLine(const ResourceState& resource);
std::string pendingLine(const PendingCreate& pending);

// The whole file from ready-made lines, so that writes after each operation
// need not re-encode every resource.
std::string stateText(int64_t serial, const std::vector<const std::string*>& resourceLines,
                      const std::vector<std::string>& pendingLines,
                      std::string_view outputs = "{}");
std::string stateText(const State& state);

// One entry of "resources" or "pending_creates"; where names it in messages.
base::Result<ResourceState> parseResourceEntry(const Json& entry, const std::string& where);
base::Result<PendingCreate> parsePendingEntry(const Json& entry, const std::string& where);

// file names the file in messages. Resources are taken one at a time as
// the text is read, so that the whole file is never held parsed.
base::Result<State> parseState(std::string_view text, const std::string& file);

// The current UTC time in the form PendingCreate::started holds.
std::string utcNow();

}  // namespace host

#endif  // HOST_STATE_H_
