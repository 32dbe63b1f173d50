// Contact groups: who is told of an alert, by which methods, with reminders
// and escalations per severity.
#ifndef APICLIENT_CONTACT_GROUP_H_
#define APICLIENT_CONTACT_GROUP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/api_types.h"
#include "apiclient/record_members.h"
#include "base/error.h"

namespace apiclient {

// An unset text and an empty one are different values here: std::nullopt does not compare equal to
// "".
struct ContactGroupAlertFormats {
  std::optional<std::string> LongMessage;
  std::optional<std::string> LongSubject;
  std::optional<std::string> LongSummary;
  std::optional<std::string> ShortMessage;
  std::optional<std::string> ShortSummary;

  bool operator==(const ContactGroupAlertFormats&) const = default;
};

// A contact that is no user of the account. Info is the address, or a JSON
// document as text for the methods that need several settings.
struct ContactGroupContactsExternal {
  std::string Info;
  std::string Method;

  bool operator==(const ContactGroupContactsExternal&) const = default;
};

// A user of the account, by user CID.
struct ContactGroupContactsUser {
  std::string Info;
  std::string Method;
  std::string UserCID;

  bool operator==(const ContactGroupContactsUser&) const = default;
};

// Each list is optional, which keeps "no list given" apart from "a list with nobody in it", also
// when two groups are compared.
struct ContactGroupContacts {
  std::optional<std::vector<ContactGroupContactsExternal>> External;
  std::optional<std::vector<ContactGroupContactsUser>> Users;

  bool operator==(const ContactGroupContacts&) const = default;
};

// The wait and the group to turn to after it; an After of 1800 is half an hour.
struct ContactGroupEscalation {
  uint32_t After = 0;  // seconds
  std::string ContactGroupCID;

  bool operator==(const ContactGroupEscalation&) const = default;
};

struct ContactGroup {
  uint32_t AggregationWindow = 0;  // seconds
  ContactGroupAlertFormats AlertFormats;
  std::string CID;
  ContactGroupContacts Contacts;
  // Indexed by severity (1 to 5 at positions 0 to 4); a slot may be empty.
  std::vector<std::optional<ContactGroupEscalation>> Escalations;
  uint32_t LastModified = 0;
  std::string LastModifiedBy;
  std::string Name;
  // Plain numbers, unlike Escalations, so a severity cannot be marked as absent: its slot still
  // needs a number, or the later severities would move to the wrong position.
  std::vector<uint32_t> Reminders;  // seconds, indexed by severity
  std::vector<std::string> Tags;
  bool AlwaysSendClear = false;
  std::string GroupType;

  // Compares the underscore-keyed members as well, so two groups with the same settings but a
  // different CID or LastModified are not equal.
  bool operator==(const ContactGroup&) const = default;
};

// clang-format off
constexpr auto jsonRecord(const ContactGroupAlertFormats*) {
  using R = ContactGroupAlertFormats;
  return recordFields("ContactGroupAlertFormats",
      field("long_message", &R::LongMessage, kOmitEmpty),
      field("long_subject", &R::LongSubject, kOmitEmpty),
      field("long_summary", &R::LongSummary, kOmitEmpty),
      field("short_message", &R::ShortMessage, kOmitEmpty),
      field("short_summary", &R::ShortSummary, kOmitEmpty));
}

// The pointer only selects the overload for its record type. It is unnamed and never read, so no
// object is needed to get the field table.
constexpr auto jsonRecord(const ContactGroupContactsExternal*) {
  using R = ContactGroupContactsExternal;
  return recordFields("ContactGroupContactsExternal",
      field("contact_info", &R::Info),
      field("method", &R::Method));
}

constexpr auto jsonRecord(const ContactGroupContactsUser*) {
  using R = ContactGroupContactsUser;
  // The key has a leading underscore here, whereas an external contact uses "contact_info". It is
  // also left out when empty, so a user can be given by method and CID alone.
  return recordFields("ContactGroupContactsUser",
      field("_contact_info", &R::Info, kOmitEmpty),
      field("method", &R::Method),
      field("user", &R::UserCID));
}

constexpr auto jsonRecord(const ContactGroupContacts*) {
  using R = ContactGroupContacts;
  // Neither key has kOmitEmpty, so both lists belong to the written object whatever they hold.
  return recordFields("ContactGroupContacts",
      field("external", &R::External),
      field("users", &R::Users));
}

constexpr auto jsonRecord(const ContactGroupEscalation*) {
  using R = ContactGroupEscalation;
  return recordFields("ContactGroupEscalation",
      field("after", &R::After),
      field("contact_group", &R::ContactGroupCID));
}

constexpr auto jsonRecord(const ContactGroup*) {
  using R = ContactGroup;
  // Only alert_formats and contacts lack kOmitEmpty. A false AlwaysSendClear or an
  // AggregationWindow of 0 is therefore left out, and the JSON does not tell it from a value
  // nobody set.
  return recordFields("ContactGroup",
      field("aggregation_window", &R::AggregationWindow, kOmitEmpty),
      field("alert_formats", &R::AlertFormats),
      field("_cid", &R::CID, kOmitEmpty),
      field("contacts", &R::Contacts),
      field("escalations", &R::Escalations, kOmitEmpty),
      field("_last_modified", &R::LastModified, kOmitEmpty),
      field("_last_modified_by", &R::LastModifiedBy, kOmitEmpty),
      field("name", &R::Name, kOmitEmpty),
      field("reminders", &R::Reminders, kOmitEmpty),
      field("tags", &R::Tags, kOmitEmpty),
      field("always_send_clear", &R::AlwaysSendClear, kOmitEmpty),
      field("group_type", &R::GroupType, kOmitEmpty));
}
// clang-format on

base::Result<ContactGroup> FetchContactGroup(API& api, const CIDType& cid);
// The definitions of these operations come from the macro in contact_group.cpp, so a changed
// signature here has to be matched there.
base::Result<std::vector<ContactGroup>> FetchContactGroups(API& api);
base::Result<ContactGroup> CreateContactGroup(API& api, const ContactGroup* cfg);
base::Result<ContactGroup> UpdateContactGroup(API& api, const ContactGroup* cfg);
base::Result<bool> DeleteContactGroup(API& api, const ContactGroup* cfg);
base::Result<bool> DeleteContactGroupByCID(API& api, const CIDType& cid);
// Query and filter are separate optionals, so either can be given without the other.
base::Result<std::vector<ContactGroup>> SearchContactGroups(
    API& api, const std::optional<SearchQueryType>& query,
    const std::optional<SearchFilterType>& filter);

}  // namespace apiclient

#endif  // APICLIENT_CONTACT_GROUP_H_
