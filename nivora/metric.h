// One metric of a check: its provider-side record, its conversions to and
// from a block element, its identifier and the set hash of a metric element.
#ifndef NIVORA_METRIC_H_
#define NIVORA_METRIC_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "apiclient/check_bundle.h"
#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/value.h"

namespace nivora {

// A random identifier in the 36-character text form of a UUID.
using metricID = std::string;

// Attributes of a metric element and of nivora_metric.
inline constexpr char metricActiveAttr[] = "active";
inline constexpr char metricNameAttr[] = "name";
inline constexpr char metricTagsAttr[] = "tags";
inline constexpr char metricTypeAttr[] = "type";
inline constexpr char metricUnitAttr[] = "unit";

// Status texts of a metric.
inline constexpr char kMetricStatusActive[] = "active";
inline constexpr char kMetricStatusAvailable[] = "available";

// "active" for true, "available" for false.
std::string metricActiveToAPIStatus(bool active);
// True for "active" only.
bool metricAPIStatusToBool(std::string_view status);

struct nivoraMetric {
  metricID ID;  // never sent to the service
  apiclient::CheckBundleMetric CheckBundleMetric;

  // Fills the record from one element of a check's metric block. A key the
  // element lacks leaves its field as it was. Never fails.
  base::Status ParseConfigMap(const metricID& id, const sdk::Value::Map& element);
  // Fills the record from the data of a nivora_metric; zero values count as
  // unset. Never fails.
  base::Status ParseConfig(const metricID& id, const sdk::Data& d);
  // Writes the record into the data of a nivora_metric; write errors are
  // ignored.
  base::Status SaveState(sdk::Data& d) const;
  base::Status Create(sdk::Data& d) const { return SaveState(d); }
  base::Status Update(sdk::Data& d) const { return SaveState(d); }
};

// The block element of a bundle metric, as a read writes it: active, name,
// tags (a set), type and unit ("" when the metric has no units), each in its
// declared kind.
sdk::Value::Map metricToElement(const apiclient::CheckBundleMetric& metric);

// Fills the buffer with random bytes or fails with the source's message.
using RandomSource = std::function<base::Status(std::span<uint8_t> out)>;

// The system's cryptographically secure source.
base::Status systemRandom(std::span<uint8_t> out);

// 16 random bytes as 8-4-4-4-12 lower-case hexadecimal digits. Fails with
// "metric ID creation failed: {{err}}".
base::Result<metricID> newMetricID();
base::Result<metricID> newMetricIDFrom(const RandomSource& source);

// The set hash of a metric element: the hash of active ("true"/"false"),
// name, the tag texts in the set's order, type and a non-empty unit, joined
// without separators. The status texts are not part of it, so an element read
// back from the service hashes like the configured one.
int metricChecksum(const sdk::Value& element);

}  // namespace nivora

#endif  // NIVORA_METRIC_H_
