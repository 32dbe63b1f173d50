#include "sdk/resource_data.h"

#include <charconv>

#include "base/format.h"
#include "base/log.h"
#include "sdk/convert.h"
#include "sdk/walk.h"

namespace sdk {
namespace {

// Configured values in their declared kinds; values that do not convert are
// left out (the layer validates configurations before it builds data).
Value::Map convertConfigMap(const Schema& schema, const Value::Map& config) {
  Value::Map out;
  for (const auto& [name, v] : config) {
    auto it = schema.find(name);
    if (it == schema.end() || v.isNull()) continue;
    AttributePath path;  // the error is not used: no name is put in it
    auto c = convertConfig(*it->second, v, path);
    if (c) out.emplace(name, std::move(*c));
  }
  return out;
}

// The element of a configured list, set (a list in configuration order) or
// map that one path segment names; null when there is none.
const Value* configuredChild(const Value& v, std::string_view segment) {
  if (v.isMap()) {
    const Value::Map& m = v.asMap();
    auto it = m.find(segment);
    return it == m.end() ? nullptr : &it->second;
  }
  if (!v.isList()) return nullptr;
  size_t index = 0;
  auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
  if (ec != std::errc() || end != segment.data() + segment.size()) return nullptr;
  const Value::List& list = v.asList();
  return index < list.size() ? &list[index] : nullptr;
}

std::shared_ptr<const Schema> share(const Schema& schema) {
  return std::make_shared<const Schema>(schema);
}

}  // namespace

Data::Data(std::shared_ptr<const Schema> schema, Mode mode, Value::Map config, Value::Map stored,
           std::string id)
    : schema_(std::move(schema)),
      mode_(mode),
      config_(std::move(config)),
      stored_(std::move(stored)),
      id_(std::move(id)),
      last_id_(id_) {}

Data Data::forCreate(std::shared_ptr<const Schema> schema, const Value::Map& config) {
  Value::Map c = convertConfigMap(*schema, config);
  return Data(std::move(schema), Mode::kCreate, std::move(c), {}, "");
}

Data Data::forUpdate(std::shared_ptr<const Schema> schema, const Value::Map& config,
                     const State& stored) {
  Value::Map c = convertConfigMap(*schema, config);
  Value::Map s = convertStoredMap(*schema, stored.attributes);
  return Data(std::move(schema), Mode::kUpdate, std::move(c), std::move(s), stored.id);
}

Data Data::forStored(std::shared_ptr<const Schema> schema, const State& stored) {
  Value::Map s = convertStoredMap(*schema, stored.attributes);
  return Data(std::move(schema), Mode::kStored, {}, std::move(s), stored.id);
}

Data Data::forConfig(std::shared_ptr<const Schema> schema, const Value::Map& config) {
  Value::Map c = convertConfigMap(*schema, config);
  return Data(std::move(schema), Mode::kConfig, std::move(c), {}, "");
}

Data Data::fromConverted(std::shared_ptr<const Schema> schema, Mode mode, Value::Map config,
                         Value::Map stored, std::string id, std::shared_ptr<SetCompletions> sets) {
  Data data(std::move(schema), mode, std::move(config), std::move(stored), std::move(id));
  data.sets_ = std::move(sets);
  return data;
}

Data Data::forRefresh(std::shared_ptr<const Schema> schema, const Value::Map& raw, std::string id,
                      Value::Map converted) {
  Data data(std::move(schema), Mode::kStored, {}, std::move(converted), std::move(id));
  data.raw_stored_ = &raw;
  return data;
}

const Value* Data::storedValue(const std::string& name, const Attribute& attribute) const {
  if (auto it = stored_.find(name); it != stored_.end()) return &it->second;
  if (raw_stored_ == nullptr) return nullptr;
  auto raw = raw_stored_->find(name);
  if (raw == raw_stored_->end()) return nullptr;
  AttributePath path;  // the error is not used: no name is put in it
  auto c = convertTyped(attribute, raw->second, path, /*allow_unknown=*/true);
  if (!c) return nullptr;
  return &stored_.emplace(name, std::move(*c)).first->second;
}

const Value::Map& Data::stored() const {
  if (raw_stored_ != nullptr) {
    for (const auto& [name, attr] : *schema_)
      storedValue(name, *attr);
  }
  return stored_;
}

Value::Map Data::storedUnwritten() const {
  Value::Map out;
  forEachDeclared(*schema_, writes_,
                  [&](const std::string& name, const Attribute& attr, const Value* written) {
                    if (written != nullptr) return;
                    if (const Value* v = storedValue(name, attr)) appendEntry(out, name, *v);
                  });
  return out;
}

Data Data::forCreate(const Schema& schema, const Value::Map& config) {
  return forCreate(share(schema), config);
}
Data Data::forUpdate(const Schema& schema, const Value::Map& config, const State& stored) {
  return forUpdate(share(schema), config, stored);
}
Data Data::forStored(const Schema& schema, const State& stored) {
  return forStored(share(schema), stored);
}
Data Data::forConfig(const Schema& schema, const Value::Map& config) {
  return forConfig(share(schema), config);
}

Value Data::get(std::string_view name) const {
  auto attr_it = schema_->find(name);
  if (attr_it == schema_->end()) {
    base::logf("[ERROR] PROVIDER BUG: read of attribute %q, which the schema does not declare",
               name);
    return Value();
  }
  const Attribute& attr = *attr_it->second;
  if (auto it = writes_.find(name); it != writes_.end()) return it->second;
  const Value* stored = storedValue(attr_it->first, attr);
  const bool has_stored = stored != nullptr && !stored->isNull();
  if (mode_ == Mode::kStored) return has_stored ? *stored : zeroValue(attr);

  if (auto it = config_.find(name); it != config_.end()) {
    // Only lists of blocks and sets take another form when completed: any
    // other configured value is its own completion, and is given as it is.
    const bool completes = attr.type == Type::kSet || (attr.type == Type::kList && attr.isBlock());
    if (!completes) return it->second;
    if (auto done = completed_.find(name); done != completed_.end()) return done->second;
    const Value& base = mode_ == Mode::kUpdate && stored != nullptr ? *stored : Value::null();
    const Completion how{.for_plan = false};
    Value complete = sets_ ? sets_->complete(it->first, attr, it->second, base, how)
                           : completeConfig(attr, it->second, base, how);
    completed_.emplace(it->first, complete);
    return complete;
  }
  if (attr.hasDefault()) {
    if (Value d = defaultValue(attr); !d.isNull()) return d;
  }
  // Optional and computed: on update the value of the last read stands in for
  // what the configuration leaves out; on create it is unset.
  if (attr.computed && mode_ == Mode::kUpdate && has_stored) return *stored;
  if (attr.computed && mode_ == Mode::kValidate) return Value::unknown();
  return zeroValue(attr);
}

std::optional<Value> Data::getIfSet(std::string_view name) const {
  Value v = get(name);
  if (v.isZero()) return std::nullopt;
  return v;
}

bool Data::configHas(std::string_view key) const {
  const std::string_view name = key.substr(0, key.find('.'));
  if (!schema_->contains(name)) {
    base::logf("[ERROR] PROVIDER BUG: configHas of attribute %q, which the schema does not declare",
               name);
    return false;
  }
  auto it = config_.find(name);
  if (it == config_.end()) return false;
  const Value* v = &it->second;
  for (std::string_view rest = key.substr(name.size()); !rest.empty() && v != nullptr;) {
    rest.remove_prefix(1);  // the "."
    const std::string_view segment = rest.substr(0, rest.find('.'));
    rest.remove_prefix(segment.size());
    v = configuredChild(*v, segment);
  }
  return v != nullptr && !v->isNull();
}

base::Status Data::set(std::string_view name, const Value& value) {
  return write(name, value);
}

base::Status Data::set(std::string_view name, Value&& value) {
  return write(name, std::move(value));
}

// The conversion starts from an empty path and the attribute's name is put in
// front only when it fails: a write that succeeds builds no path.
template <typename V>
base::Status Data::write(std::string_view name, V&& value) {
  auto attr_it = schema_->find(name);
  if (attr_it == schema_->end()) {
    return base::fail(base::format("attribute %q is not declared", name));
  }
  AttributePath path;
  auto converted =
      convertTyped(*attr_it->second, std::forward<V>(value), path, /*allow_unknown=*/false);
  if (!converted) {
    AttributePath& where = converted.error().path;
    where.emplace(where.begin(), std::in_place_index<0>, name);
    return base::fail(converted.error().text());
  }
  // The schema's own name is the key: no text is made for the look-up.
  writes_.insert_or_assign(attr_it->first, std::move(*converted));
  return {};
}

void Data::setId(std::string id) {
  id_ = std::move(id);
  if (!id_.empty()) last_id_ = id_;
}

}  // namespace sdk
