#include "nivora/metric.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "base/sethash.h"
#include "nivora/resource_ops.h"
#include "nivora/tags.h"
#include "nivora/utils.h"

namespace nivora {

std::string metricActiveToAPIStatus(bool active) {
  return active ? kMetricStatusActive : kMetricStatusAvailable;
}

bool metricAPIStatusToBool(std::string_view status) {
  return status == kMetricStatusActive;
}

base::Status nivoraMetric::ParseConfigMap(const metricID& id, const sdk::Value::Map& element) {
  ID = id;
  apiclient::CheckBundleMetric& m = CheckBundleMetric;
  if (auto it = element.find(metricNameAttr); it != element.end()) m.Name = it->second.asString();
  if (auto it = element.find(metricActiveAttr); it != element.end())
    m.Status = metricActiveToAPIStatus(it->second.asBool());
  if (auto it = element.find(metricTagsAttr); it != element.end()) m.Tags = textsOf(it->second);
  if (auto it = element.find(metricTypeAttr); it != element.end()) m.Type = it->second.asString();
  if (auto it = element.find(metricUnitAttr); it != element.end() && !it->second.asString().empty())
    m.Units = it->second.asString();
  return {};
}

base::Status nivoraMetric::ParseConfig(const metricID& id, const sdk::Data& d) {
  ID = id;
  apiclient::CheckBundleMetric& m = CheckBundleMetric;
  if (auto v = d.getIfSet(metricNameAttr)) m.Name = v->asString();
  // false is a zero value and so leaves the status empty, which reads back as
  // not active.
  if (auto v = d.getIfSet(metricActiveAttr)) m.Status = metricActiveToAPIStatus(v->asBool());
  if (auto v = d.getIfSet(metricTagsAttr)) m.Tags = textsOf(*v);
  if (auto v = d.getIfSet(metricTypeAttr)) m.Type = v->asString();
  if (auto v = d.getIfSet(metricUnitAttr)) m.Units = v->asString();
  return {};
}

base::Status nivoraMetric::SaveState(sdk::Data& d) const {
  const apiclient::CheckBundleMetric& m = CheckBundleMetric;
  d.setId(ID);
  (void)d.set(metricActiveAttr, metricAPIStatusToBool(m.Status));
  (void)d.set(metricNameAttr, m.Name);
  (void)d.set(metricTagsAttr, tagsToState(apiToTags(m.Tags)));
  (void)d.set(metricTypeAttr, m.Type);
  (void)d.set(metricUnitAttr, indirect(m.Units));
  return {};
}

sdk::Value::Map metricToElement(const apiclient::CheckBundleMetric& metric) {
  // Every attribute in its declared kind (an absent unit is the empty text
  // the write would make of it), so that the write keeps the element as it is.
  // Appended in name order, each built in place (a list of pairs would be
  // copied once more).
  sdk::Value::Map element;
  element.emplace_hint(element.end(), metricActiveAttr, metricAPIStatusToBool(metric.Status));
  element.emplace_hint(element.end(), metricNameAttr, metric.Name);
  element.emplace_hint(element.end(), metricTagsAttr, tagTextsToState(metric.Tags));
  element.emplace_hint(element.end(), metricTypeAttr, metric.Type);
  element.emplace_hint(element.end(), metricUnitAttr, metric.Units.value_or(""));
  return element;
}

base::Status systemRandom(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::format("getrandom: %s", std::strerror(errno)));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

base::Result<metricID> newMetricID() {
  return newMetricIDFrom(systemRandom);
}

base::Result<metricID> newMetricIDFrom(const RandomSource& source) {
  std::array<uint8_t, 16> bytes{};
  if (base::Status s = source(bytes); !s) {
    return base::fail(base::wrapf("metric ID creation failed: {{err}}", s.error()));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  metricID id;
  id.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[bytes[i] >> 4]);
    id.push_back(kHex[bytes[i] & 0xF]);
  }
  return id;
}

int metricChecksum(const sdk::Value& element) {
  const sdk::Value::Map& m = element.asMap();
  // The attributes are taken in ascending order of their names, in one pass
  // over the element's entries.
  auto it = m.begin();
  const auto next = [&](std::string_view name) -> const sdk::Value& {
    while (it != m.end() && it->first < name)
      ++it;
    return it != m.end() && it->first == name ? it->second : sdk::Value::null();
  };
  std::string text;
  if (const sdk::Value& active = next(metricActiveAttr); active.isBool())
    text += active.asBool() ? "true" : "false";
  text += next(metricNameAttr).asString();
  for (const std::string& tag : textsOf(next(metricTagsAttr)))
    text += tag;
  text += next(metricTypeAttr).asString();
  text += next(metricUnitAttr).asString();  // empty or absent writes nothing
  return base::hashText(text);
}

}  // namespace nivora
