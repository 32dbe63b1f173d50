/*
 * Unpacks untyped values into standard containers of texts, and logs a value of an unexpected kind
 * instead of returning an error.
 */
#include "nivora/interface.h"

#include "base/log.h"

namespace nivora {

namespace {

// An empty list passes, so List adds nothing for it and goes on.
bool isTextList(const sdk::Value& value) {
  if (!value.isList()) return false;
  for (const sdk::Value& item : value.asList()) {
    if (!item.isString()) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> interfaceList::List() const {
  std::vector<std::string> out;
  for (const sdk::Value& item : items) {
    if (item.isString()) {
      out.push_back(item.asString());
    } else if (isTextList(item)) {
      for (const sdk::Value& text : item.asList())
        out.push_back(text.asString());
    } else {
      base::logf("[ERROR] PROVIDER BUG: unable to convert %#v to list", item);
      // Texts gathered so far are dropped, so the caller never gets a partial list.
      return {};
    }
  }
  return out;
}

std::optional<std::map<std::string, std::string>> interfaceMap::CollectMap(
    std::string_view name) const {
  auto it = entries.find(name);
  if (it == entries.end() || !it->second.isMap() || it->second.asMap().empty()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : it->second.asMap()) {
    // One value that is not a text voids the whole map, not just its own entry.
    if (!value.isString()) {
      base::logf("[ERROR] PROVIDER BUG: unable to convert %#v to a map of texts", it->second);
      return std::nullopt;
    }
    out.emplace(key, value.asString());
  }
  return out;
}

}  // namespace nivora
