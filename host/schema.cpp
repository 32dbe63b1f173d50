/*
 * Turns the plug-in's schema answer into typed blocks and uses them to bring configurations into
 * one shape. parseSchema reads the provider block and the two tables of types; parseBlock and
 * parseAttribute call each other for nested blocks, passing down a dotted path that names the
 * faulty place in an error. normalizeBlocks later follows the same nesting through a
 * configuration.
 */
#include "host/schema.h"

#include "base/format.h"

namespace host {
namespace {

// Declared ahead because parseAttribute and parseBlock call each other.
base::Result<Block> parseBlock(const Json& json, const std::string& where);

base::Result<Attribute> parseAttribute(const Json& json, const std::string& where) {
  if (!json.is_object()) return base::fail(base::format("%s: not an object", where));
  Attribute attribute;
  auto type = json.find("type");
  if (type == json.end() || !type->is_string()) {
    return base::fail(base::format("%s: no type", where));
  }
  attribute.type = type->get<std::string>();
  // An absent flag, or one that is not a boolean, reads as false and is no error.
  auto flag = [&](const char* name) {
    auto it = json.find(name);
    return it != json.end() && it->is_boolean() && it->get<bool>();
  };
  attribute.required = flag("required");
  attribute.optional = flag("optional");
  attribute.computed = flag("computed");
  attribute.sensitive = flag("sensitive");
  attribute.force_new = flag("force_new");
  // Only an elem object with "attributes" describes a nested block. For other elements block stays
  // null, which is how normalizeBlocks tells plain lists and maps from nested blocks.
  if (auto elem = json.find("elem");
      elem != json.end() && elem->is_object() && elem->contains("attributes")) {
    auto block = parseBlock(*elem, where);
    if (!block) return std::unexpected(block.error());
    attribute.block = std::make_shared<const Block>(std::move(*block));
  }
  return attribute;
}

base::Result<Block> parseBlock(const Json& json, const std::string& where) {
  if (!json.is_object()) return base::fail(base::format("%s: not an object", where));
  Block block;
  auto attributes = json.find("attributes");
  // A block without "attributes" is valid and empty.
  if (attributes == json.end()) return block;
  if (!attributes->is_object())
    return base::fail(base::format("%s: attributes not an object", where));
  for (const auto& [name, value] : attributes->items()) {
    auto attribute = parseAttribute(value, where + "." + name);
    if (!attribute) return std::unexpected(attribute.error());
    block.attributes.emplace(name, std::move(*attribute));
  }
  return block;
}

// An absent or null table leaves out empty and counts as success. An error inside a type starts
// with the type's name, for example "t.url: no type".
base::Status parseBlocks(const Json& answer, const char* key, std::map<std::string, Block>& out) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return {};
  if (!it->is_object()) return base::fail(base::format("%s is not an object", key));
  for (const auto& [type, value] : it->items()) {
    auto block = parseBlock(value, type);
    if (!block) return std::unexpected(block.error());
    out.emplace(type, std::move(*block));
  }
  return {};
}

}  // namespace

const Attribute* Block::find(std::string_view name) const {
  auto it = attributes.find(name);
  return it == attributes.end() ? nullptr : &it->second;
}

const Block* ProviderSchema::typeBlock(bool data, const std::string& type) const {
  const auto& table = data ? data_sources : resources;
  auto it = table.find(type);
  return it == table.end() ? nullptr : &it->second;
}

base::Result<ProviderSchema> parseSchema(const Json& answer) {
  auto failed = [](const base::Error& e) {
    return base::fail(base::wrap("the plug-in's schema is not valid", e));
  };
  if (!answer.is_object()) return failed(base::Error("not an object"));
  ProviderSchema schema;
  if (auto provider = answer.find("provider"); provider != answer.end() && !provider->is_null()) {
    auto block = parseBlock(*provider, "provider");
    if (!block) return failed(block.error());
    schema.provider = std::move(*block);
  }
  if (auto s = parseBlocks(answer, "resources", schema.resources); !s) return failed(s.error());
  if (auto s = parseBlocks(answer, "data_sources", schema.data_sources); !s) {
    return failed(s.error());
  }
  schema.raw = answer;
  return schema;
}

// With "http" a nested block, {"http": {"url": "x"}} becomes {"http": [{"url": "x"}]}, and each
// element is then treated the same way against the inner block. Names the schema lacks are left as
// they are, and a second run changes nothing.
void normalizeBlocks(Json& config, const Block& block) {
  if (!config.is_object()) return;
  for (auto& [name, value] : config.items()) {
    const Attribute* attribute = block.find(name);
    if (attribute == nullptr || attribute->block == nullptr) continue;
    // An unknown value is not wrapped, since it stands for the whole block list and not for one
    // element.
    if (value.is_object() && !isUnknown(value)) value = Json::array({std::move(value)});
    if (!value.is_array()) continue;
    for (auto& element : value)
      normalizeBlocks(element, *attribute->block);
  }
}

}  // namespace host
