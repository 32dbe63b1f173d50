/*
 * Converts alert options between the set of elements in the configuration and the record's two
 * lists, Reminders and Escalations, where severity s uses slot s - 1. On the way out
 * contactAlertOptionsToAPI fills the slots, and validateContactGroup then checks the finished
 * record. On the way back settleAlertOptions keeps the current elements that still describe their
 * slot and takes the rest from the record. Both lists must be sized to contactSeverities before
 * they are filled. The set hash decides which elements count as the same, also for the warning
 * about shared severities.
 */
#include "nivora/resource_nivora_contact_alert_options.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/format.h"
#include "base/log.h"
#include "base/sethash.h"
#include "nivora/schema_assembly.h"
#include "nivora/utils.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

using apiclient::ContactGroup;
using apiclient::ContactGroupEscalation;
using sdk::Value;

// The element with every attribute present, as the framework hands it over.
Value fullElement(const Value& element) {
  // Copies the four keys one by one, so that a partial element and a full one with the same
  // settings give the same checksum.
  return Value(Value::Map{
      {contactEscalateAfterAttr, Value(element.at(contactEscalateAfterAttr).asString())},
      {contactEscalateToAttr, Value(element.at(contactEscalateToAttr).asString())},
      {contactReminderAttr, Value(element.at(contactReminderAttr).asString())},
      {contactSeverityAttr, Value(element.at(contactSeverityAttr).asInt())},
  });
}

// Writes one element into its slots.
base::Status fillSlot(const Value& element, ContactGroup& cg) {
  // The schema already limits severity to 1 to 5, so a value outside the range points to a mistake
  // in the provider. The check also guards the index into both lists.
  const int64_t severity = element.at(contactSeverityAttr).asInt();
  if (severity < 1 || severity > contactSeverities) {
    return base::fail(base::format("PROVIDER BUG: alert_option severity %d is outside 1 to %d",
                                   severity, contactSeverities));
  }
  const size_t slot = static_cast<size_t>(severity - 1);
  std::optional<ContactGroupEscalation>& escalation = cg.Escalations[slot];

  const std::string& after = element.at(contactEscalateAfterAttr).asString();
  if (!after.empty()) {
    base::Result<uint32_t> seconds = contactDurationSeconds(contactEscalateAfterAttr, after);
    if (!seconds) return base::fail(seconds.error());
    // A zero delay creates no escalation, so "0s" and an absent escalate_after leave the slot the
    // same.
    if (*seconds != 0) {
      if (!escalation) escalation.emplace();
      escalation->After = *seconds;
    }
  }
  const std::string& to = element.at(contactEscalateToAttr).asString();
  if (!to.empty()) {
    // The escalation may already exist because of the delay above; emplacing it again would reset
    // After to zero.
    if (!escalation) escalation.emplace();
    escalation->ContactGroupCID = to;
  }
  const std::string& reminder = element.at(contactReminderAttr).asString();
  // Unlike the escalation, the reminder is written on each call: an element without one sets the
  // slot to 0, even if an earlier element of that severity had put a value there.
  base::Result<uint32_t> seconds =
      contactDurationSeconds(contactReminderAttr, reminder.empty() ? "0s" : reminder);
  if (!seconds) return base::fail(seconds.error());
  cg.Reminders[slot] = *seconds;
  return {};
}

// Must match the blank slots that getContactGroupInput starts from, or slotAgrees would find
// differences that are not in the element.
ContactGroup emptySlots() {
  ContactGroup cg;
  cg.Reminders.assign(contactSeverities, 0);
  cg.Escalations.assign(contactSeverities, std::nullopt);
  return cg;
}

// Whether the element alone would fill its slots as the record holds them.
bool slotAgrees(const Value& element, const ContactGroup& cg) {
  // Compares by result and not by text: the element is converted as for sending, and both halves
  // of its slot must equal the record's. So "10m" agrees with a stored 600. An element that cannot
  // be converted does not agree.
  ContactGroup alone = emptySlots();
  if (!fillSlot(element, alone)) return false;
  // In range, because fillSlot has just accepted this severity.
  const size_t slot = static_cast<size_t>(element.at(contactSeverityAttr).asInt() - 1);
  return alone.Reminders[slot] == cg.Reminders[slot] &&
         alone.Escalations[slot] == cg.Escalations[slot];
}

}  // namespace

// Gives whole seconds and drops any fraction, so "90500ms" becomes 90. Text that does not parse
// gives 0 and no error; only a duration outside the range fails.
base::Result<uint32_t> contactDurationSeconds(std::string_view attr, std::string_view text) {
  base::Result<base::Duration> d = base::parseDuration(text);
  if (!d) return 0;
  const int64_t seconds = *d / base::kSecond;
  // Checked before the cast, which would otherwise wrap: 4294967296 seconds would turn into 0.
  if (seconds < 0 || seconds > std::numeric_limits<uint32_t>::max()) {
    return base::fail(base::format("%s %q is outside the range the service keeps (0s to %s)", attr,
                                   text, contactMaxDuration));
  }
  return static_cast<uint32_t>(seconds);
}

// The callers here differ in the minimum: 300s for escalate_after, 0s for the reminder and the
// aggregation window. The maximum is the same constant that contactDurationSeconds names in its
// error.
sdk::AttributePtr contactDurationAttr(std::string_view name, std::string_view minimum) {
  return sdk::makeAttribute(
      {.type = sdk::Type::kString,
       .optional = true,
       .validate = validateFuncs(
           {validateDurationMin(name, minimum), validateDurationMax(name, contactMaxDuration)}),
       .state_func = normalizeTimeDurationStringToSeconds,
       .diff_suppress = suppressEquivalentTimeDurations});
}

// Only severity is required. Rules that span attributes, such as escalate_to needing
// escalate_after, are left to validateContactGroup.
sdk::AttributePtr contactAlertOptionBlock() {
  auto block = std::make_shared<sdk::Resource>();
  block->schema = convertToHelperSchema(
      {
          {contactEscalateAfterAttr, ""},
          {contactEscalateToAttr, ""},
          {contactReminderAttr, ""},
          {contactSeverityAttr, ""},
      },
      {
          {contactEscalateAfterAttr, contactDurationAttr(contactEscalateAfterAttr, "300s")},
          {contactEscalateToAttr,
           sdk::makeAttribute({.type = sdk::Type::kString,
                               .optional = true,
                               .validate = validateContactGroupCID(contactEscalateToAttr)})},
          {contactReminderAttr, contactDurationAttr(contactReminderAttr, "0s")},
          {contactSeverityAttr,
           sdk::makeAttribute(
               {.type = sdk::Type::kInt,
                .required = true,
                .validate = validateFuncs({validateIntMin(contactSeverityAttr, 1),
                                           validateIntMax(contactSeverityAttr, 5)})})},
      });
  // The set uses its own checksum, so elements are told apart by normalized durations and not by
  // how they are spelled.
  return sdk::makeAttribute({
      .type = sdk::Type::kSet,
      .block = std::move(block),
      .optional = true,
      .validate = validateAlertOptionSeverities,
      .set_hash =
          sdk::SetHash{"contactGroupAlertOptionsChecksum", contactGroupAlertOptionsChecksum},
  });
}

// Elements are applied in list order, so for a shared severity the later reminder wins. The first
// error ends the loop and leaves the slots filled so far.
base::Status contactAlertOptionsToAPI(const sdk::Value::List& elements, ContactGroup& cg) {
  for (const Value& element : elements) {
    if (base::Status s = fillSlot(element, cg); !s) return s;
  }
  return {};
}

// Expects the finished record, with the window and all slots filled. Messages count severities
// from 1, hence i + 1.
base::Status validateContactGroup(const ContactGroup& cg) {
  for (size_t i = 0; i < cg.Reminders.size(); ++i) {
    const uint32_t reminder = cg.Reminders[i];
    // Zero means no reminder and is exempt; a reminder equal to the window passes.
    if (reminder != 0 && reminder < cg.AggregationWindow) {
      return base::fail(
          base::format("severity %d reminder (%ds) is shorter than the aggregation window (%ds)",
                       i + 1, reminder, cg.AggregationWindow));
    }
  }
  for (size_t i = 0; i < cg.Escalations.size(); ++i) {
    const std::optional<ContactGroupEscalation>& e = cg.Escalations[i];
    if (!e) continue;
    // True when exactly one half is given. A target with a delay of "0s" fails here, since
    // fillSlot leaves After at zero.
    if ((e->After != 0) != !e->ContactGroupCID.empty()) {
      return base::fail(base::format("severity %d escalation requires both and %s and %s be set",
                                     i + 1, contactEscalateToAttr, contactEscalateAfterAttr));
    }
  }
  return {};
}

// Builds at most one element per severity, in ascending order, holding just the keys that have
// something to say. Reminders[1] = 600 with no escalation gives one element with severity 2 and a
// reminder.
sdk::Value::List contactGroupAlertOptionsToState(const ContactGroup& cg) {
  // Despite its tag, the log line does not stop the program: a record with another number of slots
  // gives an empty list.
  if (cg.Reminders.size() != contactSeverities) {
    base::logLine(
        "[FATAL] PROVIDER BUG: Need to update constants in contactGroupAlertOptionsToState re: "
        "reminders");
    return {};
  }
  if (cg.Escalations.size() != contactSeverities) {
    base::logLine(
        "[FATAL] PROVIDER BUG: Need to update constants in contactGroupAlertOptionsToState re: "
        "escalations");
    return {};
  }
  sdk::Value::List out;
  for (size_t i = 0; i < contactSeverities; ++i) {
    Value::Map element{{contactSeverityAttr, Value(i + 1)}};
    if (cg.Reminders[i] != 0) element[contactReminderAttr] = Value(secondsText(cg.Reminders[i]));
    if (const std::optional<ContactGroupEscalation>& e = cg.Escalations[i]) {
      element[contactEscalateAfterAttr] = Value(secondsText(e->After));
      element[contactEscalateToAttr] = Value(e->ContactGroupCID);
    }
    // An element that holds nothing but its severity describes an empty slot and is left out.
    if (element.size() > 1) out.push_back(Value(std::move(element)));
  }
  return out;
}

// Returns the current elements that agree with the record as they were written, then elements
// built from the record for severities where none agreed. This keeps an element such as severity 2
// with reminder "0s", which fills nothing and which the record alone could not give back.
sdk::Value::List settleAlertOptions(const ContactGroup& cg, const sdk::Value& current) {
  sdk::Value::List read = contactGroupAlertOptionsToState(cg);
  // Has to come before slotAgrees, which indexes the record's lists without checking their size.
  if (cg.Reminders.size() != contactSeverities || cg.Escalations.size() != contactSeverities)
    return read;
  std::vector<sdk::Value::List> agreeing(contactSeverities);
  for (const Value& element : current.items()) {
    const int64_t severity = element.at(contactSeverityAttr).asInt();
    if (severity < 1 || severity > contactSeverities) continue;
    if (slotAgrees(element, cg)) agreeing[static_cast<size_t>(severity - 1)].push_back(element);
  }
  sdk::Value::List out;
  // Grouped by severity, and within one severity in the order of the current value.
  for (size_t i = 0; i < contactSeverities; ++i) {
    for (const Value& element : agreeing[i])
      out.push_back(element);
  }
  for (const Value& element : read) {
    // One agreeing element is enough to drop the element built from the record, which would
    // describe the same slot twice.
    if (agreeing[static_cast<size_t>(element.at(contactSeverityAttr).asInt() - 1)].empty())
      out.push_back(element);
  }
  return out;
}

// Joins the four settings into one text and hashes it. Durations pass through the normalizer that
// is also their state function, so spellings it maps to one text count as one element. A change to
// the order or format changes every element's key.
int contactGroupAlertOptionsChecksum(const sdk::Value& element) {
  std::string text = base::format("%x", element.at(contactSeverityAttr).asInt());
  text += normalizeTimeDurationStringToSeconds(element.at(contactEscalateAfterAttr));
  text += element.at(contactEscalateToAttr).asString();
  text += normalizeTimeDurationStringToSeconds(element.at(contactReminderAttr));
  return base::hashText(text);
}

// Reports distinct elements that share a severity, as warnings and not as errors. Identical
// elements are not reported, because they fall under one key.
sdk::ValidateResult validateAlertOptionSeverities(const sdk::Value& elements,
                                                  std::string_view path) {
  // Per severity, the positions of its distinct elements in set order (the
  // order in which they fill the slot), keyed by their set keys.
  std::map<int64_t, std::map<std::string, size_t>> by_severity;
  const sdk::Value::List items = elements.items();
  for (size_t i = 0; i < items.size(); ++i) {
    const Value element = fullElement(items[i]);
    const std::string key = std::to_string(contactGroupAlertOptionsChecksum(element));
    // emplace keeps the first position for a repeated key. Keys are texts and sort as such, so
    // "812" comes before "97".
    by_severity[element.at(contactSeverityAttr).asInt()].emplace(key, i);
  }
  sdk::ValidateResult result;
  for (const auto& [severity, keyed] : by_severity) {
    std::optional<size_t> earlier;
    for (const auto& [key, position] : keyed) {
      if (earlier) {
        result.warnings.push_back(base::format(
            "%s elements %d and %d both have severity %d: they fill the one slot of that "
            "severity, element %d overriding element %d, so the settings of element %d are lost "
            "and every plan will show a change; give each severity one element",
            path, *earlier, position, severity, position, *earlier, *earlier));
      }
      // Each element is compared with the one just before it, so three elements of one severity
      // give two warnings.
      earlier = position;
    }
  }
  return result;
}

}  // namespace nivora
