// Acknowledgements: an operator's note that an alert is being dealt with,
// optionally until a given time.
#ifndef APICLIENT_ACKNOWLEDGEMENT_H_
#define APICLIENT_ACKNOWLEDGEMENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

struct Acknowledgement {
  std::string AcknowledgedBy;
  uint32_t AcknowledgedOn = 0;
  // Starts out as JSON null, which is not equal to an empty string.
  nlohmann::json AcknowledgedUntil;  // any JSON value: the service accepts more than one form
  // A plain bool has no unset state, so false can also mean that no value was filled in.
  bool Active = false;
  std::string AlertCID;
  std::string CID;
  uint32_t LastModified = 0;
  std::string LastModifiedBy;
  std::string Notes;

  // Takes in the change-tracking members as well, so two copies that differ only in LastModified
  // are unequal.
  bool operator==(const Acknowledgement&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const Acknowledgement*) {
  using R = Acknowledgement;
  return recordFields("Acknowledgement",
      field("_acknowledged_by", &R::AcknowledgedBy, kOmitEmpty),
      field("_acknowledged_on", &R::AcknowledgedOn, kOmitEmpty),
      field("acknowledged_until", &R::AcknowledgedUntil, kOmitEmpty),
      field("_active", &R::Active, kOmitEmpty),
      field("alert", &R::AlertCID, kOmitEmpty),
      field("_cid", &R::CID, kOmitEmpty),
      field("_last_modified", &R::LastModified, kOmitEmpty),
      field("_last_modified_by", &R::LastModifiedBy, kOmitEmpty),
      field("notes", &R::Notes, kOmitEmpty));
}
// clang-format on

base::Result<Acknowledgement> FetchAcknowledgement(API& api, const CIDType& cid);
base::Result<std::vector<Acknowledgement>> FetchAcknowledgements(API& api);
// An error does not prove that nothing was created. API::Post does not resend a request that may
// have been received, and its error text then ends with "the object may exist on the service";
// look for the object before creating it again.
base::Result<Acknowledgement> CreateAcknowledgement(API& api, const Acknowledgement* cfg);
// API::Put does repeat a request after a missing answer, a 429 or a 5xx: by default up to 5
// attempts, the first plus 4 retries.
base::Result<Acknowledgement> UpdateAcknowledgement(API& api, const Acknowledgement* cfg);
base::Result<std::vector<Acknowledgement>> SearchAcknowledgements(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_ACKNOWLEDGEMENT_H_
