#include "sdk/resource_data.h"

namespace sdk {

Data::Data(std::shared_ptr<const Schema> schema, Mode mode, Value::Map config, Value::Map stored,
           std::string id)
    : schema_(std::move(schema)),
      mode_(mode),
      config_(std::move(config)),
      stored_(std::move(stored)),
      id_(std::move(id)),
      last_id_(id_) {}

}  // namespace sdk

namespace sdk {

// Provisional bodies; the full rules follow.
Data Data::forCreate(std::shared_ptr<const Schema> schema, const Value::Map& config) {
  return Data(std::move(schema), Mode::kCreate, config, {}, "");
}
Data Data::forUpdate(std::shared_ptr<const Schema> schema, const Value::Map& config,
                     const State& stored) {
  return Data(std::move(schema), Mode::kUpdate, config, stored.attributes, stored.id);
}
Data Data::forStored(std::shared_ptr<const Schema> schema, const State& stored) {
  return Data(std::move(schema), Mode::kStored, {}, stored.attributes, stored.id);
}
Data Data::forConfig(std::shared_ptr<const Schema> schema, const Value::Map& config) {
  return Data(std::move(schema), Mode::kConfig, config, {}, "");
}
Data Data::forCreate(const Schema& schema, const Value::Map& config) {
  return forCreate(std::make_shared<const Schema>(schema), config);
}
Data Data::forUpdate(const Schema& schema, const Value::Map& config, const State& stored) {
  return forUpdate(std::make_shared<const Schema>(schema), config, stored);
}
Data Data::forStored(const Schema& schema, const State& stored) {
  return forStored(std::make_shared<const Schema>(schema), stored);
}
Data Data::forConfig(const Schema& schema, const Value::Map& config) {
  return forConfig(std::make_shared<const Schema>(schema), config);
}

Value Data::get(std::string_view name) const {
  if (auto it = writes_.find(name); it != writes_.end()) return it->second;
  if (auto it = config_.find(name); it != config_.end()) return it->second;
  if (auto it = stored_.find(name); it != stored_.end()) return it->second;
  auto attr = schema_->find(name);
  return attr == schema_->end() ? Value() : zeroValue(*attr->second);
}

std::optional<Value> Data::getIfSet(std::string_view name) const {
  Value v = get(name);
  if (v.isZero()) return std::nullopt;
  return v;
}

base::Status Data::set(std::string_view name, const Value& value) {
  writes_.insert_or_assign(std::string(name), value);
  return {};
}

void Data::setId(std::string id) {
  id_ = std::move(id);
  if (!id_.empty()) last_id_ = id_;
}

}  // namespace sdk
