/*
 * Gives read access to brokers: the calls pass the API handle and the constant kBrokers to the
 * shared family helpers and return their results.
 */
#include "apiclient/broker.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kBrokers{.name = "broker", .plural = "brokers", .path = "/broker"};

}  // namespace

base::Result<std::optional<Broker>> FetchBroker(API& api, const CIDType& cid) {
  // The optional is part of the type argument, which leaves room for a null body to become nullopt
  // instead of a blank Broker.
  return family::fetch<std::optional<Broker>>(api, kBrokers, cid);
}

base::Result<std::vector<Broker>> FetchBrokers(API& api) {
  return family::fetchAll<Broker>(api, kBrokers);
}

base::Result<std::vector<Broker>> SearchBrokers(API& api,
                                                const std::optional<SearchQueryType>& query,
                                                const std::optional<SearchFilterType>& filter) {
  return family::search<Broker>(api, kBrokers, query, filter);
}

}  // namespace apiclient
