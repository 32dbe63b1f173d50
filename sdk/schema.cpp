#include "sdk/schema.h"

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

// Provisional: replaced by the full conversion rules.
Value defaultValue(const Attribute& attribute) {
  return attribute.default_value;
}
base::Status checkProvider(const Provider&) {
  return {};
}
base::Status checkSchema(const Schema&, std::string_view) {
  return {};
}

}  // namespace sdk
