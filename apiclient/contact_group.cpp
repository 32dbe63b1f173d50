#include "apiclient/contact_group.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kContactGroups{
    .name = "contact group", .plural = "contact groups", .path = "/contact_group"};

}  // namespace

base::Result<ContactGroup> FetchContactGroup(API& api, const CIDType& cid) {
  return family::fetch<ContactGroup>(api, kContactGroups, cid);
}

base::Result<std::vector<ContactGroup>> FetchContactGroups(API& api) {
  return family::fetchAll<ContactGroup>(api, kContactGroups);
}

base::Result<ContactGroup> CreateContactGroup(API& api, const ContactGroup* cfg) {
  return family::create(api, kContactGroups, cfg);
}

base::Result<ContactGroup> UpdateContactGroup(API& api, const ContactGroup* cfg) {
  return family::update(api, kContactGroups, cfg);
}

base::Result<bool> DeleteContactGroup(API& api, const ContactGroup* cfg) {
  return family::deleteRecord(api, kContactGroups, cfg);
}

base::Result<bool> DeleteContactGroupByCID(API& api, const CIDType& cid) {
  return family::deleteByCID(api, kContactGroups, cid);
}

base::Result<std::vector<ContactGroup>> SearchContactGroups(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter) {
  return family::search<ContactGroup>(api, kContactGroups, query, filter);
}

}  // namespace apiclient
