/*
 * Builds the JSON documents for a state and for a plan, with null in place of resource values
 * marked sensitive and masks that tell where they were. stateJson passes each resource through
 * redact. planJson sends each change through resourceChange, which applies redact and then
 * knownPart, and afterwards adds outputs, variables and totals. For the outputs it first has
 * plannedOutputs resolve their references against the planned changes, then gives each result to
 * outputChange for comparison with the prior value.
 */
#include "host/json_view.h"

#include "host/reference.h"

namespace host {
namespace {

// A mask flags nothing in four forms: null, false, an empty object and an empty list. Callers use
// this to leave such masks out of the parent.
bool isEmptyMask(const Json& mask) {
  return mask.is_null() || (mask.is_boolean() && !mask.get<bool>()) ||
         ((mask.is_object() || mask.is_array()) && mask.empty());
}

// The value with its sensitive members (by the schema, or at the paths in
// hidden) set to null; mask receives true for each of them, nested blocks as
// lists of masks. prefix: the path of the value ("" or "http[0].").
Json redact(const Json& value, const Block* block, const std::set<std::string>* hidden, Json& mask,
            const std::string& prefix = "") {
  // Reset before the type test, so a value that is not an object still leaves an empty object as
  // its mask.
  mask = Json::object();
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (const auto& [key, element] : value.items()) {
    const Attribute* attribute = block == nullptr ? nullptr : block->find(key);
    // Only a list whose schema entry has a block is walked item by item; other values are hidden
    // or copied whole.
    const bool nested = attribute != nullptr && attribute->block != nullptr && element.is_array();
    const std::string path = prefix + key;
    // Nested lists skip the coversPartOf test because the recursion tests their members by longer
    // paths. With http[0].token in hidden, the key http is not hidden itself, but its first item
    // is walked with the prefix "http[0]." and only token becomes null, giving the mask {"http":
    // [{"token": true}]}.
    if ((attribute != nullptr && attribute->sensitive) ||
        (hidden != nullptr &&
         (hidden->contains(path) || (!nested && coversPartOf(*hidden, path))))) {
      out[key] = nullptr;
      mask[key] = true;
      continue;
    }
    if (nested) {
      Json elements = Json::array(), masks = Json::array();
      bool any = false;
      for (size_t i = 0; i < element.size(); ++i) {
        Json itemMask;
        elements.push_back(redact(element[i], attribute->block.get(), hidden, itemMask,
                                  path + "[" + std::to_string(i) + "]."));
        any = any || !isEmptyMask(itemMask);
        // Items with nothing hidden still add their empty mask, so that masks and elements share
        // the same indexes.
        masks.push_back(std::move(itemMask));
      }
      out[key] = std::move(elements);
      if (any) mask[key] = std::move(masks);
      continue;
    }
    out[key] = element;
  }
  return out;
}

// The value with what is not known before apply set to null; mask receives
// true for each such value (objects and lists of masks inside collections).
Json knownPart(const Json& value, Json& mask) {
  // Tested before the object and array cases, so an unknown value is replaced as a whole whatever
  // its representation.
  if (isUnknown(value)) {
    mask = true;
    return nullptr;
  }
  if (value.is_object()) {
    mask = Json::object();
    Json out = Json::object();
    for (const auto& [key, element] : value.items()) {
      Json inner;
      out[key] = knownPart(element, inner);
      // Only members with something unknown are listed: {"a": 1, "b": unknown} gives the mask
      // {"b": true}.
      if (!isEmptyMask(inner)) mask[key] = std::move(inner);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array(), masks = Json::array();
    bool any = false;
    for (const auto& element : value) {
      Json inner;
      out.push_back(knownPart(element, inner));
      any = any || !isEmptyMask(inner);
      masks.push_back(inner.is_null() ? Json(false) : std::move(inner));
    }
    // A list with no unknown part collapses to false, which the parent then drops. With one it
    // keeps a mask per element: [1, unknown] becomes [1, null] with the mask [false, true].
    mask = any ? std::move(masks) : Json(false);
    return out;
  }
  mask = false;
  return value;
}

Json actionsOf(Action action) {
  switch (action) {
    case Action::kNoop:
      return {"no-op"};
    case Action::kCreate:
      return {"create"};
    case Action::kUpdate:
      return {"update"};
    // A replacement is the only action written as two steps, in this fixed order.
    case Action::kReplace:
      return {"delete", "create"};
    case Action::kDelete:
      return {"delete"};
    case Action::kRead:
      return {"read"};
  }
  return Json::array();
}

Json addressMembers(const Address& address) {
  return {{"address", address.text()},
          {"mode", address.data ? "data" : "managed"},
          {"type", address.type},
          {"name", address.name}};
}

Json resourceChange(const Change& c, const ProviderSchema& schema) {
  const Block* block = schema.typeBlock(c.address.data, c.address.type);
  Json entry = addressMembers(c.address);
  Json change = {{"actions", actionsOf(c.action)}};
  // One set of hidden paths serves both sides, so a path in it is null in before as well as in
  // after.
  const std::set<std::string> hidden = hiddenPaths(c);
  Json beforeMask = Json::object();
  // With no prior, or for a create, before is null and its mask stays an empty object.
  change["before"] = c.prior && c.action != Action::kCreate
                         ? redact(c.prior->values(), block, &hidden, beforeMask)
                         : Json();
  change["before_sensitive"] = std::move(beforeMask);
  // Stays null for a delete. A read shows its configuration, a no-op its prior values, and the
  // remaining cases the planned values with their unknown parts still marked.
  Json after;
  if (c.action == Action::kRead) {
    after = parseText(c.config);
  } else if (c.action == Action::kNoop && c.prior) {
    after = c.prior->values();
  } else if (c.action != Action::kDelete) {
    after = plannedWithUnknowns(c);
  }
  Json afterMask = Json::object(), unknownMask = Json::object();
  // redact runs first, so a value that is both sensitive and unknown is already null when
  // knownPart looks at it.
  if (!after.is_null()) after = knownPart(redact(after, block, &hidden, afterMask), unknownMask);
  change["after"] = std::move(after);
  change["after_sensitive"] = std::move(afterMask);
  // knownPart gives a plain boolean when the value is not an object; the document then gets an
  // empty object, so the member keeps one type.
  change["after_unknown"] = unknownMask.is_object() ? std::move(unknownMask) : Json::object();
  change["replace_paths"] = c.forces;
  entry["change"] = std::move(change);
  if (c.tainted) entry["action_reason"] = "tainted";
  if (c.held) entry["held"] = true;
  return entry;
}

Json outputChange(const std::string& name, const OutputDeclaration* declared, const Json* planned,
                  const OutputValue* prior) {
  const bool sensitive = (declared != nullptr && declared->sensitive) ||
                         (declared == nullptr && prior != nullptr && prior->sensitive);
  Json actions;
  // A removed output has no declaration and a new one has no prior. A no-op needs a fully known
  // planned value equal to the prior one and the same sensitive flag, so an output with any
  // unknown part counts as an update.
  if (declared == nullptr) {
    actions = {"delete"};
  } else if (prior == nullptr) {
    actions = {"create"};
  } else if (planned != nullptr && !containsUnknown(*planned) && *planned == prior->value &&
             prior->sensitive == declared->sensitive) {
    actions = {"no-op"};
  } else {
    actions = {"update"};
  }
  const bool unknown = planned != nullptr && containsUnknown(*planned);
  // Unlike resource values, an output with any unknown part becomes null as a whole; after_unknown
  // and sensitive tell why a declared output shows no value.
  Json after =
      declared == nullptr || sensitive || unknown || planned == nullptr ? Json() : *planned;
  Json before = prior == nullptr || sensitive ? Json() : prior->value;
  (void)name;
  return {{"actions", std::move(actions)},
          {"before", std::move(before)},
          {"after", std::move(after)},
          {"after_unknown", unknown},
          {"sensitive", sensitive}};
}

Json outputsJson(const std::map<std::string, OutputValue>& outputs) {
  Json out = Json::object();
  for (const auto& [name, output] : outputs) {
    out[name] = {{"sensitive", output.sensitive},
                 {"value", output.sensitive ? Json() : output.value}};
  }
  return out;
}

}  // namespace

Json stateJson(const State& state, const ProviderSchema& schema) {
  Json resources = Json::array();
  for (const auto& [_, r] : state.resources) {
    Json entry = addressMembers(r.address);
    Json mask;
    entry["id"] = r.id;
    entry["tainted"] = r.tainted;
    entry["dependencies"] = r.dependencies;
    // Hides what the schema marks as sensitive as well as the paths recorded with the resource
    // itself.
    entry["values"] = redact(r.values(), schema.typeBlock(r.address.data, r.address.type),
                             &r.sensitive_attributes, mask);
    entry["sensitive_values"] = std::move(mask);
    resources.push_back(std::move(entry));
  }
  Json pending = Json::array();
  for (const auto& [_, p] : state.pending) {
    Json entry = addressMembers(p.address);
    entry["started"] = p.started;
    entry["look_for"] = p.look_for;
    pending.push_back(std::move(entry));
  }
  return {
      {"format_version", kJsonFormatVersion},
      {"gantrel_lite_version", GANTREL_LITE_VERSION},
      {"serial", state.serial},
      {"values", {{"outputs", outputsJson(state.outputs)}, {"resources", std::move(resources)}}},
      {"pending_creates", std::move(pending)}};
}

std::map<std::string, Json> plannedOutputs(const std::vector<Change>& changes,
                                           const std::map<std::string, std::string>& data,
                                           const OutputDeclarations& outputs) {
  std::map<std::string, Json> out;
  if (outputs.empty()) return out;
  // Only the states the outputs refer to are parsed, each once: parsing
  // every planned state would hold the whole plan parsed at once.
  std::map<std::string, const Change*> byAddress;
  for (const auto& c : changes) {
    // Deletes and reads have no planned state to offer, so references to them fall through to
    // data, or else to unknown.
    if (c.action == Action::kDelete || c.action == Action::kRead) continue;
    byAddress[c.address.text()] = &c;
  }
  std::map<std::string, Json> values;
  auto valueOf = [&](const std::string& address) -> const Json* {
    // The returned pointers lead into values; std::map does not move its elements on insertion, so
    // they stay valid while later lookups add more.
    if (auto cached = values.find(address); cached != values.end()) return &cached->second;
    if (auto c = byAddress.find(address); c != byAddress.end()) {
      const Change& change = *c->second;
      return &(values[address] = change.action == Action::kNoop && change.prior
                                     ? change.prior->values()
                                     : plannedWithUnknowns(change));
    }
    if (auto d = data.find(address); d != data.end()) {
      return &(values[address] = parseText(d->second));
    }
    return nullptr;
  };
  for (const auto& [name, output] : outputs) {
    auto value = resolveReferences(output.value, [&](const Reference& ref) -> base::Result<Json> {
      const Json* target = valueOf(ref.target.text());
      // An object found in neither the changes nor data makes the reference unknown instead of
      // failing it.
      if (target == nullptr) return unknownValue();
      return lookupAttribute(*target, ref);
    });
    // A reference that cannot be resolved leaves the output unknown, so each declared output still
    // gets an entry.
    out[name] = value ? std::move(*value) : unknownValue();
  }
  return out;
}

Json planJson(const std::vector<Change>& changes, const PlanView& view,
              const ProviderSchema& schema) {
  Json resources = Json::array();
  for (const auto& c : changes)
    resources.push_back(resourceChange(c, schema));

  Json outputs = Json::object();
  const std::map<std::string, OutputValue> none;
  const auto& prior = view.prior_outputs != nullptr ? *view.prior_outputs : none;
  if (view.outputs != nullptr) {
    const std::map<std::string, std::string> noData;
    const auto planned =
        plannedOutputs(changes, view.data != nullptr ? *view.data : noData, *view.outputs);
    for (const auto& [name, declared] : *view.outputs) {
      auto old = prior.find(name);
      // at finds the name because plannedOutputs fills an entry for every declared output.
      outputs[name] = outputChange(name, &declared, &planned.at(name),
                                   old == prior.end() ? nullptr : &old->second);
    }
  }
  for (const auto& [name, old] : prior) {
    // Prior outputs that are no longer declared are reported as deletes; without any declarations
    // in the view, that is all of them.
    if (view.outputs == nullptr || !view.outputs->contains(name)) {
      outputs[name] = outputChange(name, nullptr, nullptr, &old);
    }
  }

  Json variables = Json::object();
  if (view.variables != nullptr && view.variable_values != nullptr) {
    for (const auto& [name, variable] : *view.variables) {
      auto value = view.variable_values->find(name);
      // A variable with no value and one with an unknown value both show null, as a sensitive one
      // does.
      const bool known = value != view.variable_values->end() && !isUnknown(value->second);
      variables[name] = {{"sensitive", variable.sensitive},
                         {"value", variable.sensitive || !known ? Json() : value->second}};
    }
  }

  // The totals and the closing changes flag come from the same count, so they cannot disagree.
  const PlanCounts counts = countChanges(changes);
  return {{"format_version", kJsonFormatVersion},
          {"gantrel_lite_version", GANTREL_LITE_VERSION},
          {"state_serial", view.state_serial},
          {"variables", std::move(variables)},
          {"resource_changes", std::move(resources)},
          {"output_changes", std::move(outputs)},
          {"summary",
           {{"add", counts.add},
            {"change", counts.change},
            {"destroy", counts.destroy},
            {"held", counts.held}}},
          {"changes", counts.any()}};
}

}  // namespace host
