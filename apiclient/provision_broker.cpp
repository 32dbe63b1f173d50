/*
 * Handles broker provisioning requests through the shared family templates and one descriptor with
 * its own log texts. Fetch and create pass straight through, while update takes its CID apart from
 * the record and checks both before use.
 */
#include "apiclient/provision_broker.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// The family has no plural: it offers neither fetch all nor search.
constexpr Family kProvisionBrokers{
    .name = "provision broker",
    .plural = "provision broker",
    .path = "/provision_broker",
    .fetchLog = "fetch broker provision request, received JSON: %s",
    .createLog = "create broker provision request, sending JSON: %s",
    .updateLog = "update broker provision request, sending JSON: %s"};

}  // namespace

base::Result<ProvisionBroker> FetchProvisionBroker(API& api, const CIDType& cid) {
  return family::fetch<ProvisionBroker>(api, kProvisionBrokers, cid);
}

base::Result<ProvisionBroker> CreateProvisionBroker(API& api, const ProvisionBroker* cfg) {
  return family::create(api, kProvisionBrokers, cfg);
}

base::Result<ProvisionBroker> UpdateProvisionBroker(API& api, const CIDType& cid,
                                                    const ProvisionBroker* cfg) {
  // The CID is tested before the config, so when both are missing the error is "invalid provision
  // broker CID (none)".
  if (!cid || cid->empty()) {
    return base::fail(base::errorf("invalid %s CID (none)", kProvisionBrokers.name));
  }
  // Must come before the call below, which dereferences cfg.
  if (cfg == nullptr) return base::fail(family::invalidConfig(kProvisionBrokers));
  return family::updateAt(api, kProvisionBrokers, *cid, *cfg);
}

}  // namespace apiclient
