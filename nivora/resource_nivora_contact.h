// The nivora_contact_group resource: who the service tells of an alert, by
// which methods, and with which reminders and escalations per severity.
#ifndef NIVORA_RESOURCE_NIVORA_CONTACT_H_
#define NIVORA_RESOURCE_NIVORA_CONTACT_H_

#include "apiclient/contact_group.h"
#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"

namespace nivora {

// Top-level attributes besides the method blocks and alert_option.
inline constexpr char contactAggregationWindowAttr[] = "aggregation_window";
inline constexpr char contactAlwaysSendClearAttr[] = "always_send_clear";
inline constexpr char contactGroupTypeAttr[] = "group_type";
inline constexpr char contactLastModifiedAttr[] = "last_modified";
inline constexpr char contactLastModifiedByAttr[] = "last_modified_by";
inline constexpr char contactLongMessageAttr[] = "long_message";
inline constexpr char contactLongSubjectAttr[] = "long_subject";
inline constexpr char contactLongSummaryAttr[] = "long_summary";
inline constexpr char contactNameAttr[] = "name";
inline constexpr char contactShortMessageAttr[] = "short_message";
inline constexpr char contactShortSummaryAttr[] = "short_summary";
inline constexpr char contactTagsAttr[] = "tags";

sdk::Resource resourceContactGroup();

// The record that the configuration describes, checked whole.
base::Result<apiclient::ContactGroup> getContactGroupInput(const sdk::Data& d);

// The second half of the read: sets the identifier to the record's CID and
// writes every attribute. Contacts that cannot be decoded end it before
// anything is written.
base::Status contactGroupToState(const apiclient::ContactGroup& cg, sdk::Data& d);

base::Status contactGroupCreate(sdk::Data& d, const sdk::Context& meta);
base::Status contactGroupRead(sdk::Data& d, const sdk::Context& meta);
base::Status contactGroupUpdate(sdk::Data& d, const sdk::Context& meta);
base::Status contactGroupDelete(sdk::Data& d, const sdk::Context& meta);
base::Result<bool> contactGroupExists(sdk::Data& d, const sdk::Context& meta);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CONTACT_H_
