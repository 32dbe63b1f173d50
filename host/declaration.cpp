#include "host/declaration.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/format.h"
#include "host/reference.h"

namespace host {
namespace {

// "file:LINE:COLUMN" of a byte offset (1-based, as the JSON parser counts).
std::string position(std::string_view text, size_t byte, const std::string& file) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return base::format("%s:%d:%d", file, line, column);
}

// Where the key whose closing quote was read last begins: back from that
// quote to the opening one (a quote after an odd number of backslashes is
// part of the text). 1-based, as the parser counts.
size_t keyStart(std::string_view text, size_t after) {
  size_t at = after >= 1 ? after - 1 : 0;  // the closing quote
  while (at > 0) {
    --at;
    if (text[at] != '"') continue;
    size_t slashes = 0;
    while (at > slashes && text[at - 1 - slashes] == '\\')
      ++slashes;
    if (slashes % 2 == 0) break;
  }
  return at + 1;
}

// Parses the file, refusing what the library would take silently: a key
// given twice in one object (the last would win, and a resource renamed to
// another's name would replace it) and a number beyond the range of a double.
base::Result<Json> parseStrictly(std::string_view text, const std::string& file) {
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
        const size_t start = keyStart(text, offset());
        auto [first, fresh] = keys.back().emplace(parsed.get<std::string>(), start);
        if (!fresh && !duplicate) {
          duplicate = base::Error(base::format(
              "%s: the key %q is given twice in one object (first at %s); each may appear once",
              position(text, start, file), parsed.get<std::string>(),
              position(text, first->second, file)));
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
    // The library's text names the position in bytes; give line and column.
    std::string what = e.what();
    if (auto colon = what.rfind(": "); colon != std::string::npos) what = what.substr(colon + 2);
    return base::fail(base::format("%s: not valid JSON: %s", position(text, e.byte, file), what));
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
                                   position(text, begin + 1, file),
                                   std::string(text.substr(begin, end - begin))));
  }
  if (duplicate) return std::unexpected(*duplicate);
  return root;
}

base::Status parseObjects(const Json& section, bool data, const std::string& file,
                          Declaration& out) {
  const char* key = data ? "data" : "resource";
  if (!section.is_object()) {
    return base::fail(base::format("%s: %q must be an object of types", file, key));
  }
  for (const auto& [type, byName] : section.items()) {
    if (!validTypeName(type)) {
      return base::fail(base::format("%s: %s type %q is not a valid type name", file, key, type));
    }
    if (!byName.is_object()) {
      return base::fail(base::format("%s: %s.%s must be an object of names", file, key, type));
    }
    for (const auto& [name, config] : byName.items()) {
      Address address{data, type, name};
      if (!validObjectName(name)) {
        return base::fail(base::format(
            "%s: %q is not a valid name for %s (letters, digits, \"_\" and \"-\", not starting "
            "with a digit or \"-\")",
            file, name, address.text()));
      }
      if (!config.is_object()) {
        return base::fail(
            base::format("%s: %s must be an object of attributes", file, address.text()));
      }
      out.objects.emplace(address.text(), Declared{address, config});
    }
  }
  return {};
}

const Block* schemaOf(const ProviderSchema& schema, const Address& address) {
  const auto& table = address.data ? schema.data_sources : schema.resources;
  auto it = table.find(address.type);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

base::Result<Declaration> parseDeclaration(std::string_view text, const std::string& file) {
  auto parsed = parseStrictly(text, file);
  if (!parsed) return std::unexpected(parsed.error());
  Json root = std::move(*parsed);
  if (!root.is_object())
    return base::fail(base::format("%s: the file must hold a JSON object", file));
  Declaration declaration;
  for (const auto& [key, section] : root.items()) {
    if (key == "provider") {
      if (!section.is_object() || section.size() > 1) {
        return base::fail(
            base::format("%s: \"provider\" must be an object holding one provider, such as "
                         "{\"nivora\": {...}}",
                         file));
      }
      for (const auto& [name, config] : section.items()) {
        if (!config.is_object()) {
          return base::fail(
              base::format("%s: provider %q must be an object of settings", file, name));
        }
        declaration.provider_name = name;
        declaration.provider_config = config;
      }
    } else if (key == "resource" || key == "data") {
      if (auto s = parseObjects(section, key == "data", file, declaration); !s) {
        return std::unexpected(s.error());
      }
    } else {
      return base::fail(base::format(
          "%s: unknown section %q (the sections are \"provider\", \"data\" and \"resource\")", file,
          key));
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

std::set<std::string> dependenciesOf(const Declared& object) {
  std::set<std::string> out;
  if (auto refs = collectReferences(object.config)) {
    for (const auto& found : *refs)
      out.insert(found.reference.target.text());
  }
  return out;
}

std::vector<std::string> checkDeclaration(Declaration& declaration, const ProviderSchema& schema) {
  std::vector<std::string> problems;
  if (auto refs = collectReferences(declaration.provider_config); !refs) {
    problems.push_back(
        base::format("provider %s: %s", declaration.provider_name, refs.error().text));
  } else if (!refs->empty()) {
    problems.push_back(
        base::format("provider %s: attribute %q: references are not allowed in provider settings",
                     declaration.provider_name, (*refs)[0].path));
  }
  for (auto& [text, object] : declaration.objects) {
    const Block* block = schemaOf(schema, object.address);
    if (block == nullptr) {
      problems.push_back(base::format("%s: the provider has no %s type %q", text,
                                      object.address.data ? "data source" : "resource",
                                      object.address.type));
      continue;
    }
    object.config = normalizeBlocks(object.config, *block);
    auto refs = collectReferences(object.config);
    if (!refs) {
      problems.push_back(base::format("%s: attribute %s", text, refs.error().text));
      continue;
    }
    for (const auto& [path, ref] : *refs) {
      auto where = base::format("%s: attribute %q: ${%s}", text, path, ref.text());
      auto target = declaration.objects.find(ref.target.text());
      if (target == declaration.objects.end()) {
        problems.push_back(
            base::format("%s refers to %s, which is not declared", where, ref.target.text()));
        continue;
      }
      const Block* targetBlock = schemaOf(schema, ref.target);
      if (targetBlock == nullptr) continue;  // reported for the target itself
      if (ref.attribute == "id") {
        if (ref.index) problems.push_back(base::format("%s: id is not a list", where));
        continue;
      }
      const Attribute* attribute = targetBlock->find(ref.attribute);
      if (attribute == nullptr) {
        problems.push_back(
            base::format("%s: %s has no attribute %q", where, ref.target.type, ref.attribute));
      } else if (ref.index && attribute->type != "list" && attribute->type != "set") {
        problems.push_back(
            base::format("%s: %s is a %s, not a list", where, ref.attribute, attribute->type));
      }
    }
  }
  return problems;
}

}  // namespace host
