/*
 * Finds definitions by name, supplies zero and default values, and rejects malformed definitions
 * before they are used. checkProvider takes the provider settings, then the resources, then the
 * data sources, and passes each schema to checkSchema, which starts a recursive walk through
 * nested blocks. The walk carries the root schema and the names of the enclosing blocks, because
 * conflict paths are written from the root. The first defect ends it and comes back as a status
 * saying where it was found. The walk and defaultValue share one conversion, so a static default
 * is judged by the same rules that later produce it.
 */
#include "sdk/schema.h"

#include <algorithm>
#include <cstdlib>

#include "base/format.h"
#include "sdk/convert.h"

namespace sdk {

std::string_view typeName(Type type) {
  switch (type) {
    case Type::kBool:
      return "bool";
    case Type::kInt:
      return "int";
    case Type::kFloat:
      return "float";
    case Type::kString:
      return "string";
    case Type::kList:
      return "list";
    case Type::kSet:
      return "set";
    case Type::kMap:
      return "map";
  }
  return "?";
}

namespace {

// Scans in registration order, so the first of two entries with the same name wins. The result
// shares ownership with the registry; null means the name is unknown.
template <typename T>
std::shared_ptr<const T> lookUp(const Registry<T>& registry, std::string_view name) {
  for (const auto& [n, def] : registry) {
    if (n == name) return def;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<const Resource> Provider::resource(std::string_view name) const {
  return lookUp(resources, name);
}

std::shared_ptr<const DataSource> Provider::dataSource(std::string_view name) const {
  return lookUp(data_sources, name);
}

Value zeroValue(const Attribute& attribute) {
  switch (attribute.type) {
    case Type::kBool:
      return Value(false);
    case Type::kInt:
      return Value(int64_t{0});
    case Type::kFloat:
      return Value(0.0);
    case Type::kString:
      return Value(std::string());
    case Type::kList:
      return Value(Value::List{});
    case Type::kSet:
      return Value(HashedSet(attribute.set_hash));
    case Type::kMap:
      return Value(Value::Map{});
  }
  return Value();
}

}  // namespace sdk

namespace sdk {
namespace {

// Scalars convert as configured values do ("443" for an int); collections
// are taken as they are.
Value toDeclaredKind(const Attribute& attribute, const Value& v) {
  if (attribute.type == Type::kList || attribute.type == Type::kSet ||
      attribute.type == Type::kMap) {
    return v;
  }
  // No default, or one of the declared kind already, as most are: what the
  // conversion would give back, without building its path and result.
  if (v.isNull() || ofScalarKind(attribute.type, v)) return v;
  // The path starts empty because a default has no place in a configuration. A failed conversion
  // becomes null and its error is dropped, so callers that must tell it from "no default" test the
  // input for null first.
  AttributePath path;
  auto c = convertConfig(attribute, v, path);
  return c ? *c : Value();
}

// The path's names without element indexes.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound includes the size so that a trailing dot still yields its empty last part: "a."
  // gives "a" and "".
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    std::string_view part = path.substr(start, dot - start);
    // Empty parts are kept as names, so "a..b" is not quietly read as "a.b".
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
      out.emplace_back(part);
    }
    start = dot + 1;
  }
  return out;
}

// Follows the names down from the root: each one before the last must be a block, whose schema is
// searched for the next. An empty list of names is not a path.
bool declaredPath(const Schema& root, const std::vector<std::string>& names) {
  const Schema* schema = &root;
  for (size_t i = 0; i < names.size(); ++i) {
    auto it = schema->find(names[i]);
    if (it == schema->end()) return false;
    if (i + 1 == names.size()) return true;
    if (!it->second->isBlock()) return false;
    schema = &it->second->block->schema;
  }
  return false;
}

// Checks one level and recurses into blocks. While an attribute is checked, block_path ends with
// its own name.
base::Status checkAttributes(const Schema& root, const Schema& schema,
                             std::vector<std::string>& block_path, std::string_view where) {
  for (const auto& [name, attr] : schema) {
    block_path.push_back(name);
    // The attribute's name is formatted only for a defect: the check runs at every start.
    auto defect = [&](std::string_view what) {
      return base::fail(base::format("%s: attribute %q", where, name) + ": " + std::string(what));
    };
    if (!attr) return defect("has no definition");
    const Attribute& a = *attr;
    if (!a.required && !a.optional && !a.computed) {
      return defect("is neither required, optional nor computed");
    }
    if (a.required && (a.optional || a.computed)) {
      return defect("is required and also optional or computed");
    }
    if (!a.default_value.isNull()) {
      if (a.required) return defect("is required and has a default");
      if (toDeclaredKind(a, a.default_value).isNull()) {
        return defect(
            base::format("default %#v does not convert to %s", a.default_value, typeName(a.type)));
      }
    }
    const bool collection = a.type == Type::kList || a.type == Type::kSet;
    if (a.isBlock() && !collection) return defect("holds a block but is not a list or set");
    if (!collection && a.type != Type::kMap && (a.min_items != 0 || a.max_items != 0)) {
      return defect("has element counts but is not a list or set");
    }
    if (a.type != Type::kSet && a.set_hash.fn) return defect("has a set hash but is not a set");
    // Blocks are exempt because their elements are described by the block's schema, not by elem.
    if ((collection || a.type == Type::kMap) && !a.isBlock() &&
        (a.elem == Type::kList || a.elem == Type::kSet || a.elem == Type::kMap)) {
      return defect("has elements that are not scalars");
    }
    for (const std::string& conflict : a.conflicts_with) {
      std::vector<std::string> names = splitPath(conflict);
      // Without its last name, block_path is the enclosing block. For "added" inside if.value this
      // is {"if", "value"}, so "if.value.changed" matches when this schema holds "changed".
      std::vector<std::string> sibling(block_path.begin(), block_path.end() - 1);
      bool in_element = names.size() == sibling.size() + 1 &&
                        std::equal(sibling.begin(), sibling.end(), names.begin()) &&
                        schema.contains(names.back());
      if (!in_element && !declaredPath(root, names)) {
        return defect(base::format("conflicts with %q, which is not declared", conflict));
      }
    }
    if (a.isBlock()) {
      if (auto s = checkAttributes(root, a.block->schema, block_path, where); !s) return s;
    }
    // Only a passed attribute is popped; a defect returns through every level, so the leftover
    // names are not used again.
    block_path.pop_back();
  }
  return {};
}

}  // namespace

Value defaultValue(const Attribute& attribute) {
  // Once variables are named, default_value is not consulted. The first non-empty variable
  // decides: if its text does not convert, the result is null, and neither later names nor the
  // fallback are tried.
  if (!attribute.env_default.names.empty()) {
    for (const std::string& name : attribute.env_default.names) {
      const char* v = std::getenv(name.c_str());
      if (v != nullptr && v[0] != '\0') return toDeclaredKind(attribute, Value(v));
    }
    return toDeclaredKind(attribute, attribute.env_default.fallback);
  }
  return toDeclaredKind(attribute, attribute.default_value);
}

base::Status checkSchema(const Schema& schema, std::string_view where) {
  std::vector<std::string> block_path;
  return checkAttributes(schema, schema, block_path, where);
}

base::Status checkProvider(const Provider& provider) {
  if (auto s = checkSchema(provider.schema, "provider"); !s) return s;
  for (const auto& [name, r] : provider.resources) {
    // Becomes the prefix of each defect, as in: resource web: attribute "size": has no definition.
    std::string where = base::format("resource %s", name);
    if (!r) return base::fail(where + ": no definition");
    if (!r->read) return base::fail(where + ": no read function");
    if (auto s = checkSchema(r->schema, where); !s) return s;
  }
  for (const auto& [name, d] : provider.data_sources) {
    std::string where = base::format("data source %s", name);
    if (!d) return base::fail(where + ": no definition");
    if (!d->read) return base::fail(where + ": no read function");
    if (auto s = checkSchema(d->schema, where); !s) return s;
  }
  return {};
}

}  // namespace sdk
