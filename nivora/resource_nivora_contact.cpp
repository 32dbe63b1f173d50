/*
 * Declares the contact group resource and carries its data between configuration, service record
 * and state. getContactGroupInput turns a configuration into one checked record, which create and
 * update send and the configuration check builds just for its error. Create and update end in
 * contactGroupRead, so the state holds what the service answers and not what was sent. The read
 * fetches by the identifier in the data, which must be set before it, and passes the record to
 * contactGroupToState. Method blocks and alert options are converted by helpers declared in their
 * own headers.
 */
#include "nivora/resource_nivora_contact.h"

#include <optional>
#include <string>
#include <utility>

#include "base/format.h"
#include "nivora/resource_nivora_contact_alert_options.h"
#include "nivora/resource_nivora_contact_methods.h"
#include "nivora/resource_ops.h"
#include "nivora/schema_assembly.h"
#include "nivora/tags.h"
#include "nivora/utils.h"

namespace nivora {
namespace {

using apiclient::ContactGroup;
using apiclient::ContactGroupAlertFormats;
using sdk::Value;

// The five message formats, each a key of the record's "alert_formats".
struct AlertFormat {
  const char* attr;
  // A pointer to member, so that one loop can reach each format's optional text in a record.
  std::optional<std::string> ContactGroupAlertFormats::*member;
};

constexpr char kStoreError[] = "Unable to store contact %q attribute: {{err}}";

// Drives both the schema and the conversion of the input. contactGroupToState names the same
// formats by hand in its rows, so a new format needs an entry there too, or it is sent but not
// read back.
constexpr AlertFormat kAlertFormats[] = {
    {contactLongMessageAttr, &ContactGroupAlertFormats::LongMessage},
    {contactLongSubjectAttr, &ContactGroupAlertFormats::LongSubject},
    {contactLongSummaryAttr, &ContactGroupAlertFormats::LongSummary},
    {contactShortMessageAttr, &ContactGroupAlertFormats::ShortMessage},
    {contactShortSummaryAttr, &ContactGroupAlertFormats::ShortSummary},
};

// Every description of the group is empty.
attrDescrs contactGroupDescriptions(const attrSchemas& attrs) {
  attrDescrs out;
  for (const auto& [name, attr] : attrs)
    out.emplace(name, "");
  return out;
}

// group_type passes no state function, while the message formats pass suppressWhitespace.
sdk::AttributePtr optionalText(sdk::StateFunc state_func = {}) {
  return sdk::makeAttribute(
      {.type = sdk::Type::kString, .optional = true, .state_func = std::move(state_func)});
}

// Neither optional nor required: the value comes from the record, and getContactGroupInput does
// not read these attributes.
sdk::AttributePtr computed(sdk::Type type) {
  return sdk::makeAttribute({.type = type, .computed = true});
}

}  // namespace

// Gathers the attributes in one map and hands it over once at the end. An attribute has to be in
// the map before the convertToHelperSchema call, because the descriptions are derived from the
// names present at that moment.
sdk::Resource resourceContactGroup() {
  attrSchemas attrs;
  for (auto& [name, block] : contactMethodBlocks())
    attrs.emplace(name, std::move(block));

  // The minimum is 0s although the default is 300s, so a window of zero may be written. No
  // reminder is then too short, since validateContactGroup refuses just those below the window.
  sdk::AttributePtr window = contactDurationAttr(contactAggregationWindowAttr, "0s");
  window->default_value = Value("300s");
  attrs[contactAggregationWindowAttr] = window;
  attrs[contactAlertOptionAttr] = contactAlertOptionBlock();
  attrs[contactAlwaysSendClearAttr] =
      sdk::makeAttribute({.type = sdk::Type::kBool, .optional = true});
  attrs[contactGroupTypeAttr] = optionalText();
  attrs[contactLastModifiedAttr] = computed(sdk::Type::kInt);
  attrs[contactLastModifiedByAttr] = computed(sdk::Type::kString);
  for (const AlertFormat& f : kAlertFormats)
    attrs[f.attr] = optionalText(suppressWhitespace);
  attrs[contactNameAttr] = sdk::makeAttribute({.type = sdk::Type::kString, .required = true});
  attrs[contactTagsAttr] = tagMakeConfigSchema(contactTagsAttr);

  return makeResource(convertToHelperSchema(contactGroupDescriptions(attrs), attrs),
                      {.create = contactGroupCreate,
                       .read = contactGroupRead,
                       .update = contactGroupUpdate,
                       .del = contactGroupDelete,
                       .exists = contactGroupExists,
                       .look_up = lookUpBy<ContactGroup>(
                           "contact group", "contact groups", apiclient::SearchContactGroups,
                           {{contactNameAttr, "f_name", &ContactGroup::Name}}),
                       .check_config = refusedAtBuild([](const sdk::Data& d) -> base::Status {
                         // Runs the same conversion as create and update and drops the record, so
                         // input that those two would refuse for its content is refused by this
                         // check as well.
                         if (base::Result<ContactGroup> cg = getContactGroupInput(d); !cg)
                           return base::fail(cg.error());
                         return {};
                       })});
}

// Starts from a blank record and copies the attributes that are set, so the others keep the
// record's own defaults. The first conversion that fails ends it with that error. The CID is left
// alone; update fills it in afterwards.
base::Result<ContactGroup> getContactGroupInput(const sdk::Data& d) {
  ContactGroup cg;
  // One slot per severity has to exist before the alert options are converted, because that code
  // indexes these lists by severity - 1 and does not grow them. Zero stands for no reminder and
  // nullopt for no escalation.
  cg.Reminders.assign(contactSeverities, 0);
  cg.Escalations.assign(contactSeverities, std::nullopt);
  // Both lists exist from here on, though empty, so a group without contacts still carries them
  // instead of leaving them unset.
  cg.Contacts.External.emplace();
  cg.Contacts.Users.emplace();

  if (std::optional<Value> v = d.getIfSet(contactAggregationWindowAttr)) {
    base::Result<uint32_t> seconds =
        contactDurationSeconds(contactAggregationWindowAttr, v->asString());
    if (!seconds) return base::fail(seconds.error());
    cg.AggregationWindow = *seconds;
  }
  if (std::optional<Value> v = d.getIfSet(contactAlwaysSendClearAttr))
    cg.AlwaysSendClear = v->asBool();
  if (std::optional<Value> v = d.getIfSet(contactGroupTypeAttr)) cg.GroupType = v->asString();

  // An element with severity 2 and reminder "600s" ends up as Reminders[1] = 600.
  if (std::optional<Value> v = d.getIfSet(contactAlertOptionAttr)) {
    if (base::Status s = contactAlertOptionsToAPI(v->items(), cg); !s) return base::fail(s.error());
  }

  if (std::optional<Value> v = d.getIfSet(contactNameAttr)) cg.Name = v->asString();

  if (base::Status s = contactMethodsToAPI(d, cg); !s) return base::fail(s.error());

  for (const AlertFormat& f : kAlertFormats) {
    // The member pointer applies to cg.AlertFormats, as .* binds less tightly than the dot. A
    // format that is not set stays nullopt, which differs from an empty text.
    if (std::optional<Value> v = d.getIfSet(f.attr)) cg.AlertFormats.*f.member = v->asString();
  }

  if (std::optional<Value> v = d.getIfSet(contactTagsAttr))
    cg.Tags = derefStringList(flattenSet(v->asSet()));

  // Runs last because it compares values that come from different attributes. A window of 300s and
  // a reminder of 240s each pass their own validator, but together they are refused here.
  if (base::Status s = validateContactGroup(cg); !s) return base::fail(s.error());
  return cg;
}

// Works in three steps whose order matters: convert what can fail, merge with the values the data
// still holds, then store the rows.
base::Status contactGroupToState(const ContactGroup& cg, sdk::Data& d) {
  d.setId(cg.CID);

  // The fallible conversions come first, so that a bad document changes
  // nothing.
  base::Result<Value::List> http = contactGroupHTTPToState(cg);
  if (!http) return base::fail(http.error());
  base::Result<Value::List> pager_duty = contactGroupPagerDutyToState(cg);
  if (!pager_duty) return base::fail(pager_duty.error());
  base::Result<Value::List> slack = contactGroupSlackToState(cg);
  if (!slack) return base::fail(slack.error());
  base::Result<Value::List> sms = contactGroupSMSToState(cg);
  if (!sms) return base::fail(sms.error());
  base::Result<Value::List> victorops = contactGroupVictorOpsToState(cg);
  if (!victorops) return base::fail(victorops.error());
  base::Result<Value::List> xmpp = contactGroupXMPPToState(cg);
  if (!xmpp) return base::fail(xmpp.error());
  // Has to precede the loop over the rows, which replaces the xmpp value that these elements are
  // taken from.
  for (Value& empty : emptyXMPPElements(d.get(contactXMPPAttr)))
    xmpp->push_back(std::move(empty));

  // Needs the options as they stand before the rows are stored, since it keeps the current
  // elements that still match the record.
  const Value::List alert_options = settleAlertOptions(cg, d.get(contactAlertOptionAttr));
  const ContactGroupAlertFormats& formats = cg.AlertFormats;

  // Collections that cannot be stored end the read; scalars are best effort.
  struct Row {
    const char* attr;
    Value value;
    bool collection;
  };
  // The converted lists are moved into the rows and must not be used after this. Email and IRC
  // return plain lists with no error to check, so they are converted in place.
  const Row rows[] = {
      {contactAggregationWindowAttr, Value(base::format("%ds", cg.AggregationWindow)), false},
      {contactAlwaysSendClearAttr, Value(cg.AlwaysSendClear), false},
      {contactGroupTypeAttr, Value(cg.GroupType), false},
      {contactAlertOptionAttr, Value(alert_options), true},
      {contactEmailAttr, Value(contactGroupEmailToState(cg)), true},
      {contactHTTPAttr, Value(std::move(*http)), true},
      {contactIRCAttr, Value(contactGroupIRCToState(cg)), true},
      {contactLongMessageAttr, indirect(formats.LongMessage), false},
      {contactLongSubjectAttr, indirect(formats.LongSubject), false},
      {contactLongSummaryAttr, indirect(formats.LongSummary), false},
      {contactNameAttr, Value(cg.Name), false},
      {contactPagerDutyAttr, Value(std::move(*pager_duty)), true},
      {contactShortMessageAttr, indirect(formats.ShortMessage), false},
      {contactShortSummaryAttr, indirect(formats.ShortSummary), false},
      {contactSlackAttr, Value(std::move(*slack)), true},
      {contactSMSAttr, Value(std::move(*sms)), true},
      {contactTagsAttr, textList(cg.Tags), true},
      {contactVictorOpsAttr, Value(std::move(*victorops)), true},
      {contactXMPPAttr, Value(std::move(*xmpp)), true},
      {contactLastModifiedAttr, Value(cg.LastModified), false},
      {contactLastModifiedByAttr, Value(cg.LastModifiedBy), false},
  };
  for (const Row& row : rows) {
    base::Status s = d.set(row.attr, row.value);
    // Nothing is rolled back here: if storing the tags fails, the rows before them, such as the
    // name, have already been set.
    if (!s && row.collection) {
      return base::fail(
          base::wrapf("Unable to store contact %q attribute: {{err}}", s.error(), row.attr));
    }
  }
  return {};
}

// Sends the checked record and then reads the group back, so attributes set by the service, such
// as last_modified, reach the state too.
base::Status contactGroupCreate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "contact group");
  if (!ctx) return base::fail(ctx.error());

  base::Result<ContactGroup> cg = getContactGroupInput(d);
  if (!cg) return base::fail(cg.error());
  base::Result<ContactGroup> created = apiclient::CreateContactGroup(*(*ctx)->client, &*cg);
  if (!created) return base::fail(created.error());
  // Must come before the read, which fetches by d.id().
  d.setId(created->CID);
  return contactGroupRead(d, meta);
}

// Fetches the record and stores it through contactGroupToState. Create and update also finish
// here, so a failure in this step is reported as theirs.
base::Status contactGroupRead(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "contact group");
  if (!ctx) return base::fail(ctx.error());

  base::Result<ContactGroup> cg = fetchedOr<ContactGroup>(
      d, [&] { return apiclient::FetchContactGroup(*(*ctx)->client, d.id()); });
  if (!cg) return base::fail(cg.error());
  // A record without a CID ends the read as a success. Passing it on would set the identifier to
  // an empty text and overwrite the attributes with blank values.
  if (cg->CID.empty()) return {};
  return contactGroupToState(*cg, d);
}

// Sends the whole record built from the configuration, not just the changed attributes, and then
// reads it back.
base::Status contactGroupUpdate(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "contact group");
  if (!ctx) return base::fail(ctx.error());

  base::Result<ContactGroup> cg = getContactGroupInput(d);
  if (!cg) return base::fail(cg.error());
  // The conversion does not set the CID, so the record has to be given the identifier of the group
  // it replaces.
  cg->CID = d.id();
  if (base::Result<ContactGroup> r = apiclient::UpdateContactGroup(*(*ctx)->client, &*cg); !r)
    return base::fail(base::wrapf("unable to update contact group %q: {{err}}", r.error(), d.id()));
  return contactGroupRead(d, meta);
}

base::Status contactGroupDelete(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "contact group");
  if (!ctx) return base::fail(ctx.error());

  if (base::Result<bool> r = apiclient::DeleteContactGroupByCID(*(*ctx)->client, d.id()); !r)
    return base::fail(base::wrapf("unable to delete contact group %q: {{err}}", r.error(), d.id()));
  // Cleared only once the call has succeeded; after a failure the identifier stays, so the delete
  // can be tried again.
  d.setId("");
  return {};
}

// Tells a group that is gone from a fetch that failed: the first gives false, the second an error.
base::Result<bool> contactGroupExists(sdk::Data& d, const sdk::Context& meta) {
  base::Result<const providerContext*> ctx = contextFor(meta, "contact group");
  if (!ctx) return base::fail(ctx.error());

  base::Result<ContactGroup> cg = apiclient::FetchContactGroup(*(*ctx)->client, d.id());
  if (!cg) {
    // The status is recognised by the error's text, so this depends on the client's wording, colon
    // included. Other errors are passed on, because answering false for them would make a failed
    // request look like a deleted group.
    if (cg.error().text.find("API response code 404:") != std::string::npos) return false;
    return base::fail(cg.error());
  }
  return keepIfFound(d, std::move(*cg));
}

}  // namespace nivora
