/*
 * Implements the user operations as thin calls into the family templates, all sharing one
 * descriptor. Only fetching by CID adds a decision of its own.
 */
#include "apiclient/user.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

// A search answer that does not decode is labelled with the singular name.
constexpr Family kUsers{
    .name = "user", .plural = "users", .path = "/user", .searchParseLabel = "parsing user"};

}  // namespace

base::Result<User> FetchUser(API& api, const CIDType& cid) {
  // An absent or empty CID selects the current user; !cid comes first because cid-> needs a value.
  if (!cid || cid->empty()) return family::fetchPath<User>(api, kUsers, "/user/current");
  return family::fetch<User>(api, kUsers, cid);
}

base::Result<std::vector<User>> FetchUsers(API& api) {
  return family::fetchAll<User>(api, kUsers);
}

base::Result<User> UpdateUser(API& api, const User* cfg) {
  return family::update(api, kUsers, cfg);
}

base::Result<std::vector<User>> SearchUsers(API& api,
                                            const std::optional<SearchFilterType>& filter) {
  // User searches take no text query, only a filter.
  return family::search<User>(api, kUsers, std::nullopt, filter);
}

}  // namespace apiclient
