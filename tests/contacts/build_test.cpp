// The record a contact group configuration builds: scalars, contact methods
// with their documents, alert option slots and the checks of the finished
// record; the alert option set hash; the warning for two elements of one
// severity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <string>

#include "nivora/resource_nivora_contact_alert_options.h"
#include "tests/contacts/contact_fixture.h"

namespace nivora {
namespace {

using contacttest::block;
using contacttest::built;
using contacttest::groupConfig;
using contacttest::List;
using contacttest::Map;
using sdk::Value;
using ::testing::HasSubstr;
using ::testing::Not;

// Upper and lower case are mixed, and EveryMethodBecomesItsContacts expects the text back
// unchanged in the pagerduty document.
constexpr char kServiceKey[] = "0123456789abcdef0123456789ABCDEF";

// The whole text is compared, so the order of the keys counts too. An unset window is still sent,
// as 300 seconds, and escalations and reminders have five slots each, one per severity, holding
// null and 0 when there is no alert option.
TEST(ContactGroupBuildTest, OnlyANameSendsTheMinimalRecord) {
  EXPECT_EQ(built(groupConfig()),
            R"({"aggregation_window":300,"alert_formats":{},)"
            R"("contacts":{"external":[],"users":[]},"escalations":[null,null,null,null,null],)"
            R"("name":"ops","reminders":[0,0,0,0,0]})");
}

// has must occur in the record and lacks must not. Punctuation in a fragment pins the position as
// well: {"alert_formats" shows that with a window of zero the record begins with the formats.
// Windows are sent in whole seconds, 5m as 300 and 1.9s as 1.
TEST(ContactGroupBuildTest, Scalars) {
  struct Case {
    const char* name;
    Map attrs;
    std::string has;
    std::string lacks;
  } cases[] = {
      {"window in minutes",
       {{"aggregation_window", Value("5m")}},
       R"("aggregation_window":300,)",
       ""},
      {"window of zero is left out",
       {{"aggregation_window", Value("0s")}},
       R"({"alert_formats")",
       "aggregation_window"},
      {"window fraction dropped",
       {{"aggregation_window", Value("1.9s")}},
       R"("aggregation_window":1,)",
       ""},
      {"clear and type",
       {{"always_send_clear", Value(true)}, {"group_type", Value("severity")}},
       R"(,"always_send_clear":true,"group_type":"severity"})",
       ""},
      {"false clear is left out", {{"always_send_clear", Value(false)}}, "", "always_send_clear"},
      // The formats are sent as configured; only the state is trimmed.
      {"formats",
       {{"long_message", Value("  {{alert}}\n")}, {"short_summary", Value("s")}},
       R"("alert_formats":{"long_message":"  {{alert}}\n","short_summary":"s"},)",
       ""},
      {"tags", {{"tags", Value(List{Value("team:ops")})}}, R"(,"tags":["team:ops"])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = built(groupConfig(c.attrs));
    EXPECT_THAT(json, HasSubstr(c.has));
    // The empty text is part of any string, so without this guard a case with nothing in lacks
    // could never pass.
    if (!c.lacks.empty()) {
      EXPECT_THAT(json, Not(HasSubstr(c.lacks)));
    }
  }
}

// Elements with an address or a document of their own go to external, and those with a user go to
// users, so the two email elements end up in different lists. The block pager_duty is sent as
// method pagerduty.
TEST(ContactGroupBuildTest, EveryMethodBecomesItsContacts) {
  // Several elements leave attributes out to show what fills them: http gets params json and
  // method POST, slack gets a username, and a missing fallback is sent as "0". The empty second
  // xmpp element adds no contact.
  const Map config = groupConfig({
      {"email", block({{{"address", Value("ops@example.com")}}, {{"user", Value("/user/2")}}})},
      {"http", block({{{"address", Value("https://hooks.example.com/n")}}})},
      {"irc", block({{{"user", Value("/user/3")}}})},
      {"pager_duty", block({{{"service_key", Value(kServiceKey)},
                             {"webhook_url", Value("https://events.example.com/")},
                             {"contact_group_fallback", Value("/contact_group/007")}}})},
      {"slack",
       block({{{"channel", Value("#ops")}, {"team", Value("T1")}, {"buttons", Value(false)}}})},
      {"sms", block({{{"address", Value("+15550100")}}})},
      {"victorops", block({{{"api_key", Value("vo-key")},
                            {"critical", Value(1)},
                            {"info", Value(3)},
                            {"warning", Value(2)},
                            {"team", Value("ops")}}})},
      {"xmpp", block({{{"user", Value("/user/4")}}, {}})},
  });
  // For http, pagerduty, slack and victorops, contact_info is a JSON document inside a string,
  // hence the escaped quotes. Its values are texts: buttons false is "0" and critical 1 is "1".
  // The key order is part of the comparison, and http's url, params, method is not alphabetical
  // while the other three documents are.
  EXPECT_THAT(
      built(config),
      HasSubstr(
          R"("contacts":{"external":[)"
          R"({"contact_info":"ops@example.com","method":"email"},)"
          R"({"contact_info":"{\"url\":\"https://hooks.example.com/n\",\"params\":\"json\",)"
          R"(\"method\":\"POST\"}","method":"http"},)"
          R"({"contact_info":"{\"failover_group\":\"7\",)"
          R"(\"service_key\":\"0123456789abcdef0123456789ABCDEF\",)"
          R"(\"webhook_url\":\"https://events.example.com/\"}","method":"pagerduty"},)"
          R"({"contact_info":"{\"buttons\":\"0\",\"channel\":\"#ops\",\"failover_group\":\"0\",)"
          R"(\"team\":\"T1\",\"username\":\"Nivora\"}","method":"slack"},)"
          R"({"contact_info":"+15550100","method":"sms"},)"
          R"({"contact_info":"{\"api_key\":\"vo-key\",\"critical\":\"1\",\"failover_group\":\"0\",)"
          R"(\"info\":\"3\",\"team\":\"ops\",\"warning\":\"2\"}","method":"victorops"}],)"
          R"("users":[{"method":"email","user":"/user/2"},{"method":"irc","user":"/user/3"},)"
          R"({"method":"xmpp","user":"/user/4"}]})"));
}

// The fallback is sent as the plain number of its group, so 007 becomes 7, and "0" says there is
// none. The last two cases sit on either side of the limit: 2147483647 passes and one more is
// refused.
TEST(ContactGroupBuildTest, Fallbacks) {
  struct Case {
    const char* fallback;
    std::string result;  // the "failover_group" digits, or the error
  } cases[] = {
      {"", R"(\"failover_group\":\"0\")"},
      {"/contact_group/007", R"(\"failover_group\":\"7\")"},
      {"/contact_group/2147483647", R"(\"failover_group\":\"2147483647\")"},
      // Letters pass the CID validator but name no group.
      {"/contact_group/abc",
       R"(error: error reading contact group CID: Did not find a valid contact_group ID in the )"
       R"(CID "/contact_group/abc")"},
      // Beyond the 32-bit field it would name another group.
      {"/contact_group/2147483648",
       R"(error: error reading contact group CID: the ID in the CID "/contact_group/2147483648" )"
       R"(is above 2147483647, the largest the service keeps)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fallback);
    // built() gives either the record's JSON or a text starting with "error: ", so a case can
    // expect either one through the same call.
    const std::string json =
        built(groupConfig({{"slack", block({{{"channel", Value("#ops")},
                                             {"team", Value("T1")},
                                             {"contact_group_fallback", Value(c.fallback)}}})}}));
    // The expected text picks the comparison: an error is all that built() returns and is compared
    // whole, while a success is looked for as a fragment of the record.
    if (c.result.starts_with("error")) {
      EXPECT_EQ(json, c.result);
    } else {
      EXPECT_THAT(json, HasSubstr(c.result));
    }
  }
}

// An empty address counts as no address, so an email element without attributes and an sms element
// with address "" draw the same error.
TEST(ContactGroupBuildTest, AddressOrUserElements) {
  EXPECT_EQ(built(groupConfig({{"email", block({{}})}})),
            "error: In type email, either address or user must be specified");
  EXPECT_EQ(built(groupConfig({{"sms", block({{{"address", Value("")}}})}})),
            "error: In type sms, either address or user must be specified");
  // An empty xmpp element sends nothing and is no error.
  EXPECT_THAT(built(groupConfig({{"xmpp", block({{}})}})),
              HasSubstr(R"("contacts":{"external":[],"users":[]})"));
  EXPECT_THAT(
      built(groupConfig({{"email", block({{{"user", Value("/user/2")}}})}})),
      HasSubstr(R"("contacts":{"external":[],"users":[{"method":"email","user":"/user/2"}]})"));
}

// emplace adds the severity when attrs has none, so a severity inside attrs would win over the
// parameter.
Map option(int severity, Map attrs = {}) {
  attrs.emplace("severity", Value(severity));
  return attrs;
}

// Severity n fills slot n - 1, and durations are sent in seconds: an escalation for severity 3
// after 10m is the third entry, with after 600. A reminder may not be shorter than the window, so
// 2m (120) fails against the default 300, but a reminder of zero passes under any window.
TEST(ContactGroupBuildTest, AlertOptionSlotsAndChecks) {
  struct Case {
    const char* name;
    Map attrs;
    std::string result;  // a part of the record, or the error
  } cases[] = {
      {"reminder",
       {{"alert_option", block({option(1, {{"reminder", Value("10m")}})})}},
       R"("escalations":[null,null,null,null,null],"name":"ops","reminders":[600,0,0,0,0])"},
      {"escalation",
       {{"alert_option", block({option(3, {{"escalate_after", Value("10m")},
                                           {"escalate_to", Value("/contact_group/9")}})})}},
       R"("escalations":[null,null,{"after":600,"contact_group":"/contact_group/9"},null,null])"},
      {"zero reminder whatever the window",
       {{"aggregation_window", Value("10m")},
        {"alert_option", block({option(2, {{"reminder", Value("0s")}})})}},
       R"("reminders":[0,0,0,0,0])"},
      {"reminder below the window",
       {{"alert_option", block({option(4, {{"reminder", Value("2m")}})})}},
       "error: severity 4 reminder (120s) is shorter than the aggregation window (300s)"},
      {"escalation without its delay",
       {{"alert_option", block({option(2, {{"escalate_to", Value("/contact_group/9")}})})}},
       "error: severity 2 escalation requires both and escalate_to and escalate_after be set"},
      {"escalation without its group",
       {{"alert_option", block({option(5, {{"escalate_after", Value("10m")}})})}},
       "error: severity 5 escalation requires both and escalate_to and escalate_after be set"},
      // 1193047h is 4294969200 seconds, beyond the record's 32-bit counts.
      {"reminder beyond 32 bits",
       {{"alert_option", block({option(1, {{"reminder", Value("1193047h")}})})}},
       R"(error: reminder "1193047h" is outside the range the service keeps (0s to 4294967295s))"},
      {"window beyond 32 bits",
       {{"aggregation_window", Value("1193047h")}},
       R"(error: aggregation_window "1193047h" is outside the range the service keeps (0s to )"
       R"(4294967295s))"},
  };
  // The two cases beyond 32 bits guard against silent wrapping: cut to 32 bits, 4294969200 seconds
  // would become 4294969200 - 4294967296 = 1904, a plausible but wrong time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = built(groupConfig(c.attrs));
    if (c.result.starts_with("error")) {
      EXPECT_EQ(json, c.result);
    } else {
      EXPECT_THAT(json, HasSubstr(c.result));
    }
  }
}

// Calls contactAlertOptionsToAPI directly with a list, so the order of the two elements is
// certain. Both have severity 1 and therefore aim at slot 0.
TEST(ContactGroupBuildTest, ALaterElementOfASeverityOverridesTheEarlier) {
  apiclient::ContactGroup cg;
  // Both arrays get their five slots before the call, holding the same empty values as a record
  // without alert options.
  cg.Reminders.assign(5, 0);
  cg.Escalations.assign(5, std::nullopt);
  const List elements{
      Value(Map{{"severity", Value(1)},
                {"reminder", Value("10m")},
                {"escalate_after", Value("15m")},
                {"escalate_to", Value("/contact_group/2")}}),
      Value(Map{{"severity", Value(1)},
                {"reminder", Value("")},
                {"escalate_after", Value("")},
                {"escalate_to", Value("/contact_group/3")}}),
  };
  ASSERT_TRUE(contactAlertOptionsToAPI(elements, cg));
  EXPECT_EQ(cg.Reminders[0], 0u);  // the later element's empty reminder writes 0
  // Fatal, because reading through an empty optional below would be undefined behaviour.
  ASSERT_TRUE(cg.Escalations[0]);
  // The earlier element's 15m survives as 900 seconds, because an empty escalate_after leaves the
  // delay alone, while the group is replaced by the later one. So an escalation is merged field by
  // field, unlike the reminder, which the later element overwrites even when its own is empty.
  EXPECT_EQ(cg.Escalations[0]->After, 900u);
  EXPECT_EQ(cg.Escalations[0]->ContactGroupCID, "/contact_group/3");
}

// Works out the expected hash apart from the code under test: the CRC-32 of the text, read as a
// signed number and made non-negative. A CRC of 0xFFFFFFFF reads as -1 and gives 1.
int crcOf(std::string_view text) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), text.size());
  // uLong can be 64 bits wide. Narrowing to 32 bits first makes the CRC's top bit the sign bit,
  // where a wider type would keep the value positive.
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  // The negation of INT32_MIN does not fit into 32 bits and would overflow, so this one value is
  // mapped to 0.
  if (v == INT32_MIN) return 0;
  return v < 0 ? -v : v;
}

// The text is severity, escalate_after, escalate_to and reminder joined without separators, with
// durations in seconds: 2, 300s, /contact_group/9 and 600s give 2300s/contact_group/9600s. Another
// order or another form of the durations would change the hash of the same element.
TEST(ContactGroupAlertOptionsChecksumTest, HashesTheHandWrittenText) {
  EXPECT_EQ(contactGroupAlertOptionsChecksum(Value(Map{{"severity", Value(2)},
                                                       {"escalate_after", Value("5m")},
                                                       {"escalate_to", Value("/contact_group/9")},
                                                       {"reminder", Value("10m")}})),
            crcOf("2300s/contact_group/9600s"));
  // An empty duration contributes the normaliser's text for what does not parse.
  const std::string unparsable = "<unable to normalize time duration : time: invalid duration >";
  // The empty escalate_to adds nothing, so the two texts for the empty durations stand directly
  // after the 3.
  EXPECT_EQ(contactGroupAlertOptionsChecksum(Value(Map{{"severity", Value(3)},
                                                       {"escalate_after", Value("")},
                                                       {"escalate_to", Value("")},
                                                       {"reminder", Value("")}})),
            crcOf("3" + unparsable + unparsable));
}

// Elements 0 and 2 share severity 1, and element 1 has a severity of its own and must not be
// mentioned. The clash is a warning and not an error, so the configuration stays valid.
TEST(ContactGroupValidateTest, TwoElementsOfOneSeverityDrawAWarning) {
  const Value elements(List{
      Value(Map{{"severity", Value(1)}, {"reminder", Value("10m")}}),
      Value(Map{{"severity", Value(2)}, {"reminder", Value("10m")}}),
      Value(Map{{"severity", Value(1)}, {"reminder", Value("20m")}}),
  });
  sdk::ValidateResult r = validateAlertOptionSeverities(elements, "alert_option");
  EXPECT_TRUE(r.errors.empty());
  // Fatal, because warnings[0] is read further down.
  ASSERT_EQ(r.warnings.size(), 1u);
  // Which of the two fills the slot last follows their set keys.
  const int first = contactGroupAlertOptionsChecksum(Value(Map{{"severity", Value(1)},
                                                               {"reminder", Value("10m")},
                                                               {"escalate_after", Value("")},
                                                               {"escalate_to", Value("")}}));
  // The unset escalation attributes are given as empty texts, because an empty escalate_after adds
  // text of its own to what is hashed.
  const int third = contactGroupAlertOptionsChecksum(Value(Map{{"severity", Value(1)},
                                                               {"reminder", Value("20m")},
                                                               {"escalate_after", Value("")},
                                                               {"escalate_to", Value("")}}));
  // The hashes are compared as text and not as numbers: "1000" sorts before "9" although it is the
  // larger number. The element whose text sorts later is applied last and wins.
  const bool third_wins = std::to_string(first) < std::to_string(third);
  // "0" and "2" are positions in the list above, not severities.
  const std::string winner = third_wins ? "2" : "0", loser = third_wins ? "0" : "2";
  // The message names the overridden element first and the winner second, whatever their order in
  // the list.
  EXPECT_EQ(r.warnings[0], "alert_option elements " + loser + " and " + winner +
                               " both have severity 1: they fill the one slot of that severity, "
                               "element " +
                               winner + " overriding element " + loser +
                               ", so the settings of element " + loser +
                               " are lost and every plan will show a change; give each severity "
                               "one element");
  // A single element has no rival for its slot, so nothing is reported.
  EXPECT_TRUE(validateAlertOptionSeverities(Value(List{elements.asList()[0]}), "alert_option")
                  .warnings.empty());
}

}  // namespace
}  // namespace nivora
