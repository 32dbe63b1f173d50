/*
 * Converts the method blocks of a contact group configuration into contacts of the record, and
 * those contacts back into block elements. The table kMethodBlocks ties a block name to its schema
 * builder and its append function, and both contactMethodBlocks and contactMethodsToAPI walk it,
 * so declaration and build cannot drift apart. An email, sms, xmpp or irc element travels as a
 * plain address or user CID; http, pager_duty, slack and victorops travel as a JSON document held
 * in the text of an external contact. The way back does not use the table: one function per block
 * picks the contacts whose method matches. The append functions need both contact lists of the
 * record to exist, which contactMethodsToAPI sees to first.
 */
#include "nivora/resource_nivora_contact_methods.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "apiclient/record_codec.h"
#include "base/format.h"
#include "nivora/schema_assembly.h"
#include "nivora/utils.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

using apiclient::ContactGroup;
using apiclient::ContactGroupContacts;
using apiclient::ContactGroupContactsExternal;
using apiclient::ContactGroupContactsUser;
using sdk::Value;

// Method names on the wire, where they differ from the block's name.
constexpr char kPagerDutyMethod[] = "pagerduty";

// Wraps the schema in a nested resource of its own and declares it as an optional set, so a group
// may leave the method out and the order of its elements carries no meaning.
sdk::AttributePtr setBlock(sdk::Schema schema) {
  auto block = std::make_shared<sdk::Resource>();
  block->schema = std::move(schema);
  return sdk::makeAttribute({.type = sdk::Type::kSet, .block = std::move(block), .optional = true});
}

// The sensitive flag is set for the two credentials, service_key and api_key. Those are also the
// blocks whose documents infoToState keeps out of its error messages.
sdk::AttributePtr requiredText(sdk::ValidateFunc validate = {}, bool sensitive = false) {
  return sdk::makeAttribute({.type = sdk::Type::kString,
                             .required = true,
                             .sensitive = sensitive,
                             .validate = std::move(validate)});
}

// With no default given, an omitted attribute stays unset; http and slack pass defaults so that
// their documents are complete even when the configuration is short.
sdk::AttributePtr optionalText(sdk::Value default_value = {}, sdk::ValidateFunc validate = {}) {
  return sdk::makeAttribute({.type = sdk::Type::kString,
                             .optional = true,
                             .default_value = std::move(default_value),
                             .validate = std::move(validate)});
}

// Shared by pager_duty, slack and victorops. The validator looks at the CID as written, while the
// state function stores it in the form the read produces; without it a CID with leading zeros
// would differ from the record after every read.
sdk::AttributePtr fallbackAttr() {
  return sdk::makeAttribute({.type = sdk::Type::kString,
                             .optional = true,
                             .validate = validateContactGroupCID(contactFallbackAttr),
                             .state_func = canonicalContactGroupFallback});
}

// Accepts 1 to 5, both ends included. The bounds also make the narrowing cast in integer()
// lossless.
sdk::AttributePtr severityLevel(std::string_view name) {
  return sdk::makeAttribute(
      {.type = sdk::Type::kInt,
       .required = true,
       .validate = validateFuncs({validateIntMin(name, 1), validateIntMax(name, 5)})});
}

// address or user, never both in one element.
sdk::Schema addressOrUserSchema(std::string_view block) {
  // Each attribute names the other one by its path inside the block: for "sms", address conflicts
  // with "sms.user" and user with "sms.address". The copy is needed because a string_view cannot
  // be joined with +.
  const std::string b(block);
  return convertToHelperSchema(
      {{contactAddressAttr, ""}, {contactUserAttr, ""}},
      {
          {contactAddressAttr, sdk::makeAttribute({.type = sdk::Type::kString,
                                                   .optional = true,
                                                   .conflicts_with = {b + "." + contactUserAttr}})},
          {contactUserAttr, sdk::makeAttribute({.type = sdk::Type::kString,
                                                .optional = true,
                                                .validate = validateUserCID(contactUserAttr),
                                                .conflicts_with = {b + "." + contactAddressAttr}})},
      });
}

// The defaults "json" and "POST" reach the document like configured values and read back the same
// way, so leaving them out causes no difference. The format is stored under the document's key
// "params".
sdk::Schema httpSchema() {
  return convertToHelperSchema(
      {{contactAddressAttr, ""}, {contactFormatAttr, ""}, {contactMethodAttr, ""}},
      {
          {contactAddressAttr, requiredText(validateHTTPURL(contactAddressAttr, 0))},
          {contactFormatAttr,
           optionalText("json", validateStringIn(contactFormatAttr, {"json", "params"}))},
          {contactMethodAttr,
           optionalText("POST", validateStringIn(contactMethodAttr, {"GET", "POST"}))},
      });
}

// Declared directly: the one attribute of irc has no description.
sdk::Schema ircSchema() {
  return sdk::Schema{{contactUserAttr, requiredText(validateUserCID(contactUserAttr))}};
}

// The service key must be exactly 32 ASCII letters or digits; 31 or 33 characters are refused, as
// is a hyphen.
sdk::Schema pagerDutySchema() {
  return convertToHelperSchema(
      {{contactFallbackAttr, ""}, {contactServiceKeyAttr, ""}, {contactWebhookURLAttr, ""}},
      {
          {contactFallbackAttr, fallbackAttr()},
          {contactServiceKeyAttr,
           requiredText(validateRegexp(contactServiceKeyAttr, "^[a-zA-Z0-9]{32}$"), true)},
          {contactWebhookURLAttr,
           requiredText(validateHTTPURL(contactWebhookURLAttr, urlRequireScheme))},
      });
}

// A channel is a "#" followed by at least one character and no white space: "#ops" passes, "ops",
// "#" and "#my ops" do not. The username may not contain white space either.
sdk::Schema slackSchema() {
  return convertToHelperSchema(
      {
          {contactButtonsAttr, ""},
          {contactChannelAttr, ""},
          {contactFallbackAttr, ""},
          {contactTeamAttr, ""},
          {contactUsernameAttr, "Username Slackbot uses in Slack to deliver a notification"},
      },
      {
          {contactButtonsAttr,
           sdk::makeAttribute(
               {.type = sdk::Type::kBool, .optional = true, .default_value = Value(true)})},
          {contactChannelAttr, requiredText(validateRegexp(contactChannelAttr, "^#[\\S]+$"))},
          {contactFallbackAttr, fallbackAttr()},
          {contactTeamAttr, requiredText()},
          {contactUsernameAttr,
           optionalText("Nivora", validateRegexp(contactUsernameAttr, "^[\\S]+$"))},
      });
}

// The three severity attributes are required, so the build can read them as numbers without a case
// for a missing one. The API key has no pattern to meet but is marked sensitive.
sdk::Schema victorOpsSchema() {
  return convertToHelperSchema(
      {
          {contactAPIKeyAttr, ""},
          {contactFallbackAttr, ""},
          {contactCriticalAttr, ""},
          {contactInfoAttr, ""},
          {contactTeamAttr, ""},
          {contactWarningAttr, ""},
      },
      {
          {contactAPIKeyAttr, requiredText({}, true)},
          {contactFallbackAttr, fallbackAttr()},
          {contactCriticalAttr, severityLevel(contactCriticalAttr)},
          {contactInfoAttr, severityLevel(contactInfoAttr)},
          {contactTeamAttr, requiredText()},
          {contactWarningAttr, severityLevel(contactWarningAttr)},
      });
}

// Hands out a reference rather than a copy, so use it only while the element is alive. The callers
// take an empty text to mean that the attribute was not given.
const std::string& text(const Value& element, std::string_view attr) {
  return element.at(attr).asString();
}

// Narrows without a check of its own. It is used for the victorops levels, which severityLevel
// limits to 1 to 5; a wider attribute would need a range check as in fallbackNumber.
int32_t integer(const Value& element, std::string_view attr) {
  return static_cast<int32_t>(element.at(attr).asInt());
}

// The number of an element's fallback group; 0 when it names none. A number
// that the 32-bit field cannot hold would name another group: refused.
base::Result<int32_t> fallbackNumber(const Value& element) {
  // Zero is the number that stands for "no fallback" in the documents, so an element without one
  // is a success and not an error.
  const std::string& cid = text(element, contactFallbackAttr);
  if (cid.empty()) return 0;
  base::Result<int64_t> id = failoverGroupCIDToID(cid);
  // The parsed number has 64 bits. "/contact_group/2147483647" still fits, while 2147483648 would
  // turn negative in the cast below. The refusal replaces the parsed result, so it passes through
  // the same wrapping as a CID that did not parse.
  if (id && *id > std::numeric_limits<int32_t>::max()) {
    id = base::fail(base::format("the ID in the CID %q is above %d, the largest the service keeps",
                                 cid, std::numeric_limits<int32_t>::max()));
  }
  if (!id) return base::fail(base::wrapf("error reading contact group CID: {{err}}", id.error()));
  return static_cast<int32_t>(*id);
}

// email, sms and xmpp: an address becomes an external contact, a user a
// user contact. An element with neither is refused where required.
base::Status appendAddressOrUser(const Value& element, std::string_view block, bool required,
                                 ContactGroupContacts& contacts) {
  // For these three blocks the method name in the record equals the block name, so one string
  // serves both the contact and the error message.
  const std::string method(block);
  const std::string& address = text(element, contactAddressAttr);
  const std::string& user = text(element, contactUserAttr);
  // Both lists are dereferenced without a test and must already exist. The two conditions are
  // independent: an element with both texts would yield two contacts, which the schema's conflict
  // rule keeps from happening.
  if (!address.empty()) contacts.External->push_back({.Info = address, .Method = method});
  if (!user.empty()) contacts.Users->push_back({.Method = method, .UserCID = user});
  if (required && address.empty() && user.empty()) {
    return base::fail(base::format("In type %s, either %s or %s must be specified", block,
                                   contactAddressAttr, contactUserAttr));
  }
  return {};
}

// Encodes the document and stores its JSON as the text of an external contact. The block name
// serves the error message and the method name goes into the record; they differ for pager_duty,
// which is written as "pagerduty". Nothing is appended when the encoding fails.
template <typename Info>
base::Status appendInfo(const Info& info, std::string_view block, std::string_view method,
                        ContactGroupContacts& contacts) {
  base::Result<std::string> json = apiclient::encode(info);
  if (!json) {
    return base::fail(
        base::wrapf("error marshalling %s JSON config string: {{err}}", json.error(), block));
  }
  contacts.External->push_back({.Info = std::move(*json), .Method = std::string(method)});
  return {};
}

base::Status appendEmail(const Value& element, ContactGroupContacts& contacts) {
  return appendAddressOrUser(element, contactEmailAttr, true, contacts);
}

base::Status appendSMS(const Value& element, ContactGroupContacts& contacts) {
  return appendAddressOrUser(element, contactSMSAttr, true, contacts);
}

// Unlike email and sms, an element with neither address nor user is accepted here and adds no
// contact. emptyXMPPElements finds such elements again when reading.
base::Status appendXMPP(const Value& element, ContactGroupContacts& contacts) {
  return appendAddressOrUser(element, contactXMPPAttr, false, contacts);
}

// An irc contact is a user contact with no document. An empty user adds nothing and still counts
// as success.
base::Status appendIRC(const Value& element, ContactGroupContacts& contacts) {
  const std::string& user = text(element, contactUserAttr);
  if (!user.empty()) contacts.Users->push_back({.Method = contactIRCAttr, .UserCID = user});
  return {};
}

base::Status appendHTTP(const Value& element, ContactGroupContacts& contacts) {
  const contactHTTPInfo info{
      .Address = text(element, contactAddressAttr),
      .Format = text(element, contactFormatAttr),
      .Method = text(element, contactMethodAttr),
  };
  return appendInfo(info, contactHTTPAttr, contactHTTPAttr, contacts);
}

// The fallback is resolved before the document is built, so a bad CID ends the build before a
// contact is appended. Slack and victorops follow the same order.
base::Status appendPagerDuty(const Value& element, ContactGroupContacts& contacts) {
  base::Result<int32_t> fallback = fallbackNumber(element);
  if (!fallback) return base::fail(fallback.error());
  const contactPagerDutyInfo info{
      .FallbackGroupCID = *fallback,
      .ServiceKey = text(element, contactServiceKeyAttr),
      .WebhookURL = text(element, contactWebhookURLAttr),
  };
  return appendInfo(info, contactPagerDutyAttr, kPagerDutyMethod, contacts);
}

// The boolean travels as the number 1 or 0, and slackElement turns it back by comparing with 1.
base::Status appendSlack(const Value& element, ContactGroupContacts& contacts) {
  base::Result<int32_t> fallback = fallbackNumber(element);
  if (!fallback) return base::fail(fallback.error());
  const contactSlackInfo info{
      .Buttons = element.at(contactButtonsAttr).asBool() ? 1 : 0,
      .Channel = text(element, contactChannelAttr),
      .FallbackGroupCID = *fallback,
      .Team = text(element, contactTeamAttr),
      .Username = text(element, contactUsernameAttr),
  };
  return appendInfo(info, contactSlackAttr, contactSlackAttr, contacts);
}

// The document holds the three levels as 32-bit numbers; the field declarations in the header
// write them as digits inside JSON strings.
base::Status appendVictorOps(const Value& element, ContactGroupContacts& contacts) {
  base::Result<int32_t> fallback = fallbackNumber(element);
  if (!fallback) return base::fail(fallback.error());
  const contactVictorOpsInfo info{
      .APIKey = text(element, contactAPIKeyAttr),
      .Critical = integer(element, contactCriticalAttr),
      .FallbackGroupCID = *fallback,
      .Info = integer(element, contactInfoAttr),
      .Team = text(element, contactTeamAttr),
      .Warning = integer(element, contactWarningAttr),
  };
  return appendInfo(info, contactVictorOpsAttr, contactVictorOpsAttr, contacts);
}

// One row of the table. The schema is a function and not a value, because each call must build a
// new one and because plain pointers let the table be a compile-time constant.
struct MethodBlock {
  const char* block;
  sdk::Schema (*schema)();
  base::Status (*append)(const Value& element, ContactGroupContacts& contacts);
};

// A wrapper without parameters, as the table's function pointer has no place for the block name;
// sms and xmpp have their own for the same reason.
sdk::Schema emailSchema() {
  return addressOrUserSchema(contactEmailAttr);
}
sdk::Schema smsSchema() {
  return addressOrUserSchema(contactSMSAttr);
}
sdk::Schema xmppSchema() {
  return addressOrUserSchema(contactXMPPAttr);
}

// The blocks in the order in which their contacts enter the record.
constexpr MethodBlock kMethodBlocks[] = {
    {contactEmailAttr, emailSchema, appendEmail},
    {contactHTTPAttr, httpSchema, appendHTTP},
    {contactIRCAttr, ircSchema, appendIRC},
    {contactPagerDutyAttr, pagerDutySchema, appendPagerDuty},
    {contactSlackAttr, slackSchema, appendSlack},
    {contactSMSAttr, smsSchema, appendSMS},
    {contactVictorOpsAttr, victorOpsSchema, appendVictorOps},
    {contactXMPPAttr, xmppSchema, appendXMPP},
};

// A record without the list yields a shared empty one, so callers can loop without a test.
// Otherwise the reference points into the record and is valid only as long as that is.
const std::vector<ContactGroupContactsExternal>& externals(const ContactGroup& cg) {
  static const std::vector<ContactGroupContactsExternal> kNone;
  return cg.Contacts.External ? *cg.Contacts.External : kNone;
}

const std::vector<ContactGroupContactsUser>& users(const ContactGroup& cg) {
  static const std::vector<ContactGroupContactsUser> kNone;
  return cg.Contacts.Users ? *cg.Contacts.Users : kNone;
}

// email, sms, xmpp: external members first, then user members.
sdk::Value::List addressOrUserToState(const ContactGroup& cg, std::string_view method) {
  // Each contact becomes an element with a single key, address or user, so one contact never turns
  // into an element holding both.
  sdk::Value::List out;
  for (const ContactGroupContactsExternal& e : externals(cg)) {
    if (e.Method == method) out.push_back(Value(Value::Map{{contactAddressAttr, Value(e.Info)}}));
  }
  for (const ContactGroupContactsUser& u : users(cg)) {
    if (u.Method == method) out.push_back(Value(Value::Map{{contactUserAttr, Value(u.UserCID)}}));
  }
  return out;
}

// The parser's message without the bytes it read last, which would show a
// secret held in the document.
std::string withoutDocumentBytes(std::string message) {
  // The cut starts at the first occurrence of the marker, which has to match the parser's wording.
  // A message without the marker comes back whole.
  if (size_t at = message.find("; last read: "); at != std::string::npos) message.resize(at);
  return message;
}

// Decodes the document of every external contact of the method. Documents
// that hold a secret are named by their position, never by their text.
template <typename Info>
base::Result<sdk::Value::List> infoToState(const ContactGroup& cg, std::string_view block,
                                           std::string_view method, bool holds_secret,
                                           Value::Map (*toElement)(const Info&)) {
  sdk::Value::List out;
  const std::vector<ContactGroupContactsExternal>& members = externals(cg);
  // The index counts through the whole external list, not just the contacts of this method, so the
  // position in the error message is the one in the record.
  for (size_t i = 0; i < members.size(); ++i) {
    // This test must come before the decoding: contacts of other methods may hold a bare address,
    // which is not a JSON document.
    if (members[i].Method != method) continue;
    base::Result<Info> info = apiclient::decode<Info>(members[i].Info);
    if (!info) {
      // A document without a secret is quoted in full to help find the fault. Either way one
      // undecodable document fails the whole block instead of being dropped silently.
      if (!holds_secret) {
        return base::fail(base::wrapf("unable to decode external %s JSON (%q): {{err}}",
                                      info.error(), block, members[i].Info));
      }
      // The wrapped error is rebuilt from the shortened text, so the original message with the
      // document's bytes does not travel along.
      const base::Error safe(withoutDocumentBytes(info.error().text));
      return base::fail(
          base::wrapf("unable to decode external %s JSON (contacts.external[%d], method %q): "
                      "{{err}}",
                      safe, block, i, method));
    }
    out.push_back(Value(toElement(*info)));
  }
  return out;
}

Value::Map httpElement(const contactHTTPInfo& info) {
  return {
      {contactAddressAttr, Value(info.Address)},
      {contactFormatAttr, Value(info.Format)},
      {contactMethodAttr, Value(info.Method)},
  };
}

// The group number becomes a CID through the same function that canonicalContactGroupFallback
// uses, so a configured and a fetched fallback agree in form.
Value::Map pagerDutyElement(const contactPagerDutyInfo& info) {
  return {
      {contactFallbackAttr, Value(failoverGroupIDToCID(info.FallbackGroupCID))},
      {contactServiceKeyAttr, Value(info.ServiceKey)},
      {contactWebhookURLAttr, Value(info.WebhookURL)},
  };
}

// Only 1 reads as true; any other number in the document counts as buttons switched off.
Value::Map slackElement(const contactSlackInfo& info) {
  return {
      {contactFallbackAttr, Value(failoverGroupIDToCID(info.FallbackGroupCID))},
      {contactButtonsAttr, Value(info.Buttons == 1)},
      {contactChannelAttr, Value(info.Channel)},
      {contactTeamAttr, Value(info.Team)},
      {contactUsernameAttr, Value(info.Username)},
  };
}

Value::Map victorOpsElement(const contactVictorOpsInfo& info) {
  return {
      {contactFallbackAttr, Value(failoverGroupIDToCID(info.FallbackGroupCID))},
      {contactAPIKeyAttr, Value(info.APIKey)},
      {contactCriticalAttr, Value(info.Critical)},
      {contactInfoAttr, Value(info.Info)},
      {contactTeamAttr, Value(info.Team)},
      {contactWarningAttr, Value(info.Warning)},
  };
}

}  // namespace

sdk::Schema contactMethodBlocks() {
  sdk::Schema out;
  for (const MethodBlock& m : kMethodBlocks)
    out.emplace(m.block, setBlock(m.schema()));
  return out;
}

// A state function can only return text and has no way to report an error. Its upper limit is
// therefore the one in fallbackNumber: "/contact_group/2147483648" passes through unchanged here
// and is refused there.
std::string canonicalContactGroupFallback(const sdk::Value& value) {
  const std::string& cid = value.asString();
  base::Result<int64_t> id = failoverGroupCIDToID(cid);
  if (!id || *id > std::numeric_limits<int32_t>::max()) return cid;
  return failoverGroupIDToCID(*id);
}

// Adds to whatever the lists already hold and stops at the first element that fails, leaving the
// contacts appended so far in the record; on an error the caller should not send it.
base::Status contactMethodsToAPI(const sdk::Data& d, apiclient::ContactGroup& cg) {
  // The lists are created even when no method block is set, so the record then carries two empty
  // lists instead of absent ones, and the append functions can dereference them.
  if (!cg.Contacts.External) cg.Contacts.External.emplace();
  if (!cg.Contacts.Users) cg.Contacts.Users.emplace();
  for (const MethodBlock& m : kMethodBlocks) {
    std::optional<Value> set = d.getIfSet(m.block);
    if (!set) continue;
    for (const Value& element : set->items()) {
      if (base::Status s = m.append(element, cg.Contacts); !s) return s;
    }
  }
  return {};
}

sdk::Value::List contactGroupEmailToState(const apiclient::ContactGroup& cg) {
  return addressOrUserToState(cg, contactEmailAttr);
}

base::Result<sdk::Value::List> contactGroupHTTPToState(const apiclient::ContactGroup& cg) {
  return infoToState<contactHTTPInfo>(cg, contactHTTPAttr, contactHTTPAttr, false, httpElement);
}

sdk::Value::List contactGroupIRCToState(const apiclient::ContactGroup& cg) {
  sdk::Value::List out;
  for (const ContactGroupContactsUser& u : users(cg)) {
    if (u.Method == contactIRCAttr)
      out.push_back(Value(Value::Map{{contactUserAttr, Value(u.UserCID)}}));
  }
  return out;
}

// Contacts are matched by "pagerduty", the name appendPagerDuty writes, while messages use the
// block name. The document holds the service key, hence the flag for a secret.
base::Result<sdk::Value::List> contactGroupPagerDutyToState(const apiclient::ContactGroup& cg) {
  return infoToState<contactPagerDutyInfo>(cg, contactPagerDutyAttr, kPagerDutyMethod, true,
                                           pagerDutyElement);
}

base::Result<sdk::Value::List> contactGroupSlackToState(const apiclient::ContactGroup& cg) {
  return infoToState<contactSlackInfo>(cg, contactSlackAttr, contactSlackAttr, false, slackElement);
}

// Cannot fail, since no document is decoded; the result type merely matches the other readers that
// return one.
base::Result<sdk::Value::List> contactGroupSMSToState(const apiclient::ContactGroup& cg) {
  return addressOrUserToState(cg, contactSMSAttr);
}

// The flag for a secret is set because of the API key in the document.
base::Result<sdk::Value::List> contactGroupVictorOpsToState(const apiclient::ContactGroup& cg) {
  return infoToState<contactVictorOpsInfo>(cg, contactVictorOpsAttr, contactVictorOpsAttr, true,
                                           victorOpsElement);
}

base::Result<sdk::Value::List> contactGroupXMPPToState(const apiclient::ContactGroup& cg) {
  return addressOrUserToState(cg, contactXMPPAttr);
}

// Both texts have to be empty for an element to count. Matching elements are copied unchanged, so
// the caller can add them to what contactGroupXMPPToState found.
sdk::Value::List emptyXMPPElements(const sdk::Value& current) {
  sdk::Value::List out;
  for (const Value& element : current.items()) {
    if (text(element, contactAddressAttr).empty() && text(element, contactUserAttr).empty())
      out.push_back(element);
  }
  return out;
}

}  // namespace nivora
