/*
 * Splits tag texts at the colon and turns lists of them into typed tags or into hashed sets for
 * resource data. The overloads for optional lists treat an absent list as an empty one. Texts pass
 * through unchanged; only validateTag, attached in the attribute definition, asks for a colon.
 */
#include "nivora/tags.h"

#include "nivora/validators.h"
#include "sdk/value.h"

namespace nivora {

std::string nivoraTag::Category() const {
  return text.substr(0, text.find(':'));
}

// Only the first colon splits: "a:b:c" has the value "b:c", while "a:" and "a" both give "".
std::string nivoraTag::Value() const {
  const size_t colon = text.find(':');
  return colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

nivoraTags apiToTags(const std::vector<std::string>& tags) {
  nivoraTags out;
  out.reserve(tags.size());
  for (const std::string& tag : tags)
    out.push_back(nivoraTag{tag});
  return out;
}

nivoraTags apiToTags(const std::optional<std::vector<std::string>>& tags) {
  return tags ? apiToTags(*tags) : nivoraTags{};
}

sdk::HashedSet tagsToState(const nivoraTags& tags) {
  sdk::HashedSet set;  // the default hash: a text element hashes as the text itself
  for (const nivoraTag& tag : tags)
    set.add(sdk::Value(tag.text));
  return set;
}

sdk::HashedSet tagTextsToState(const std::vector<std::string>& texts) {
  sdk::HashedSet set;
  for (const std::string& text : texts)
    set.add(sdk::Value(text));
  return set;
}

sdk::HashedSet tagTextsToState(const std::optional<std::vector<std::string>>& texts) {
  return texts ? tagTextsToState(*texts) : sdk::HashedSet();
}

sdk::AttributePtr tagMakeConfigSchema(std::string_view) {
  sdk::Attribute attr;
  attr.type = sdk::Type::kSet;
  attr.elem = sdk::Type::kString;
  attr.optional = true;
  attr.validate = validateTag;
  return sdk::makeAttribute(std::move(attr));
}

}  // namespace nivora
