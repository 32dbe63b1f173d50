// Shared pieces of the check suites: resource data of a nivora_check built
// from a small configuration, the set hash computed independently from a
// hand-written text, and log capture.
#ifndef TESTS_CHECKS_CHECK_FIXTURE_H_
#define TESTS_CHECKS_CHECK_FIXTURE_H_

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "nivora/resource_nivora_check.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"
#include "tests/support/log_capture.h"

namespace checktest {

using sdk::Value;
using List = sdk::Value::List;
using Map = sdk::Value::Map;

inline std::shared_ptr<const sdk::Schema> checkSchema() {
  static const auto schema = std::make_shared<const sdk::Schema>(nivora::resourceCheck().schema);
  return schema;
}

// CRC-32 of the text with the set hash's sign rule, computed with zlib
// directly so that the provider's own hash code is not its own oracle.
inline int crcOf(std::string_view text) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), text.size());
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  if (v == INT32_MIN) return 0;
  return v < 0 ? -v : v;
}

// One metric element as a configuration gives it.
inline Value metricConfig(std::string name, std::string type = "numeric") {
  return Value(Map{{"name", Value(std::move(name))}, {"type", Value(std::move(type))}});
}

// The smallest valid check: the given type block and one metric.
inline Map checkConfig(std::string_view block, Map element) {
  return Map{
      {std::string(block), Value(List{Value(std::move(element))})},
      {"metric", Value(List{metricConfig("duration")})},
  };
}

inline sdk::Data createData(const Map& config) {
  return sdk::Data::forCreate(checkSchema(), config);
}

using test::LogCapture;

}  // namespace checktest

#endif  // TESTS_CHECKS_CHECK_FIXTURE_H_
