/*
 * Generates the contact group operations with one macro, fed by a constant holding their labels
 * and service path.
 */
#include "apiclient/contact_group.h"

#include "apiclient/family.h"

namespace apiclient {
namespace {

constexpr Family kContactGroups{
    .name = "contact group", .plural = "contact groups", .path = "/contact_group"};

}  // namespace

APICLIENT_DEFINE_FAMILY_OPERATIONS(ContactGroup, ContactGroups, ContactGroup, kContactGroups)

}  // namespace apiclient
