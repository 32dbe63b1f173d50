// The contact methods of a contact group: the eight method blocks, how each
// element becomes an external or a user contact of the record, and how the
// contacts of a fetched record become block elements again.
#ifndef NIVORA_RESOURCE_NIVORA_CONTACT_METHODS_H_
#define NIVORA_RESOURCE_NIVORA_CONTACT_METHODS_H_

#include <cstdint>
#include <string>

#include "apiclient/contact_group.h"
#include "apiclient/record_members.h"
#include "base/error.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

// Method blocks, in the order in which they are written into the record.
inline constexpr char contactEmailAttr[] = "email";
inline constexpr char contactHTTPAttr[] = "http";
inline constexpr char contactIRCAttr[] = "irc";
inline constexpr char contactPagerDutyAttr[] = "pager_duty";
inline constexpr char contactSlackAttr[] = "slack";
inline constexpr char contactSMSAttr[] = "sms";
inline constexpr char contactVictorOpsAttr[] = "victorops";
inline constexpr char contactXMPPAttr[] = "xmpp";

// Attributes of the method blocks.
inline constexpr char contactAddressAttr[] = "address";
inline constexpr char contactUserAttr[] = "user";
inline constexpr char contactFormatAttr[] = "format";
inline constexpr char contactMethodAttr[] = "method";
inline constexpr char contactFallbackAttr[] = "contact_group_fallback";
inline constexpr char contactServiceKeyAttr[] = "service_key";
inline constexpr char contactWebhookURLAttr[] = "webhook_url";
inline constexpr char contactButtonsAttr[] = "buttons";
inline constexpr char contactChannelAttr[] = "channel";
inline constexpr char contactTeamAttr[] = "team";
inline constexpr char contactUsernameAttr[] = "username";
inline constexpr char contactAPIKeyAttr[] = "api_key";
inline constexpr char contactCriticalAttr[] = "critical";
inline constexpr char contactInfoAttr[] = "info";
inline constexpr char contactWarningAttr[] = "warning";

// The documents that the service keeps as the text of an external contact.
// Integers travel as their digits inside JSON strings.
struct contactHTTPInfo {
  std::string Address;
  std::string Format;
  std::string Method;
};

struct contactPagerDutyInfo {
  int32_t FallbackGroupCID = 0;
  std::string ServiceKey;
  std::string WebhookURL;
};

struct contactSlackInfo {
  int32_t Buttons = 0;
  std::string Channel;
  int32_t FallbackGroupCID = 0;
  std::string Team;
  std::string Username;
};

struct contactVictorOpsInfo {
  std::string APIKey;
  int32_t Critical = 0;
  int32_t FallbackGroupCID = 0;
  int32_t Info = 0;
  std::string Team;
  int32_t Warning = 0;
};

// clang-format off
constexpr auto jsonRecord(const contactHTTPInfo*) {
  using R = contactHTTPInfo;
  using apiclient::field;
  return apiclient::recordFields("contactHTTPInfo",
      field("url", &R::Address),
      field("params", &R::Format),
      field("method", &R::Method));
}

constexpr auto jsonRecord(const contactPagerDutyInfo*) {
  using R = contactPagerDutyInfo;
  using apiclient::field;
  return apiclient::recordFields("contactPagerDutyInfo",
      field("failover_group", &R::FallbackGroupCID, apiclient::kAsString),
      field("service_key", &R::ServiceKey),
      field("webhook_url", &R::WebhookURL));
}

constexpr auto jsonRecord(const contactSlackInfo*) {
  using R = contactSlackInfo;
  using apiclient::field;
  return apiclient::recordFields("contactSlackInfo",
      field("buttons", &R::Buttons, apiclient::kAsString),
      field("channel", &R::Channel),
      field("failover_group", &R::FallbackGroupCID, apiclient::kAsString),
      field("team", &R::Team),
      field("username", &R::Username));
}

constexpr auto jsonRecord(const contactVictorOpsInfo*) {
  using R = contactVictorOpsInfo;
  using apiclient::field;
  return apiclient::recordFields("contactVictorOpsInfo",
      field("api_key", &R::APIKey),
      field("critical", &R::Critical, apiclient::kAsString),
      field("failover_group", &R::FallbackGroupCID, apiclient::kAsString),
      field("info", &R::Info, apiclient::kAsString),
      field("team", &R::Team),
      field("warning", &R::Warning, apiclient::kAsString));
}
// clang-format on

// The eight method blocks, by name, built afresh.
sdk::Schema contactMethodBlocks();

// State function of contact_group_fallback: a CID with a number in the
// 32-bit range in the form in which it reads back ("/contact_group/007"
// becomes "/contact_group/7", "/contact_group/0" no fallback); any other
// text unchanged, for the build to refuse.
std::string canonicalContactGroupFallback(const sdk::Value& value);

// Appends the contacts of every method block, block by block in the order
// above, to the record's external and user lists.
base::Status contactMethodsToAPI(const sdk::Data& d, apiclient::ContactGroup& cg);

// The block elements of a fetched record's contacts, one function per block.
sdk::Value::List contactGroupEmailToState(const apiclient::ContactGroup& cg);
base::Result<sdk::Value::List> contactGroupHTTPToState(const apiclient::ContactGroup& cg);
sdk::Value::List contactGroupIRCToState(const apiclient::ContactGroup& cg);
base::Result<sdk::Value::List> contactGroupPagerDutyToState(const apiclient::ContactGroup& cg);
base::Result<sdk::Value::List> contactGroupSlackToState(const apiclient::ContactGroup& cg);
base::Result<sdk::Value::List> contactGroupSMSToState(const apiclient::ContactGroup& cg);
base::Result<sdk::Value::List> contactGroupVictorOpsToState(const apiclient::ContactGroup& cg);
base::Result<sdk::Value::List> contactGroupXMPPToState(const apiclient::ContactGroup& cg);

// An xmpp element with neither address nor user sends nothing and so never
// reads back: the elements of the current value that are such, to be kept.
sdk::Value::List emptyXMPPElements(const sdk::Value& current);

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CONTACT_METHODS_H_
