#include "host/state.h"

#include <cstddef>
#include <ctime>
#include <iterator>
#include <optional>

#include "base/format.h"

namespace host {
namespace {

// Reads one string member; an error names the entry.
base::Result<std::string> text(const Json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return base::fail(base::format("%s: %q must be a text", where, key));
  }
  return it->get<std::string>();
}

// An optional list of texts; empty when the entry leaves it out.
base::Result<std::vector<std::string>> textList(const Json& entry, const char* key,
                                                const std::string& where) {
  std::vector<std::string> out;
  auto it = entry.find(key);
  if (it == entry.end()) return out;
  if (!it->is_array()) return base::fail(base::format("%s: %q must be a list", where, key));
  for (const auto& element : *it) {
    if (!element.is_string()) return base::fail(base::format("%s: %q must hold texts", where, key));
    out.push_back(element.get<std::string>());
  }
  return out;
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
  // An entry that contradicts itself cannot say which object it records.
  const std::pair<const char*, const std::string*> parts[] = {{"type", &parsed->type},
                                                              {"name", &parsed->name}};
  for (const auto& [key, expected] : parts) {
    auto it = entry.find(key);
    if (it == entry.end()) continue;
    if (!it->is_string() || it->get_ref<const std::string&>() != *expected) {
      return base::fail(base::format("%s: \"address\" %s disagrees with its %q %s", where, *address,
                                     std::string(key), it->dump()));
    }
  }
  return parsed;
}

// raw_attributes is the text of the entry's attributes when it was taken as it
// stands; the entry then holds no "attributes" of its own.
base::Result<ResourceState> parseResource(const Json& entry, const std::string& where,
                                          std::optional<std::string> raw_attributes) {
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
  auto texts = textList(entry, "dependencies", where);
  if (!texts) return std::unexpected(texts.error());
  r.dependencies = std::move(*texts);
  texts = textList(entry, "sensitive_attributes", where);
  if (!texts) return std::unexpected(texts.error());
  r.sensitive_attributes.insert(texts->begin(), texts->end());
  if (raw_attributes) {
    r.attributes = std::move(*raw_attributes);
    return r;
  }
  auto attributes = entry.find("attributes");
  if (attributes == entry.end() || !attributes->is_object()) {
    return base::fail(base::format("%s: \"attributes\" must be an object", where));
  }
  r.attributes = compact(*attributes);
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

base::Result<ResourceState> parseResourceEntry(const Json& entry, const std::string& where) {
  return parseResource(entry, where, std::nullopt);
}

base::Result<PendingCreate> parsePendingEntry(const Json& entry, const std::string& where) {
  return parsePending(entry, where);
}

// The members are written in key order, as compact() writes an object.
std::string resourceLine(const ResourceState& r) {
  const std::string address = r.address.text();
  std::string line;
  // Sized at once: the store keeps every line for the whole run.
  line.reserve(128 + 2 * address.size() + r.id.size() + r.attributes.size());
  line += R"({"address":)";
  appendJsonText(line, address);
  line += R"(,"dependencies":)";
  appendJsonTexts(line, r.dependencies);
  line += R"(,"id":)";
  appendJsonText(line, r.id);
  line += R"(,"name":)";
  appendJsonText(line, r.address.name);
  // Left out when empty, so that most lines read as they always have.
  if (!r.sensitive_attributes.empty()) {
    line += R"(,"sensitive_attributes":)";
    appendJsonTexts(line, r.sensitive_attributes);
  }
  line += r.tainted ? R"(,"tainted":true)" : R"(,"tainted":false)";
  line += R"(,"type":)";
  appendJsonText(line, r.address.type);
  // The attributes are spliced in as they are held, not parsed again.
  line += R"(,"attributes":)";
  line += r.attributes;
  line += '}';
  line.shrink_to_fit();
  return line;
}

std::string pendingLine(const PendingCreate& p) {
  std::string line = R"({"address":)";
  appendJsonText(line, p.address.text());
  line += R"(,"look_for":)";
  line += compact(p.look_for);
  line += R"(,"name":)";
  appendJsonText(line, p.address.name);
  line += R"(,"started":)";
  appendJsonText(line, p.started);
  line += R"(,"type":)";
  appendJsonText(line, p.address.type);
  line += '}';
  return line;
}

std::string outputsText(const std::map<std::string, OutputValue>& outputs) {
  Json out = Json::object();
  for (const auto& [name, output] : outputs)
    out[name] = {{"value", output.value}, {"sensitive", output.sensitive}};
  return compact(out);
}

std::string stateText(int64_t serial, const std::vector<const std::string*>& resourceLines,
                      const std::vector<std::string>& pendingLines, std::string_view outputs) {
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
  out += ",\n  \"outputs\": ";
  out += outputs;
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
  return stateText(state.serial, pointers, pending, outputsText(state.outputs));
}

namespace {

base::Result<State> completeState(State state, const Json& root, std::optional<base::Error> problem,
                                  const std::string& file);

// A state file as stateText() writes it: each resource line is read by
// itself, its head parsed and its attributes taken as they stand, so that
// the attributes are not parsed at all. nullopt for a file laid out in any
// other way, or with any problem: the whole is then parsed, and the problem
// reported as for any file.
std::optional<State> parseWrittenState(std::string_view content, const std::string& file) {
  constexpr std::string_view kResources = "\n  \"resources\": [";
  constexpr std::string_view kLine = "\n    ";
  constexpr std::string_view kAttributes = ",\"attributes\":";
  const size_t list = content.find(kResources);
  // Before the list only the root's first members, which hold no collection.
  if (list == std::string_view::npos || !content.starts_with('{') ||
      content.substr(1, list).find_first_of("{[") != std::string_view::npos) {
    return std::nullopt;
  }
  State state;
  size_t at = list + kResources.size();
  bool more = false;  // the last line read ended with a comma
  for (size_t index = 0; content.compare(at, kLine.size(), kLine) == 0; ++index) {
    const size_t start = at + kLine.size();
    const size_t end = content.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = content.substr(start, end - start);
    more = line.ends_with(',');
    if (more) line.remove_suffix(1);
    // The attributes come last, and the head before them holds only texts,
    // lists of texts and a flag, so the first such member is theirs.
    const size_t attributes = line.find(kAttributes);
    if (attributes == std::string_view::npos || !line.ends_with('}')) return std::nullopt;
    const size_t from = attributes + kAttributes.size();
    if (compactObjectLength(line, from) != line.size() - 1 - from) return std::nullopt;
    const Json head = parseText(std::string(line.substr(0, attributes)) + "}");
    auto r = parseResource(head, base::format("%s: resources[%d]", file, index),
                           std::string(line.substr(from, line.size() - 1 - from)));
    if (!r) return std::nullopt;
    std::string key = r->address.text();
    if (!state.resources.emplace(std::move(key), std::move(*r)).second) return std::nullopt;
    at = end;
    if (!more) break;
  }
  constexpr std::string_view kEnd = "\n  ]";
  if (more) return std::nullopt;  // a comma before the end of the list
  if (!state.resources.empty()) {
    if (content.compare(at, kEnd.size(), kEnd) != 0) return std::nullopt;
    at += kEnd.size();
  } else if (content.compare(at, 1, "]") == 0) {
    ++at;
  } else {
    return std::nullopt;
  }
  // The rest of the root, with the list left empty, is small: parsed whole.
  const std::string rest = std::string(content.substr(0, list + kResources.size())) + "]" +
                           std::string(content.substr(at));
  const Json root = parseText(rest);
  // A second list of resources (a file edited by hand) is left to the parse.
  if (!root.is_object() || root.value("resources", Json()) != Json::array()) return std::nullopt;
  auto complete = completeState(std::move(state), root, std::nullopt, file);
  if (!complete) return std::nullopt;
  return std::move(*complete);
}

// Any state file: parsed whole, each resource converted as it ends.
base::Result<State> parseAnyState(std::string_view content, const std::string& file) {
  State state;
  std::optional<base::Error> problem;
  std::string section;  // the member of the root being read
  size_t index = 0;
  const char* read = content.data();  // just past the last character parsed
  // A resource's attributes are almost always in the compact form the state
  // is written in: then they are taken as they stand, not built into a
  // document (the parser still checks them) and written out again.
  bool attributes_next = false;
  std::optional<std::string> raw_attributes;
  // Each element of "resources" is converted when it ends and then dropped
  // from the parsed document.
  auto take = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key) {
      section = parsed.is_string() ? parsed.get<std::string>() : "";
      index = 0;
      return true;
    }
    if (section != "resources") return true;
    if (depth == 2 && event == Json::parse_event_t::object_start) {
      attributes_next = false;
      raw_attributes.reset();
      return true;
    }
    if (depth == 3 && event == Json::parse_event_t::key) {
      attributes_next = parsed == "attributes";
      if (attributes_next) raw_attributes.reset();
      return true;
    }
    if (depth == 3 && event == Json::parse_event_t::object_start && attributes_next) {
      if (read == content.data()) return true;
      const size_t start = static_cast<size_t>(read - content.data()) - 1;
      auto length = compactObjectLength(content, start);
      if (!length) return true;
      raw_attributes = std::string(content.substr(start, *length));
      return false;
    }
    if (depth != 2) return true;
    if (event != Json::parse_event_t::object_end && event != Json::parse_event_t::value) {
      return true;
    }
    const std::string where = base::format("%s: resources[%d]", file, index++);
    if (problem) return false;
    auto r = parseResource(parsed, where, std::move(raw_attributes));
    raw_attributes.reset();
    if (!r) {
      problem = r.error();
      return false;
    }
    const std::string key = r->address.text();
    if (!state.resources.emplace(key, std::move(*r)).second) {
      problem = base::Error(base::format("%s: %s appears twice", file, key));
    }
    return false;
  };
  Json root;
  try {
    root = Json::parse(TrackedChars(content.data(), &read),
                       TrackedChars(content.data() + content.size(), &read), take);
  } catch (const Json::parse_error& e) {
    return base::fail(base::format("%s: not valid JSON (at byte %d)", file, e.byte));
  } catch (const Json::out_of_range&) {
    return base::fail(
        base::format("%s: a number before byte %d is out of range", file, read - content.data()));
  }
  return completeState(std::move(state), root, std::move(problem), file);
}

}  // namespace

base::Result<State> parseState(std::string_view content, const std::string& file) {
  if (auto state = parseWrittenState(content, file)) return std::move(*state);
  return parseAnyState(content, file);
}

namespace {

base::Result<State> completeState(State state, const Json& root, std::optional<base::Error> problem,
                                  const std::string& file) {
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
  if (problem) return std::unexpected(*problem);
  if (auto serial = root.find("serial"); serial != root.end()) {
    if (!serial->is_number_integer()) {
      return base::fail(base::format("%s: \"serial\" must be a whole number", file));
    }
    state.serial = serial->get<int64_t>();
  }
  if (auto resources = root.find("resources");
      resources != root.end() && !resources->is_null() && !resources->is_array()) {
    return base::fail(base::format("%s: \"resources\" must be a list", file));
  }
  // A state without these lists would be taken as holding nothing, and the
  // next apply would create every object again.
  for (const char* list : {"resources", "pending_creates"}) {
    if (!root.contains(list)) {
      return base::fail(
          base::format("%s: not a whole state file: %q is missing", file, std::string(list)));
    }
  }
  auto pending = root.find("pending_creates");
  if (!pending->is_null()) {
    if (!pending->is_array()) {
      return base::fail(base::format("%s: \"pending_creates\" must be a list", file));
    }
    for (size_t i = 0; i < pending->size(); ++i) {
      auto p = parsePending((*pending)[i], base::format("%s: pending_creates[%d]", file, i));
      if (!p) return std::unexpected(p.error());
      state.pending.emplace(p->address.text(), std::move(*p));
    }
  }
  if (auto outputs = root.find("outputs"); outputs != root.end() && !outputs->is_null()) {
    if (!outputs->is_object()) {
      return base::fail(base::format("%s: \"outputs\" must be an object", file));
    }
    for (const auto& [name, entry] : outputs->items()) {
      if (!entry.is_object() || !entry.contains("value")) {
        return base::fail(
            base::format("%s: outputs.%s must be an object with a \"value\"", file, name));
      }
      const auto sensitive = entry.find("sensitive");
      state.outputs[name] =
          OutputValue{entry["value"], sensitive != entry.end() && sensitive->is_boolean() &&
                                          sensitive->get<bool>()};
    }
  }
  return state;
}

}  // namespace

std::string utcNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

}  // namespace host
