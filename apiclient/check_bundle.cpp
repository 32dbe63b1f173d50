/*
 * Defines the check bundle operations by handing the constant kCheckBundles to a shared macro.
 */
#include "apiclient/check_bundle.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kCheckBundles{
    .name = "check bundle", .plural = "check bundles", .path = "/check_bundle"};

}  // namespace

// Must stay inside namespace apiclient and after kCheckBundles.
APICLIENT_DEFINE_FAMILY_OPERATIONS(CheckBundle, CheckBundles, CheckBundle, kCheckBundles)

}  // namespace apiclient
