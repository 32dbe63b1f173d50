/*
 * Judges a configuration in stages: metrics, timeout against period, the choice of type block,
 * then the rules that depend on that type. Findings collect in one list, so a single run can
 * report several problems. Only a failure to settle on one type block ends the run early, because
 * the later rules need the type.
 */
#include "nivora/check_validation.h"

#include <optional>
#include <string>
#include <utility>

#include "base/duration.h"
#include "base/format.h"
#include "nivora/check.h"
#include "nivora/check_type.h"
#include "nivora/resource_nivora_check.h"

namespace nivora {
namespace {

using Severity = sdk::Diagnostic::Severity;

// The configured duration, or what the bundle gets when none is taken; none
// when it is not known yet or does not parse (its validator says so).
std::optional<base::Duration> durationOf(const sdk::Data& d, std::string_view attr,
                                         base::Duration unset) {
  std::optional<sdk::Value> v = d.getIfSet(attr);
  if (!v) return unset;
  // A value that is not known yet is not a string, so it ends here and the comparisons that need
  // it are skipped.
  if (!v->isString()) return std::nullopt;
  base::Result<base::Duration> parsed = base::parseDuration(v->asString());
  if (!parsed) return std::nullopt;
  return *parsed;
}

}  // namespace

sdk::Diagnostics checkValidateConfig(const sdk::Data& d) {
  sdk::Diagnostics out;
  const auto report = [&](Severity severity, const base::Error& e, sdk::AttributePath path) {
    out.push_back(sdk::Diagnostic{severity, e.text, std::move(path)});
  };

  std::optional<sdk::Value> metrics = d.getIfSet(checkMetricAttr);
  if (!metrics) {
    report(Severity::kWarning,
           base::Error(checkNoMetricError().text +
                       "; the check passes planning, but its create or update is refused before "
                       "anything is sent"),
           {checkMetricAttr});
  }

  // The defaults come from a fresh check, so an omitted period or timeout is compared as the value
  // the bundle would carry. A short configured period can therefore clash with a timeout nobody
  // wrote.
  const apiclient::CheckBundle defaults = newCheck().CheckBundle;
  const std::optional<base::Duration> period =
      durationOf(d, checkPeriodAttr, defaults.Period * base::kSecond);
  // Multiplying as double before converting to Duration keeps a fractional default: 2.5 seconds
  // would not be cut to 2.
  const std::optional<base::Duration> timeout = durationOf(
      d, checkTimeoutAttr,
      static_cast<base::Duration>(static_cast<double>(defaults.Timeout) * base::kSecond));
  if (period && timeout) {
    if (base::Status s =
            checkTimeoutWithinPeriod(checkTimeoutSeconds(*timeout), checkPeriodSeconds(*period));
        !s) {
      report(Severity::kError, s.error(), {checkTimeoutAttr});
    }
  }

  base::Result<checkTypeBlock> given = checkTypeGiven(d);
  if (!given) {
    report(Severity::kError, given.error(), {});
    return out;
  }
  const checkType* type = given->type;
  const char* block = type->decl().block;
  if (period) {
    if (base::Status s = checkPeriodForType(type->decl().api_type, checkPeriodSeconds(*period));
        !s) {
      report(Severity::kError, s.error(), {checkPeriodAttr});
    }
  }
  // Counts the block's elements so that the path points at the failing one: a fault in the second
  // gives index 1. The loop goes on after a failure.
  int64_t index = 0;
  for (const sdk::Value& element : given->value.items()) {
    if (base::Status s = type->checkElement(element, d); !s)
      report(Severity::kError, s.error(), {std::string(block), index});
    ++index;
  }
  return out;
}

}  // namespace nivora
