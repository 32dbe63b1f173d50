// Shared pieces of the rule set suites: resource data of a nivora_rule_set
// built from a configuration written as JSON, records decoded from JSON, and
// the set hash computed independently from a hand-written text.
#ifndef TESTS_RULES_RULES_FIXTURE_H_
#define TESTS_RULES_RULES_FIXTURE_H_

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "apiclient/record_codec.h"
#include "apiclient/rule_set.h"
#include "nivora/resource_nivora_rule_set.h"
#include "sdk/protocol_json.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace rulestest {

using Json = nlohmann::json;

inline std::shared_ptr<const sdk::Schema> ruleSetSchema() {
  static const auto schema = std::make_shared<const sdk::Schema>(nivora::resourceRuleSet().schema);
  return schema;
}

// The top-level attributes every rule set needs, with the given if list and
// metric type; extra members are added or replace these.
inline Json ruleSetConfig(const Json& ifs, std::string_view metric_type = "numeric",
                          const Json& extra = Json::object()) {
  Json config = {{"check", "/check/1"},
                 {"metric_name", "duration"},
                 {"metric_type", metric_type},
                 {"if", ifs}};
  config.update(extra);
  return config;
}

inline sdk::Value::Map configMap(const Json& config) {
  sdk::Diagnostics problems;
  sdk::Value::Map map = sdk::decodeConfig(*ruleSetSchema(), config, problems);
  EXPECT_TRUE(problems.empty()) << config.dump();
  return map;
}

inline sdk::Data createData(const Json& config) {
  return sdk::Data::forCreate(ruleSetSchema(), configMap(config));
}

inline apiclient::RuleSet ruleSetRecord(const Json& doc) {
  auto r = apiclient::decodeJson<apiclient::RuleSet>(doc);
  EXPECT_TRUE(r.has_value()) << doc.dump();
  return r.value_or(apiclient::RuleSet{});
}

// The record's JSON bytes, as the client sends them.
template <typename T>
std::string encoded(const T& value) {
  return apiclient::encode(value).value_or("<not encodable>");
}

// CRC-32 of the text with the set hash's sign rule, computed with zlib
// directly so that the provider's own hash code is not its own oracle.
inline int crcOf(std::string_view text) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), text.size());
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  if (v == INT32_MIN) return 0;
  return v < 0 ? -v : v;
}

}  // namespace rulestest

#endif  // TESTS_RULES_RULES_FIXTURE_H_
