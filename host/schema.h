// The host's view of the provider schema that GetSchema returns: which
// attributes exist, which are nested blocks, lists or sets, and which are
// sensitive.
#ifndef HOST_SCHEMA_H_
#define HOST_SCHEMA_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "host/value.h"

namespace host {

struct Block;

struct Attribute {
  std::string type;  // bool, int, float, string, list, set, map
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  bool force_new = false;
  std::shared_ptr<const Block> block;  // the element block of a nested block, else null
};

struct Block {
  std::map<std::string, Attribute, std::less<>> attributes;

  // Null when the block has no such attribute.
  const Attribute* find(std::string_view name) const;
};

struct ProviderSchema {
  Block provider;
  std::map<std::string, Block> resources;
  std::map<std::string, Block> data_sources;
  Json raw;  // the answer as the plug-in gave it

  // The block of a data source (data) or resource type; null when unknown.
  const Block* typeBlock(bool data, const std::string& type) const;
};

base::Result<ProviderSchema> parseSchema(const Json& answer);

// Writes a nested block given as a single object as a list of one element,
// in the value and in the elements of its nested blocks, in place.
void normalizeBlocks(Json& config, const Block& block);

}  // namespace host

#endif  // HOST_SCHEMA_H_
