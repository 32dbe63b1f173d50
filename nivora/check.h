// The provider-side wrapper of one check bundle: built from resource data or
// fetched, sent, and dropped when the operation ends.
#ifndef NIVORA_CHECK_H_
#define NIVORA_CHECK_H_

#include <string>
#include <string_view>

#include "apiclient/check_bundle.h"
#include "base/duration.h"
#include "base/error.h"
#include "sdk/resource_data.h"

namespace nivora {

struct providerContext;  // provider_context.h

// Status texts of a check bundle.
inline constexpr char kCheckStatusActive[] = "active";
inline constexpr char kCheckStatusDisabled[] = "disabled";

// The bundle's period (whole seconds, the fraction dropped) and timeout
// (seconds with their fraction) of configured durations.
uint32_t checkPeriodSeconds(base::Duration period);
float checkTimeoutSeconds(base::Duration timeout);

// The rules of Validate that the configuration alone decides, also checked
// before planning.
base::Error checkNoMetricError();
// A timeout equal to the period passes.
base::Status checkTimeoutWithinPeriod(float timeout, uint32_t period);
// The period a bundle of the type may have: a cloudwatch check runs every 60
// or 300 seconds.
base::Status checkPeriodForType(std::string_view type, uint32_t period);

// "active" gives true, "disabled" false; any other text gives false and logs
// "[ERROR] PROVIDER BUG: check status %q unsupported".
bool checkAPIStatusToBool(std::string_view status);
// true gives "active", false "disabled".
std::string checkActiveToAPIStatus(bool active);

struct nivoraCheck {
  apiclient::CheckBundle CheckBundle;
  // Whether the configuration itself gives `target` (ParseConfig sets it):
  // a type that derives the target from its block keeps a configured one.
  bool target_configured = false;

  // Fills the bundle from the resource data: the common attributes, the
  // metrics, the type block; then Fixup and Validate.
  base::Status ParseConfig(const sdk::Data& d);
  // Settings the service needs that follow from others (the cloudwatch
  // granularity). Never fails.
  base::Status Fixup();
  // The first rule the bundle breaks, if any.
  base::Status Validate() const;

  // Sends the bundle and keeps only the CID the service assigned.
  base::Status Create(const providerContext& ctx);
  // Sends the bundle to its CID; the answer is dropped.
  base::Status Update(const providerContext& ctx);
};

// A bundle with what reaches the service for attributes the configuration
// leaves unset: metric_limit -1, period 60, timeout 10, status "active".
nivoraCheck newCheck();

// Fetches a bundle by its CID or bare number; the client's error unchanged.
// The record of d's identifier: the one the existence test of the same
// refresh kept, else fetched.
base::Result<nivoraCheck> loadCheck(const providerContext& ctx, sdk::Data& d);

}  // namespace nivora

#endif  // NIVORA_CHECK_H_
