// Users of the account.
#ifndef APICLIENT_USER_H_
#define APICLIENT_USER_H_

#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// This type is nested in User as ContactInfo, so User's equality covers it as well.
struct UserContactInfo {
  std::string SMS;
  std::string XMPP;

  // Defaulted equality compares member by member, so a member added here joins it unaided but
  // still needs its own field entry in jsonRecord below.
  bool operator==(const UserContactInfo&) const = default;
};

struct User {
  std::string CID;
  UserContactInfo ContactInfo;
  std::string Email;
  std::string Firstname;
  std::string Lastname;

  bool operator==(const User&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const UserContactInfo*) {
  using R = UserContactInfo;
  // The parameter is unnamed and so never read: its pointer type alone picks this overload, and a
  // null pointer of that type is enough to call it.
  return recordFields("UserContactInfo",
      field("sms", &R::SMS, kOmitEmpty),
      field("xmpp", &R::XMPP, kOmitEmpty));
}

constexpr auto jsonRecord(const User*) {
  using R = User;
  // The contact_info entry points at a nested UserContactInfo, which has its own jsonRecord
  // overload above.
  return recordFields("User",
      field("_cid", &R::CID, kOmitEmpty),
      field("contact_info", &R::ContactInfo),
      field("email", &R::Email),
      field("firstname", &R::Firstname),
      field("lastname", &R::Lastname));
}
// clang-format on

// An absent or empty CID fetches "/user/current", the token's user.
base::Result<User> FetchUser(API& api, const CIDType& cid);
base::Result<std::vector<User>> FetchUsers(API& api);
base::Result<User> UpdateUser(API& api, const User* cfg);
base::Result<std::vector<User>> SearchUsers(API& api,
                                            const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_USER_H_
