// Shared pieces of the graph suites: the resource's schema, resource data
// built from a small configuration, and values written as JSON.
#ifndef TESTS_GRAPHS_GRAPH_FIXTURE_H_
#define TESTS_GRAPHS_GRAPH_FIXTURE_H_

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nivora/resource_nivora_graph.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace graphtest {

using sdk::Value;
using List = sdk::Value::List;
using Map = sdk::Value::Map;

inline std::shared_ptr<const sdk::Schema> graphSchema() {
  static const auto schema = std::make_shared<const sdk::Schema>(nivora::resourceGraph().schema);
  return schema;
}

// A configuration value from JSON: objects become maps, arrays lists.
inline Value fromJson(const nlohmann::json& j) {
  if (j.is_object()) {
    Map m;
    for (const auto& [k, v] : j.items())
      m.emplace(k, fromJson(v));
    return Value(std::move(m));
  }
  if (j.is_array()) {
    List l;
    for (const auto& v : j)
      l.push_back(fromJson(v));
    return Value(std::move(l));
  }
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_number_integer()) return Value(j.get<int64_t>());
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  return Value();
}

inline Map config(std::string_view json) {
  return fromJson(nlohmann::json::parse(json)).asMap();
}

inline sdk::Data createData(std::string_view json) {
  return sdk::Data::forCreate(graphSchema(), config(json));
}

}  // namespace graphtest

#endif  // TESTS_GRAPHS_GRAPH_FIXTURE_H_
