#include "host/declaration.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/format.h"
#include "base/suggest.h"
#include "host/reference.h"
#include "host/source_map.h"

namespace host {
namespace {

// The keys of every object in a JSON text.
size_t keysWritten(std::string_view text) {
  size_t keys = 0;
  for (size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
    at = compactValueEnd(text, at);
    const size_t next = text.find_first_not_of(" \t\n\r", at);
    if (next != std::string_view::npos && text[next] == ':') ++keys;
  }
  return keys;
}

// The keys of every object in a value.
size_t keysHeld(const Json& value) {
  size_t keys = value.is_object() ? value.size() : 0;
  if (value.is_object() || value.is_array()) {
    for (const auto& element : value)
      keys += keysHeld(element);
  }
  return keys;
}

// Parses the file, refusing what the library would take silently: a key
// given twice in one object (the last would win, and a resource renamed to
// another's name would replace it) and a number beyond the range of a double.
base::Result<Json> parseStrictly(std::string_view text, const std::string& file) {
  // Most files are sound and plain: read without the library's lexer, which
  // refuses a key given twice too. A sound file in another form is parsed at
  // once, and every key written kept. Any other file is parsed again below,
  // to say what is wrong and where.
  if (auto plain = parsePlainText(text)) return std::move(*plain);
  if (Json root = Json::parse(text, nullptr, false);
      !root.is_discarded() && keysWritten(text) == keysHeld(root)) {
    return root;
  }
  const char* read = text.data();  // just past the last character parsed
  auto offset = [&] { return static_cast<size_t>(read - text.data()); };
  std::vector<std::map<std::string, size_t>> keys;  // per open object: key -> where it begins
  std::optional<base::Error> duplicate;
  auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        keys.pop_back();
        break;
      case Json::parse_event_t::key: {
        const size_t start = stringStart(text, offset());
        auto [first, fresh] = keys.back().emplace(parsed.get<std::string>(), start);
        if (!fresh && !duplicate) {
          duplicate = base::Error(base::format(
              "%s: the key %q is given twice in one object (first at %s); each may appear once",
              positionText(text, start, file), parsed.get<std::string>(),
              positionText(text, first->second, file)));
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  Json root;
  try {
    root = Json::parse(TrackedChars(text.data(), &read),
                       TrackedChars(text.data() + text.size(), &read), check);
  } catch (const Json::parse_error& e) {
    // The library's text begins with its own name for the error and the
    // position ("[json.exception.parse_error.101] parse error at line 1,
    // column 5: "); the reason is all that follows, whatever it quotes.
    std::string what = e.what();
    if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
    return base::fail(
        base::format("%s: not valid JSON: %s", positionText(text, e.byte, file), what));
  } catch (const Json::out_of_range&) {
    // The number ends where reading stopped, less the one character read
    // ahead to see that it had ended.
    constexpr std::string_view kNumberChars = "+-.eE0123456789";
    auto inNumber = [&](size_t at) {
      return kNumberChars.find(text[at]) != std::string_view::npos;
    };
    size_t end = offset();
    if (end > 0 && !inNumber(end - 1)) --end;
    size_t begin = end;
    while (begin > 0 && inNumber(begin - 1))
      --begin;
    return base::fail(base::format("%s: the number %s is out of range",
                                   positionText(text, begin + 1, file),
                                   std::string(text.substr(begin, end - begin))));
  }
  if (duplicate) return std::unexpected(*duplicate);
  return root;
}

// The configurations are moved out of section, which is read once.
base::Status parseObjects(Json& section, bool data, Declaration& out) {
  const char* key = data ? "data" : "resource";
  auto at = [&](Json path) { return out.source.locate(path); };
  if (!section.is_object()) {
    return base::fail(base::format("%s: %q must be an object of types", at({key}), key));
  }
  for (auto& [type, byName] : section.items()) {
    if (!validTypeName(type)) {
      return base::fail(
          base::format("%s: %s type %q is not a valid type name", at({key, type}), key, type));
    }
    if (!byName.is_object()) {
      return base::fail(
          base::format("%s: %s.%s must be an object of names", at({key, type}), key, type));
    }
    for (auto& [name, config] : byName.items()) {
      Address address{data, type, name};
      if (!validObjectName(name)) {
        return base::fail(base::format(
            "%s: %q is not a valid name for %s (letters, digits, \"_\" and \"-\", not starting "
            "with a digit or \"-\")",
            at({key, type, name}), name, address.text()));
      }
      if (!config.is_object()) {
        return base::fail(base::format("%s: %s must be an object of attributes",
                                       at({key, type, name}), address.text()));
      }
      out.objects.emplace(address.text(), Declared{address, std::move(config), {}});
    }
  }
  return {};
}

const Block* schemaOf(const ProviderSchema& schema, const Address& address) {
  const auto& table = address.data ? schema.data_sources : schema.resources;
  auto it = table.find(address.type);
  return it == table.end() ? nullptr : &it->second;
}

// A path taken before nested blocks were normalised ("http.url" for a block
// written as one object) in the normalised form ("http[0].url"). A set of
// blocks is kept in the plug-in's order, not the declaration's, so a path
// into one stops at the set: the whole set is hidden.
std::string normalizedPath(const std::string& path, const Block& top) {
  const Json steps = attributePathSteps(path);
  Json out = Json::array();
  const Block* block = &top;
  for (size_t i = 0; i < steps.size(); ++i) {
    out.push_back(steps[i]);
    if (!steps[i].is_string()) continue;
    const Attribute* attribute =
        block == nullptr ? nullptr : block->find(steps[i].get<std::string>());
    block = attribute == nullptr ? nullptr : attribute->block.get();
    if (block != nullptr && attribute->type == "set") break;
    if (block != nullptr && i + 1 < steps.size() && !steps[i + 1].is_number_integer()) {
      out.push_back(0);
    }
  }
  return attributePathText(out);
}

// The referenced value is sensitive: by the schema, or because it (or a part
// of it) came from a sensitive variable or another sensitive value.
bool sensitiveTarget(const Declared& target, const Block& block, const Reference& ref) {
  const Attribute* attribute = block.find(ref.attribute);
  if (attribute != nullptr && attribute->sensitive) return true;
  return coversPartOf(target.sensitive, ref.attribute);
}

}  // namespace

base::Result<Declaration> parseDeclaration(std::string_view text, const std::string& file) {
  auto parsed = parseStrictly(text, file);
  if (!parsed) return std::unexpected(parsed.error());
  Json root = std::move(*parsed);
  if (!root.is_object())
    return base::fail(base::format("%s: the file must hold a JSON object", file));
  Declaration declaration;
  declaration.source = SourceMap(file, std::string(text));
  auto at = [&](Json path) { return declaration.source.locate(path); };
  for (auto& [key, section] : root.items()) {
    if (key == "provider") {
      if (!section.is_object() || section.size() > 1) {
        return base::fail(
            base::format("%s: \"provider\" must be an object holding one provider, such as "
                         "{\"nivora\": {...}}",
                         at({key})));
      }
      for (const auto& [name, config] : section.items()) {
        if (!config.is_object()) {
          return base::fail(
              base::format("%s: provider %q must be an object of settings", at({key, name}), name));
        }
        declaration.provider_name = name;
        declaration.provider_config = config;
      }
    } else if (key == "resource" || key == "data") {
      if (auto s = parseObjects(section, key == "data", declaration); !s) {
        return std::unexpected(s.error());
      }
    } else if (key == "variable") {
      auto variables = parseVariables(section, declaration.source);
      if (!variables) return std::unexpected(variables.error());
      declaration.variables = std::move(*variables);
    } else if (key == "output") {
      auto outputs = parseOutputs(section, declaration.source);
      if (!outputs) return std::unexpected(outputs.error());
      declaration.outputs = std::move(*outputs);
    } else {
      return base::fail(base::format(
          "%s: unknown section %q%s (the sections are \"provider\", \"variable\", "
          "\"data\", \"resource\" and \"output\")",
          at({key}), key,
          base::didYouMean(key, {"provider", "variable", "data", "resource", "output"})));
    }
  }
  return declaration;
}

base::Result<Declaration> loadDeclaration(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return base::fail(
        base::format("cannot read the declaration %s: %s", path, std::strerror(errno)));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return base::fail(base::format("cannot read the declaration %s", path));
  return parseDeclaration(text.str(), path);
}

std::string whereIs(const Declaration& declaration, std::string_view address, const Json& path) {
  Json full;
  if (address == "provider " + declaration.provider_name) {
    full = {"provider", declaration.provider_name};
  } else if (auto it = declaration.objects.find(std::string(address));
             it != declaration.objects.end()) {
    const Address& object = it->second.address;
    full = {object.data ? "data" : "resource", object.type, object.name};
  } else {
    return "";
  }
  if (path.is_array()) full.insert(full.end(), path.begin(), path.end());
  return declaration.source.locate(full);
}

std::set<std::string> dependenciesOf(const Declared& object) {
  std::set<std::string> out;
  if (auto refs = collectReferences(object.config)) {
    for (const auto& found : *refs)
      out.insert(found.reference.target.text());
  }
  return out;
}

std::string attributeProblem(const Declaration& declaration, std::string_view address,
                             const Json& path, std::string_view what) {
  std::string out = whereIs(declaration, address, path);
  if (!out.empty()) out += ": ";
  out += address;
  if (const std::string attribute = attributePathText(path); !attribute.empty()) {
    out += base::format(": attribute %q", attribute);
  }
  out += ": ";
  out += what;
  return out;
}

std::vector<std::string> checkDeclaration(Declaration& declaration, const ProviderSchema& schema) {
  std::vector<std::string> problems;
  auto problem = [&](std::string_view address, std::string_view path, std::string_view what) {
    problems.push_back(attributeProblem(declaration, address, attributePathSteps(path), what));
  };
  const std::string provider = "provider " + declaration.provider_name;
  {
    ReferenceScan refs = scanReferences(declaration.provider_config);
    for (const auto& [path, error] : refs.malformed)
      problem(provider, path, error.text);
    std::set<std::string> reported;
    for (const auto& found : refs.found) {
      if (reported.insert(found.path).second) {
        problem(provider, found.path, "references are not allowed in provider settings");
      }
    }
  }
  // Per object, the references found in it, for the sensitive values below.
  std::vector<std::pair<Declared*, std::vector<FoundReference>>> references;
  for (auto& [text, object] : declaration.objects) {
    const Block* block = schemaOf(schema, object.address);
    if (block == nullptr) {
      const auto& table = object.address.data ? schema.data_sources : schema.resources;
      std::vector<std::string> types;
      for (const auto& [type, _] : table)
        types.push_back(type);
      problem(text, "",
              base::format("the provider has no %s type %q%s",
                           object.address.data ? "data source" : "resource", object.address.type,
                           base::didYouMean(object.address.type, types)));
      continue;
    }
    normalizeBlocks(object.config, *block);
    std::set<std::string> sensitive;
    for (const auto& path : object.sensitive)
      sensitive.insert(normalizedPath(path, *block));
    object.sensitive = std::move(sensitive);
    ReferenceScan refs = scanReferences(object.config);
    references.emplace_back(&object, refs.found);
    for (const auto& [path, error] : refs.malformed)
      problem(text, path, error.text);
    for (const auto& [path, ref] : refs.found) {
      auto fail = [&](const std::string& why) {
        problem(text, path, base::format("${%s}%s", ref.text(), why));
      };
      auto target = declaration.objects.find(ref.target.text());
      if (target == declaration.objects.end()) {
        fail(base::format(" refers to %s, which is not declared", ref.target.text()));
        continue;
      }
      const Block* targetBlock = schemaOf(schema, ref.target);
      if (targetBlock == nullptr) continue;  // reported for the target itself
      if (ref.attribute == "id") {
        if (ref.index) fail(": id is not a list");
        continue;
      }
      const Attribute* attribute = targetBlock->find(ref.attribute);
      if (attribute == nullptr) {
        fail(base::format(": %s has no attribute %q", ref.target.type, ref.attribute));
      } else if (ref.index && attribute->type != "list" && attribute->type != "set") {
        fail(base::format(": %s is a %s, not a list", ref.attribute, attribute->type));
      }
    }
  }
  // A value drawn from a sensitive one is hidden too, through any chain of
  // references: repeated until nothing more is marked.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& [object, found] : references) {
      for (const auto& [path, ref] : found) {
        auto target = declaration.objects.find(ref.target.text());
        const Block* targetBlock =
            target == declaration.objects.end() ? nullptr : schemaOf(schema, ref.target);
        if (targetBlock == nullptr || !sensitiveTarget(target->second, *targetBlock, ref)) continue;
        grew = object->sensitive.insert(path).second || grew;
      }
    }
  }
  return problems;
}

}  // namespace host
