#include "sdk/validate.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "base/suggest.h"
#include "sdk/convert.h"
#include "sdk/walk.h"

namespace sdk {
namespace {

using Severity = Diagnostic::Severity;

struct Checker {
  const Value::Map& root;
  Diagnostics& out;
  // The completions of the configuration's sets of blocks, shared with the
  // operation's later steps; null: none.
  SetCompletions* sets;
  // Conflicting pairs already reported, so that two attributes that name
  // each other give one error.
  std::set<std::pair<std::string, std::string>> reported;
  // The path text handed to a validator, kept so that each call reuses its
  // room.
  std::string validated_path;

  void error(const AttributePath& path, std::string summary) {
    out.push_back(Diagnostic{Severity::kError, std::move(summary), path});
  }
  void warning(const AttributePath& path, std::string summary) {
    out.push_back(Diagnostic{Severity::kWarning, std::move(summary), path});
  }

  void checkElement(const Schema& schema, const Value::Map& element, AttributePath& path,
                    std::vector<std::string>& block_names);
  void checkAttribute(const Attribute& attr, const std::string& name, const Value& value,
                      const Value::Map& element, AttributePath& path,
                      std::vector<std::string>& block_names);
  void checkCounts(const Attribute& attr, const Value& value, const AttributePath& path);
  void checkConflicts(const Attribute& attr, const Value::Map& element, const AttributePath& path,
                      const std::vector<std::string>& block_names);
  void runValidator(const Attribute& attr, const Value& value, AttributePath& path);
  void checkDuplicateKeys(const Attribute& attr, const Value& value, const AttributePath& path);
};

std::vector<std::string> splitDots(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    out.emplace_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

bool isIndex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether the configuration gives the attribute at names[i...] below map. A
// block named without an index stands for any of its elements.
bool presentFrom(const Value::Map& map, const std::vector<std::string>& names, size_t i) {
  auto it = map.find(names[i]);
  if (it == map.end() || it->second.isNull()) return false;
  if (i + 1 == names.size()) return true;
  const Value::List& elements = it->second.asList();
  if (isIndex(names[i + 1])) {
    size_t index = std::stoul(names[i + 1]);
    if (index >= elements.size() || i + 2 >= names.size()) return index < elements.size();
    return presentFrom(elements[index].asMap(), names, i + 2);
  }
  return std::any_of(elements.begin(), elements.end(), [&](const Value& e) {
    return e.isMap() && presentFrom(e.asMap(), names, i + 1);
  });
}

void Checker::checkElement(const Schema& schema, const Value::Map& element, AttributePath& path,
                           std::vector<std::string>& block_names) {
  forEachDeclared(schema, element,
                  [&](const std::string& name, const Attribute& attr, const Value* value) {
                    // An attribute left out is checked only when required: no
                    // path is built for the others.
                    if ((value == nullptr || value->isNull()) && !attr.required) return;
                    path.emplace_back(std::in_place_index<0>, name);
                    checkAttribute(attr, name, value != nullptr ? *value : Value::null(), element,
                                   path, block_names);
                    path.pop_back();
                  });
}

void Checker::checkAttribute(const Attribute& attr, const std::string& name, const Value& value,
                             const Value::Map& element, AttributePath& path,
                             std::vector<std::string>& block_names) {
  if (value.isNull()) {
    if (!attr.required) return;
    // A default meets the requirement only with a non-empty value.
    Value d = defaultValue(attr);
    if (d.isNull() || (d.isString() && d.asString().empty())) {
      std::string text =
          base::format("The attribute %q is required, but no value was given", pathText(path));
      if (!attr.required_hint.empty()) text += "; " + attr.required_hint;
      error(path, std::move(text));
    }
    return;
  }
  if (attr.computedOnly()) {
    error(path, base::format("The attribute %q is computed and cannot be set in the configuration",
                             pathText(path)));
    return;
  }
  checkConflicts(attr, element, path, block_names);
  if (value.isUnknown()) return;
  checkCounts(attr, value, path);
  runValidator(attr, value, path);
  if (attr.type == Type::kSet) checkDuplicateKeys(attr, value, path);
  if (!attr.isBlock()) return;
  block_names.push_back(name);
  int64_t index = 0;
  for (const Value& e : value.asList()) {
    path.emplace_back(std::in_place_index<1>, index++);
    if (e.isMap()) checkElement(attr.block->schema, e.asMap(), path, block_names);
    path.pop_back();
  }
  block_names.pop_back();
}

void Checker::checkCounts(const Attribute& attr, const Value& value, const AttributePath& path) {
  if (attr.type != Type::kList && attr.type != Type::kSet) return;
  // Configured elements count before equal set elements collapse.
  const int64_t n = static_cast<int64_t>(value.asList().size());
  if (attr.min_items > 0 && n < attr.min_items) {
    error(path, base::format("The attribute %q needs at least %d element(s), but %d were given",
                             pathText(path), attr.min_items, n));
  }
  if (attr.max_items > 0 && n > attr.max_items) {
    error(path, base::format("The attribute %q allows at most %d element(s), but %d were given",
                             pathText(path), attr.max_items, n));
  }
}

void Checker::checkConflicts(const Attribute& attr, const Value::Map& element,
                             const AttributePath& path,
                             const std::vector<std::string>& block_names) {
  for (const std::string& conflict : attr.conflicts_with) {
    std::vector<std::string> names = splitDots(conflict);
    std::string other;
    bool present = false;
    const bool sibling = names.size() == block_names.size() + 1 &&
                         std::equal(block_names.begin(), block_names.end(), names.begin());
    if (sibling) {
      // The same element: the path names the attribute beside this one.
      auto it = element.find(names.back());
      present = it != element.end() && !it->second.isNull();
      AttributePath other_path(path.begin(), path.end() - 1);
      other_path.emplace_back(std::in_place_index<0>, names.back());
      other = pathText(other_path);
    } else {
      present = presentFrom(root, names, 0);
      other = conflict;
    }
    if (!present) continue;
    std::string self = pathText(path);
    auto key = std::minmax(self, other);
    if (!reported.insert({key.first, key.second}).second) continue;
    error(path, base::format("The attributes %q and %q conflict: only one of them may be set", self,
                             other));
  }
}

void Checker::runValidator(const Attribute& attr, const Value& value, AttributePath& path) {
  if (!attr.validate) return;
  auto run = [&](const Value& v, const AttributePath& at) {
    validated_path.clear();
    appendPathName(validated_path, at);
    ValidateResult r = attr.validate(v, validated_path);
    for (std::string& w : r.warnings)
      warning(at, std::move(w));
    for (base::Error& e : r.errors)
      error(at, std::move(e.text));
  };
  // A block's validator looks at its elements together.
  if (attr.isBlock()) {
    if (!value.containsUnknown()) run(value, path);
    return;
  }
  switch (attr.type) {
    case Type::kList:
    case Type::kSet: {
      int64_t index = 0;
      for (const Value& e : value.asList()) {
        path.emplace_back(std::in_place_index<1>, index++);
        if (!e.isUnknown()) run(e, path);
        path.pop_back();
      }
      return;
    }
    case Type::kMap:
      if (!value.containsUnknown()) run(value, path);
      return;
    default:
      run(value, path);
  }
}

void Checker::checkDuplicateKeys(const Attribute& attr, const Value& value,
                                 const AttributePath& path) {
  // A set of blocks of the configuration's top level is completed once for
  // the whole operation; an element its stored form leaves as it is keeps
  // the key it got there, so when all do and their keys differ there is
  // nothing to report.
  const bool top_level_blocks = sets != nullptr && path.size() == 1 && attr.isBlock();
  const std::string* name = top_level_blocks ? &std::get<std::string>(path.front()) : nullptr;
  if (name != nullptr && sets->distinct(*name, attr, value)) return;
  HashedSet keyer(attr.set_hash);
  std::map<std::string, std::pair<size_t, Value>> seen;
  const Value::List& items = value.asList();
  const std::vector<SetCompletions::Element>* completed =
      name != nullptr ? &sets->elements(*name, attr, value) : nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    Value element =
        completed != nullptr ? (*completed)[i].normalized : normalizedSetElement(attr, items[i]);
    if (element.containsUnknown()) continue;
    std::string key = completed != nullptr && element == (*completed)[i].value
                          ? (*completed)[i].key
                          : keyer.keyOf(element);
    auto [it, fresh] = seen.emplace(key, std::make_pair(i, element));
    if (fresh || it->second.second == element) continue;
    // The set keeps the first element of a key: say so rather than drop the
    // other one without notice.
    std::string text = base::format(
        "The elements %d and %d of %q have the same set key %s but different contents; only "
        "element %d is kept",
        it->second.first, i, pathText(path), key, it->second.first);
    base::logf("[WARN] %s", text);
    warning(path, std::move(text));
  }
}

Diagnostic conversionError(const ConvertError& e) {
  std::string summary = e.undeclared
                            ? base::format("Unsupported attribute %q", pathText(e.path))
                            : base::format("Invalid value for %q: %s", pathText(e.path), e.reason);
  if (!e.suggestion.empty()) summary += base::format("; did you mean `%s`?", e.suggestion);
  return Diagnostic{Severity::kError, std::move(summary), e.path};
}

}  // namespace

ValidatedConfig validateConfig(const Schema& schema, const Value::Map& config,
                               SetCompletions* sets) {
  ValidatedConfig result;
  AttributePath path;
  forEachGiven(schema, config, [&](const std::string& name, const Attribute* attr, const Value& v) {
    if (attr == nullptr) {
      result.diagnostics.push_back(conversionError(
          ConvertError{{name},
                       "",
                       /*undeclared=*/true,
                       base::closestName(name, settableNames(schema)).value_or("")}));
      return;
    }
    if (v.isNull()) return;
    path.clear();
    path.emplace_back(std::in_place_index<0>, name);
    // Every failure inside the value is reported, not only the first.
    std::vector<ConvertError> failures;
    auto c = convertConfigAll(*attr, v, path, failures);
    for (const ConvertError& e : failures)
      result.diagnostics.push_back(conversionError(e));
    if (!c) {
      result.diagnostics.push_back(conversionError(c.error()));
      return;
    }
    appendEntry(result.converted, name, std::move(*c));
  });
  // Attributes that failed to convert are not checked further (parts of them
  // that failed stand as unknown); for the others a failed neighbour must not
  // look like a missing one.
  Checker checker{result.converted, result.diagnostics, sets, {}, {}};
  std::vector<std::string> block_names;
  OrderedLookUp given(config);
  forEachDeclared(schema, result.converted,
                  [&](const std::string& name, const Attribute& attr, const Value* converted) {
                    if (converted == nullptr && (!attr.required || !given.at(name).isNull()))
                      return;
                    path.clear();
                    path.emplace_back(std::in_place_index<0>, name);
                    checker.checkAttribute(attr, name,
                                           converted != nullptr ? *converted : Value::null(),
                                           result.converted, path, block_names);
                  });
  return result;
}

}  // namespace sdk
