// Whether the account has the collectors a check names, asked at plan time
// and remembered for the life of the configured provider: one request per
// distinct collector, however many checks and plans name it.
#ifndef NIVORA_COLLECTOR_LOOKUP_H_
#define NIVORA_COLLECTOR_LOOKUP_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "apiclient/client.h"
#include "sdk/diagnostic.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

enum class collectorPresence {
  kFound,
  kMissing,  // the service answered that there is no such collector
  kUnknown,  // the look-up failed otherwise; nothing is said at plan
};

// Safe for concurrent use: plans of several checks may ask at once, and a
// collector that is being looked up is waited for, not asked again.
class collectorCache {
 public:
  collectorPresence lookup(apiclient::API& api, const std::string& cid);

 private:
  struct entry {
    std::once_flag once;
    collectorPresence presence = collectorPresence::kUnknown;
  };
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<entry>, std::less<>> entries_;
};

// The plan-time check of nivora_check: a warning for each configured
// collector the account does not have. An unknown value, or a context without
// a client, asks nothing.
sdk::Diagnostics checkPlanCollectors(const sdk::Data& d, const sdk::Context& meta);

}  // namespace nivora

#endif  // NIVORA_COLLECTOR_LOOKUP_H_
