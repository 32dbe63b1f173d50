/*
 * Turns the configuration of a check resource into an API check bundle, checks it, and creates,
 * updates or fetches that bundle. ParseConfig writes over the CheckBundle already in the object,
 * so values from newCheck() stay where an attribute is not set. It ends with Fixup and Validate,
 * and Create and Update then send that same CheckBundle. The free functions hold single rules and
 * conversions on plain values.
 */
#include "nivora/check.h"

#include "apiclient/config/consts.h"
#include "base/duration.h"
#include "base/format.h"
#include "base/log.h"
#include "nivora/metric.h"
#include "nivora/provider_context.h"
#include "nivora/resource_nivora_check.h"
#include "nivora/resource_ops.h"
#include "nivora/utils.h"

namespace nivora {
namespace {

// Check types whose bundles Fixup and Validate look into.
constexpr char kCloudWatchType[] = "cloudwatch";
constexpr char kTessalyType[] = "tessaly";

// A configured duration text; the message names the attribute.
base::Result<base::Duration> parseDurationAttr(const sdk::Value& v, std::string_view attr) {
  base::Result<base::Duration> d = base::parseDuration(v.asString());
  if (!d)
    return base::fail(base::wrapf("unable to parse %q as a duration: {{err}}", d.error(), attr));
  return d;
}

}  // namespace

// Whole seconds, the fraction dropped: 90.5 seconds give 90.
uint32_t checkPeriodSeconds(base::Duration period) {
  return static_cast<uint32_t>(period / base::kSecond);
}

// Divides as double so that the fraction is kept: 1500 milliseconds give 1.5.
float checkTimeoutSeconds(base::Duration timeout) {
  return static_cast<float>(static_cast<double>(timeout) / base::kSecond);
}

base::Error checkNoMetricError() {
  return base::Error(base::format("At least one %s must be specified", checkMetricAttr));
}

// A timeout equal to the period passes; 60.5 against 60 does not.
base::Status checkTimeoutWithinPeriod(float timeout, uint32_t period) {
  if (timeout <= static_cast<float>(period)) return {};
  return base::fail(base::format("Timeout (%f) can not exceed period (%d)",
                                 static_cast<double>(timeout), period));
}

// Other types take any period here. The period is in seconds, so 1m is 60 and 5m is 300.
base::Status checkPeriodForType(std::string_view type, uint32_t period) {
  if (type != kCloudWatchType || period == 60 || period == 300) return {};
  return base::fail(base::format("Period must be either 1m or 5m for a %s check", kCloudWatchType));
}

// A status that is neither active nor disabled is logged and then reads as inactive.
bool checkAPIStatusToBool(std::string_view status) {
  if (status == kCheckStatusActive) return true;
  if (status != kCheckStatusDisabled)
    base::logf("[ERROR] PROVIDER BUG: check status %q unsupported", status);
  return false;
}

std::string checkActiveToAPIStatus(bool active) {
  return active ? kCheckStatusActive : kCheckStatusDisabled;
}

// These defaults agree with each other: a timeout of 10 lies within a period of 60, which a
// cloudwatch check accepts too. When no period is configured, a configured timeout is judged
// against this 60.
nivoraCheck newCheck() {
  nivoraCheck c;
  c.CheckBundle.MetricLimit = -1;
  c.CheckBundle.Period = 60;
  c.CheckBundle.Timeout = 10.0f;
  c.CheckBundle.Status = kCheckStatusActive;
  return c;
}

// Returns at the first error, with the fields read so far already changed, so after a failure the
// object is not fit to be sent.
base::Status nivoraCheck::ParseConfig(const sdk::Data& d) {
  apiclient::CheckBundle& b = CheckBundle;

  // active has a default of true, so its value is always taken.
  b.Status = checkActiveToAPIStatus(d.get(checkActiveAttr).asBool());

  if (auto v = d.getIfSet(checkCollectorAttr)) {
    std::vector<std::string> brokers;
    for (const sdk::Value& element : v->items())
      brokers.push_back(element.at(checkCollectorIDAttr).asString());
    b.Brokers = std::move(brokers);
  }

  if (auto v = d.getIfSet(checkMetricLimitAttr)) b.MetricLimit = static_cast<int32_t>(v->asInt());
  if (auto v = d.getIfSet(checkNameAttr)) b.DisplayName = v->asString();
  if (auto v = d.getIfSet(checkNotesAttr)) b.Notes = v->asString();

  if (auto v = d.getIfSet(checkPeriodAttr)) {
    base::Result<base::Duration> period = parseDurationAttr(*v, checkPeriodAttr);
    if (!period) return base::fail(period.error());
    b.Period = checkPeriodSeconds(*period);
  }

  if (auto v = d.getIfSet(checkMetricAttr)) {
    // Built aside and moved in at the end, so an element that fails leaves b.Metrics as it was.
    // Each element gets a metric ID of its own.
    std::vector<apiclient::CheckBundleMetric> metrics;
    for (const sdk::Value& element : v->items()) {
      base::Result<metricID> id = newMetricID();
      if (!id) {
        return base::fail(base::wrapf("unable to create a new metric ID: {{err}}", id.error()));
      }
      nivoraMetric m;
      if (base::Status s = m.ParseConfigMap(*id, element.asMap()); !s)
        return base::fail(base::wrapf("unable to parse config: {{err}}", s.error()));
      metrics.push_back(std::move(m.CheckBundleMetric));
    }
    b.Metrics = std::move(metrics);
  }

  if (auto v = d.getIfSet(checkTagsAttr)) b.Tags = textsOf(*v);
  if (auto v = d.getIfSet(checkTargetAttr)) b.Target = v->asString();
  // Asked of configHas() separately, so the flag does not depend on whether getIfSet() gave a
  // value.
  target_configured = d.configHas(checkTargetAttr);

  if (auto v = d.getIfSet(checkTimeoutAttr)) {
    base::Result<base::Duration> timeout = parseDurationAttr(*v, checkTimeoutAttr);
    if (!timeout) return base::fail(timeout.error());
    b.Timeout = checkTimeoutSeconds(*timeout);
  }

  if (base::Status s = checkConfigToAPI(*this, d); !s)
    return base::fail(base::wrapf("unable to parse check type: {{err}}", s.error()));

  // Fixup and Validate compare fields with one another, so they run after every attribute is in
  // place, and Fixup goes first so that Validate sees the bundle in its final form.
  if (base::Status s = Fixup(); !s) return s;
  return Validate();
}

// For a cloudwatch check the granularity follows the period, in minutes as a text: 60 seconds give
// "1", 300 give "5". Another period leaves Config alone, and Validate then refuses it.
base::Status nivoraCheck::Fixup() {
  apiclient::CheckBundle& b = CheckBundle;
  if (b.Type == kCloudWatchType) {
    if (b.Period == 60) b.Config[apiclient::config::Granularity] = "1";
    if (b.Period == 300) b.Config[apiclient::config::Granularity] = "5";
  }
  return {};
}

base::Status nivoraCheck::Validate() const {
  const apiclient::CheckBundle& b = CheckBundle;
  // The list may be absent or present but empty; both are refused.
  if (!b.Metrics || b.Metrics->empty()) return base::fail(checkNoMetricError());
  if (base::Status s = checkTimeoutWithinPeriod(b.Timeout, b.Period); !s) return s;

  if (b.Type == kTessalyType) {
    // Looked up with find(), as operator[] would insert a missing key and cannot be used in a
    // const method. A missing URL and an empty one give the same error.
    auto url = b.Config.find(apiclient::config::URL);
    if (url == b.Config.end() || url->second.empty()) {
      return base::fail(
          base::format("%s must have at least one check mode set: %s, %s, or %s must be set",
                       kTessalyType, "service", "node", "state"));
    }
  }

  return checkPeriodForType(b.Type, b.Period);
}

base::Status nivoraCheck::Create(const providerContext& ctx) {
  base::Result<apiclient::CheckBundle> created =
      apiclient::CreateCheckBundle(*ctx.client, &CheckBundle);
  if (!created) return base::fail(created.error());
  // Just the CID is taken from the reply; the other fields stay as they were sent.
  CheckBundle.CID = created->CID;
  return {};
}

// The reply is looked at for an error and its bundle is dropped, so CheckBundle keeps the values
// that were sent. The error text names the CID, which Create or loadCheck has filled in.
base::Status nivoraCheck::Update(const providerContext& ctx) {
  base::Result<apiclient::CheckBundle> updated =
      apiclient::UpdateCheckBundle(*ctx.client, &CheckBundle);
  if (!updated)
    return base::fail(
        base::wrapf("Unable to update check bundle %s: {{err}}", updated.error(), CheckBundle.CID));
  return {};
}

base::Result<nivoraCheck> loadCheck(const providerContext& ctx, sdk::Data& d) {
  base::Result<apiclient::CheckBundle> fetched = fetchedOr<apiclient::CheckBundle>(
      d, [&] { return apiclient::FetchCheckBundle(*ctx.client, d.id()); });
  if (!fetched) return base::fail(fetched.error());
  // The whole bundle is replaced by the fetched one, so the defaults of newCheck() are not needed.
  // target_configured is not set from d here; ParseConfig does that.
  nivoraCheck c;
  c.CheckBundle = std::move(*fetched);
  return c;
}

}  // namespace nivora
