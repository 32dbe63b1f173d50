#include "host/state.h"

#include <ctime>

#include "base/format.h"

namespace host {
namespace {

Json resourceJson(const ResourceState& r) {
  return Json{{"address", r.address.text()}, {"type", r.address.type},
              {"name", r.address.name},      {"id", r.id},
              {"tainted", r.tainted},        {"dependencies", r.dependencies},
              {"attributes", r.attributes}};
}

// Reads one string member; an error names the entry.
base::Result<std::string> text(const Json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return base::fail(base::format("%s: %q must be a text", where, key));
  }
  return it->get<std::string>();
}

base::Result<Address> entryAddress(const Json& entry, const std::string& where) {
  auto address = text(entry, "address", where);
  if (!address) return std::unexpected(address.error());
  auto parsed = parseAddress(*address);
  if (!parsed) return std::unexpected(base::wrap(where, parsed.error()));
  if (parsed->data) {
    return base::fail(
        base::format("%s: %s is a data source, which the state does not hold", where, *address));
  }
  return parsed;
}

base::Result<ResourceState> parseResource(const Json& entry, const std::string& where) {
  if (!entry.is_object()) return base::fail(base::format("%s: not an object", where));
  ResourceState r;
  auto address = entryAddress(entry, where);
  if (!address) return std::unexpected(address.error());
  r.address = *address;
  auto id = text(entry, "id", where);
  if (!id) return std::unexpected(id.error());
  r.id = *id;
  if (auto it = entry.find("tainted"); it != entry.end()) {
    if (!it->is_boolean())
      return base::fail(base::format("%s: \"tainted\" must be true or false", where));
    r.tainted = it->get<bool>();
  }
  if (auto it = entry.find("dependencies"); it != entry.end()) {
    if (!it->is_array())
      return base::fail(base::format("%s: \"dependencies\" must be a list", where));
    for (const auto& d : *it) {
      if (!d.is_string())
        return base::fail(base::format("%s: \"dependencies\" must hold texts", where));
      r.dependencies.push_back(d.get<std::string>());
    }
  }
  auto attributes = entry.find("attributes");
  if (attributes == entry.end() || !attributes->is_object()) {
    return base::fail(base::format("%s: \"attributes\" must be an object", where));
  }
  r.attributes = *attributes;
  return r;
}

base::Result<PendingCreate> parsePending(const Json& entry, const std::string& where) {
  if (!entry.is_object()) return base::fail(base::format("%s: not an object", where));
  PendingCreate p;
  auto address = entryAddress(entry, where);
  if (!address) return std::unexpected(address.error());
  p.address = *address;
  if (auto started = text(entry, "started", where)) p.started = *started;
  if (auto it = entry.find("look_for"); it != entry.end() && it->is_object()) p.look_for = *it;
  return p;
}

}  // namespace

std::string resourceLine(const ResourceState& resource) {
  return resourceJson(resource).dump();
}

std::string pendingLine(const PendingCreate& p) {
  return Json{{"address", p.address.text()},
              {"type", p.address.type},
              {"name", p.address.name},
              {"started", p.started},
              {"look_for", p.look_for}}
      .dump();
}

std::string stateText(int64_t serial, const std::vector<const std::string*>& resourceLines,
                      const std::vector<std::string>& pendingLines) {
  size_t size = 128;
  for (const auto* line : resourceLines)
    size += line->size() + 6;
  for (const auto& line : pendingLines)
    size += line.size() + 6;
  std::string out;
  out.reserve(size);
  out += "{\n  \"format_version\": ";
  out += std::to_string(kStateFormatVersion);
  out += ",\n  \"serial\": ";
  out += std::to_string(serial);
  out += ",\n  \"resources\": [";
  for (size_t i = 0; i < resourceLines.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    out += *resourceLines[i];
  }
  out += resourceLines.empty() ? "]" : "\n  ]";
  out += ",\n  \"pending_creates\": [";
  for (size_t i = 0; i < pendingLines.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    out += pendingLines[i];
  }
  out += pendingLines.empty() ? "]" : "\n  ]";
  out += "\n}\n";
  return out;
}

std::string stateText(const State& state) {
  std::vector<std::string> lines;
  lines.reserve(state.resources.size());
  for (const auto& [_, r] : state.resources)
    lines.push_back(resourceLine(r));
  std::vector<const std::string*> pointers;
  for (const auto& line : lines)
    pointers.push_back(&line);
  std::vector<std::string> pending;
  for (const auto& [_, p] : state.pending)
    pending.push_back(pendingLine(p));
  return stateText(state.serial, pointers, pending);
}

base::Result<State> parseState(std::string_view content, const std::string& file) {
  Json root;
  try {
    root = Json::parse(content);
  } catch (const Json::parse_error& e) {
    return base::fail(base::format("%s: not valid JSON (at byte %d)", file, e.byte));
  }
  if (!root.is_object()) return base::fail(base::format("%s: not a state file", file));
  auto version = root.find("format_version");
  if (version == root.end() || !version->is_number_integer()) {
    return base::fail(base::format("%s: not a state file (no \"format_version\")", file));
  }
  if (version->get<int64_t>() != kStateFormatVersion) {
    return base::fail(base::format(
        "%s: state format version %d is not supported (this gantrel-lite reads version %d)", file,
        version->get<int64_t>(), kStateFormatVersion));
  }
  State state;
  if (auto serial = root.find("serial"); serial != root.end()) {
    if (!serial->is_number_integer()) {
      return base::fail(base::format("%s: \"serial\" must be a whole number", file));
    }
    state.serial = serial->get<int64_t>();
  }
  auto list = [&](const char* key) -> base::Result<Json> {
    auto it = root.find(key);
    if (it == root.end() || it->is_null()) return Json::array();
    if (!it->is_array()) return base::fail(base::format("%s: %q must be a list", file, key));
    return *it;
  };
  auto resources = list("resources");
  if (!resources) return std::unexpected(resources.error());
  for (size_t i = 0; i < resources->size(); ++i) {
    auto r = parseResource((*resources)[i], base::format("%s: resources[%d]", file, i));
    if (!r) return std::unexpected(r.error());
    const std::string key = r->address.text();
    if (!state.resources.emplace(key, std::move(*r)).second) {
      return base::fail(base::format("%s: %s appears twice", file, key));
    }
  }
  auto pending = list("pending_creates");
  if (!pending) return std::unexpected(pending.error());
  for (size_t i = 0; i < pending->size(); ++i) {
    auto p = parsePending((*pending)[i], base::format("%s: pending_creates[%d]", file, i));
    if (!p) return std::unexpected(p.error());
    state.pending.emplace(p->address.text(), std::move(*p));
  }
  return state;
}

std::string utcNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

}  // namespace host
