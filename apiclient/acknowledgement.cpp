/*
 * Offers acknowledgements as thin calls over the shared family helpers. The constant
 * kAcknowledgements carries the names, the path and the log texts; the calls hand it on with the
 * API handle and return what the helper gives, errors included.
 */
#include "apiclient/acknowledgement.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// C++20 requires these initializers to keep the order in which Family declares its members. Each
// log text has one %s, for the JSON being sent.
constexpr Family kAcknowledgements{.name = "acknowledgement",
                                   .plural = "acknowledgements",
                                   .path = "/acknowledgement",
                                   .createLog = "acknowledgement create, sending JSON: %s",
                                   .updateLog = "acknowledgement update, sending JSON: %s"};

}  // namespace

base::Result<Acknowledgement> FetchAcknowledgement(API& api, const CIDType& cid) {
  return family::fetch<Acknowledgement>(api, kAcknowledgements, cid);
}

base::Result<std::vector<Acknowledgement>> FetchAcknowledgements(API& api) {
  return family::fetchAll<Acknowledgement>(api, kAcknowledgements);
}

base::Result<Acknowledgement> CreateAcknowledgement(API& api, const Acknowledgement* cfg) {
  // The record type is deduced from cfg here, while the fetch and search helpers need it spelled
  // out because none of their arguments carries it.
  return family::create(api, kAcknowledgements, cfg);
}

base::Result<Acknowledgement> UpdateAcknowledgement(API& api, const Acknowledgement* cfg) {
  return family::update(api, kAcknowledgements, cfg);
}

base::Result<std::vector<Acknowledgement>> SearchAcknowledgements(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter) {
  return family::search<Acknowledgement>(api, kAcknowledgements, query, filter);
}

}  // namespace apiclient
