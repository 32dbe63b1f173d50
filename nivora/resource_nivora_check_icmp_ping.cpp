#include "nivora/resource_nivora_check_icmp_ping.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "apiclient/config/consts.h"
#include "base/duration.h"
#include "base/format.h"
#include "nivora/check.h"
#include "nivora/resource_nivora_check.h"
#include "nivora/schema_assembly.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

namespace cfg = apiclient::config;

const attrDescrs& icmpPingDescriptions() {
  static const attrDescrs descriptions = {
      {checkICMPPingAvailabilityAttr,
       "The percentage of ICMP available required for the check to be considered \"good.\""},
      {checkICMPPingCountAttr, "The number of ICMP requests to send during a single check."},
      {checkICMPPingIntervalAttr, "The number of milliseconds between ICMP requests."},
  };
  return descriptions;
}

// A decimal floating-point text with an optional sign (also "inf" and
// "nan"); the message reads like the usual float parser's.
base::Result<double> parseFloat64(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-') digits.remove_prefix(1);
  double f = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), f);
  if (ec == std::errc::result_out_of_range)
    return base::fail(base::format("strconv.ParseFloat: parsing %q: value out of range", text));
  if (ec != std::errc() || end != digits.data() + digits.size())
    return base::fail(base::format("strconv.ParseFloat: parsing %q: invalid syntax", text));
  return f;
}

base::Error unparsable(std::string_view key, const base::Error& err) {
  return wrapf("unable to parse %s: {{err}}", err, key);
}

}  // namespace

const sdk::AttributePtr& schemaCheckICMPPing() {
  static const sdk::AttributePtr block = [] {
    sdk::Attribute availability;
    availability.type = sdk::Type::kFloat;
    availability.optional = true;
    availability.default_value = sdk::Value(100.0);
    availability.validate = validateFuncs({validateFloatMin(checkICMPPingAvailabilityAttr, 0),
                                           validateFloatMax(checkICMPPingAvailabilityAttr, 100)});

    sdk::Attribute count;
    count.type = sdk::Type::kInt;
    count.optional = true;
    count.default_value = sdk::Value(5);
    count.validate = validateFuncs(
        {validateIntMin(checkICMPPingCountAttr, 0), validateIntMax(checkICMPPingCountAttr, 20)});

    sdk::Attribute interval;
    interval.type = sdk::Type::kString;
    interval.optional = true;
    interval.default_value = sdk::Value("2s");
    interval.validate = validateFuncs({validateDurationMin(checkICMPPingIntervalAttr, "100µs"),
                                       validateDurationMax(checkICMPPingIntervalAttr, "5m")});

    const attrSchemas attrs{
        {checkICMPPingAvailabilityAttr, sdk::makeAttribute(std::move(availability))},
        {checkICMPPingCountAttr, sdk::makeAttribute(std::move(count))},
        {checkICMPPingIntervalAttr, sdk::makeAttribute(std::move(interval))},
    };
    return checkTypeSetBlock(icmpPingDescriptions(), attrs,
                             sdk::SetHash{"hashCheckICMPPing", hashCheckICMPPing});
  }();
  return block;
}

base::Status checkConfigToAPIICMPPing(nivoraCheck& c, const sdk::Value::List& elements) {
  c.CheckBundle.Type = apiCheckTypeICMPPing;
  apiclient::CheckBundleConfig& config = c.CheckBundle.Config;
  for (const sdk::Value& e : elements) {
    // Whole percent and whole milliseconds: the fractions are dropped. The
    // validators keep both within range; an interval that does not parse
    // (never configured) counts as zero.
    const double availability = e.at(checkICMPPingAvailabilityAttr).asFloat();
    config[cfg::AvailNeeded] = base::format("%d", static_cast<int64_t>(availability));
    config[cfg::Count] = base::format("%d", e.at(checkICMPPingCountAttr).asInt());
    const base::Duration interval =
        base::parseDuration(e.at(checkICMPPingIntervalAttr).asString()).value_or(0);
    config[cfg::Interval] = base::format("%d", interval / base::kMillisecond);
  }
  return {};
}

base::Status checkAPIToStateICMPPing(nivoraCheck& c, sdk::Data& d) {
  // A key the config lacks reads as the empty text, which no parser takes.
  const auto textOf = [&](const char* key) -> std::string {
    auto it = c.CheckBundle.Config.find(key);
    return it == c.CheckBundle.Config.end() ? std::string() : it->second;
  };

  base::Result<double> availability = parseFloat64(textOf(cfg::AvailNeeded));
  if (!availability) return base::fail(unparsable(cfg::AvailNeeded, availability.error()));
  base::Result<int64_t> count = parseInt64(textOf(cfg::Count));
  if (!count) return base::fail(unparsable(cfg::Count, count.error()));
  base::Result<base::Duration> interval = base::parseDuration(textOf(cfg::Interval) + "ms");
  if (!interval) return base::fail(unparsable(cfg::Interval, interval.error()));

  sdk::HashedSet block(sdk::SetHash{"hashCheckICMPPing", hashCheckICMPPing});
  block.add(sdk::Value(sdk::Value::Map{
      {checkICMPPingAvailabilityAttr, sdk::Value(*availability)},
      {checkICMPPingCountAttr, sdk::Value(*count)},
      {checkICMPPingIntervalAttr, sdk::Value(base::formatDuration(*interval))},
  }));
  return writeCheckTypeBlock(d, checkICMPPingAttr, sdk::Value(std::move(block)));
}

int hashCheckICMPPing(const sdk::Value& element) {
  return checkHashText(element)
      .floating(checkICMPPingAvailabilityAttr)
      .integer(checkICMPPingCountAttr)
      .duration(checkICMPPingIntervalAttr)
      .sum();
}

}  // namespace nivora
