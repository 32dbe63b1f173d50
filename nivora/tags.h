// Tags: texts of the form category ":" value, as the service stores them, and
// their form in resource data (a set of texts keyed by the default hash).
#ifndef NIVORA_TAGS_H_
#define NIVORA_TAGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/hashed_set.h"
#include "sdk/schema.h"

namespace nivora {

struct nivoraTag {
  std::string text;

  // The text before the first ":", or the whole tag when there is none.
  std::string Category() const;
  // The text after the first ":", or "" when there is none.
  std::string Value() const;

  bool operator==(const nivoraTag&) const = default;
};

// Tags in the order the service returns them.
using nivoraTags = std::vector<nivoraTag>;

// The tag texts of an API record, in order; an absent list gives no tags.
nivoraTags apiToTags(const std::vector<std::string>& tags);
nivoraTags apiToTags(const std::optional<std::vector<std::string>>& tags);

// A set holding every tag text once, keyed by the plain text hash, which is
// how the framework keys the elements of a configured tags set.
sdk::HashedSet tagsToState(const nivoraTags& tags);
// The same set, straight from the texts of an API record.
sdk::HashedSet tagTextsToState(const std::vector<std::string>& texts);
sdk::HashedSet tagTextsToState(const std::optional<std::vector<std::string>>& texts);

// The definition of a tags attribute: an optional set of texts, each element
// checked by validateTag, keyed by the default hash. The name says which
// attribute the definition is for; the definition is the same for every name.
sdk::AttributePtr tagMakeConfigSchema(std::string_view name);

}  // namespace nivora

#endif  // NIVORA_TAGS_H_
