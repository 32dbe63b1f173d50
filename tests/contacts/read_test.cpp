// The read of a stored contact group: every method's members back into
// blocks, the documents that fail to decode (without showing a secret), the
// alert option slots, and the elements kept as they stand because the
// record cannot say them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "nivora/resource_nivora_contact_alert_options.h"
#include "tests/contacts/contact_fixture.h"

namespace nivora {
namespace {

using contacttest::block;
using contacttest::decodeGroup;
using contacttest::groupConfig;
using contacttest::List;
using contacttest::LogCapture;
using contacttest::Map;
using sdk::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// A group as the service may hold it, with members that no block claims: an
// external "pager_duty" (the method is "pagerduty"), an external irc and a
// user slack contact.
constexpr char kStored[] = R"({
  "_cid": "/contact_group/4", "name": "ops", "_last_modified": 1700000000,
  "_last_modified_by": "/user/1", "alert_formats": {"long_subject": "subject"},
  "contacts": {
    "external": [
      {"contact_info": "ops@example.com", "method": "email"},
      {"contact_info": "{\"url\":\"https://h.example.com/\",\"params\":\"params\",\"method\":\"GET\"}", "method": "http"},
      {"contact_info": "{\"failover_group\":\"7\",\"service_key\":\"k\",\"webhook_url\":\"https://e.example.com/\"}", "method": "pagerduty"},
      {"contact_info": "{\"failover_group\":\"8\",\"service_key\":\"k\",\"webhook_url\":\"w\"}", "method": "pager_duty"},
      {"contact_info": "{\"buttons\":\"2\",\"channel\":\"#ops\",\"failover_group\":\"0\",\"team\":\"T\",\"username\":\"bot\",\"extra\":1}", "method": "slack"},
      {"contact_info": "+15550100", "method": "sms"},
      {"contact_info": "{\"api_key\":\"a\",\"critical\":\"1\",\"info\":\"3\",\"team\":\"t\",\"warning\":\"2\"}", "method": "victorops"},
      {"contact_info": "ops@irc", "method": "irc"}
    ],
    "users": [
      {"_contact_info": "user2@example.com", "method": "email", "user": "/user/2"},
      {"method": "irc", "user": "/user/3"},
      {"method": "xmpp", "user": "/user/4"},
      {"method": "slack", "user": "/user/5"}
    ]
  },
  "reminders": [600, 0, 0, 0, 0],
  "escalations": [null, null, {"after": 900, "contact_group": "/contact_group/9"}, null, null],
  "tags": ["team:ops"]
})";

// Returns the elements as a list of its own, so that the matchers can compare whole elements,
// including keys that hold only "".
List itemsOf(const sdk::Data& d, const char* attr) {
  return d.get(attr).items();
}

// The stored data starts without attributes, so there are no earlier elements to keep and the
// blocks below come from the record alone.
TEST(ContactGroupReadTest, EveryMethodComesBack) {
  sdk::Data d = contacttest::storedData({});
  ASSERT_TRUE(contactGroupToState(decodeGroup(kStored), d));
  // storedData() began with "/contact_group/1"; the read replaces it with the record's own "_cid".
  EXPECT_EQ(d.id(), "/contact_group/4");
  EXPECT_EQ(d.get("aggregation_window"), Value("0s"));  // absent from the record
  EXPECT_EQ(d.get("long_subject"), Value("subject"));
  EXPECT_EQ(d.get("long_message"), Value(""));
  EXPECT_EQ(d.get("last_modified"), Value(1700000000));
  EXPECT_THAT(itemsOf(d, "tags"), ElementsAre(Value("team:ops")));

  // Both keys are present in an element even though a contact has only one of them; the other
  // reads as "".
  const auto addressOrUser = [](const char* address, const char* user) {
    return Value(Map{{"address", Value(address)}, {"user", Value(user)}});
  };
  // One block gathers from two lists: the address comes from the external contacts and the user
  // from the users list. The "_contact_info" that the service adds to the user entry does not
  // reach the state.
  EXPECT_THAT(itemsOf(d, "email"), UnorderedElementsAre(addressOrUser("ops@example.com", ""),
                                                        addressOrUser("", "/user/2")));
  EXPECT_THAT(itemsOf(d, "sms"), ElementsAre(addressOrUser("+15550100", "")));
  EXPECT_THAT(itemsOf(d, "xmpp"), ElementsAre(addressOrUser("", "/user/4")));
  // The irc block has only a user, so the external irc contact "ops@irc" yields no element.
  EXPECT_THAT(itemsOf(d, "irc"), ElementsAre(Value(Map{{"user", Value("/user/3")}})));
  // The document's keys map to other attribute names: "url" becomes address and "params" becomes
  // format, while "method" keeps its name.
  EXPECT_THAT(itemsOf(d, "http"),
              ElementsAre(Value(Map{{"address", Value("https://h.example.com/")},
                                    {"format", Value("params")},
                                    {"method", Value("GET")}})));
  // Only "pagerduty" is the pager duty method.
  EXPECT_THAT(itemsOf(d, "pager_duty"),
              ElementsAre(Value(Map{{"contact_group_fallback", Value("/contact_group/7")},
                                    {"service_key", Value("k")},
                                    {"webhook_url", Value("https://e.example.com/")}})));
  // "buttons" of 2 is not on; a user slack contact is no element.
  EXPECT_THAT(itemsOf(d, "slack"), ElementsAre(Value(Map{{"buttons", Value(false)},
                                                         {"channel", Value("#ops")},
                                                         {"contact_group_fallback", Value("")},
                                                         {"team", Value("T")},
                                                         {"username", Value("bot")}})));
  // A missing key is 0 and no fallback.
  EXPECT_THAT(itemsOf(d, "victorops"), ElementsAre(Value(Map{{"api_key", Value("a")},
                                                             {"contact_group_fallback", Value("")},
                                                             {"critical", Value(1)},
                                                             {"info", Value(3)},
                                                             {"team", Value("t")},
                                                             {"warning", Value(2)}})));
  // The slot index plus one is the severity: reminders[0] of 600 gives severity 1 with "600s", and
  // escalations[2] gives severity 3 with "900s" and its target. The part an element lacks reads as
  // "", not "0s", and slots 2, 4 and 5, which have neither part, give no element.
  EXPECT_THAT(itemsOf(d, "alert_option"),
              UnorderedElementsAre(Value(Map{{"escalate_after", Value("")},
                                             {"escalate_to", Value("")},
                                             {"reminder", Value("600s")},
                                             {"severity", Value(1)}}),
                                   Value(Map{{"escalate_after", Value("900s")},
                                             {"escalate_to", Value("/contact_group/9")},
                                             {"reminder", Value("")},
                                             {"severity", Value(3)}})));
}

// Takes the inner document unescaped, since dump() does the escaping when it writes `info` as a
// JSON string. There is just one external contact, which is why the expected messages name
// contacts.external[0].
std::string withExternal(const std::string& method, const std::string& info) {
  nlohmann::json doc = {
      {"_cid", "/contact_group/4"},
      {"name", "ops"},
      {"contacts", {{"external", {{{"contact_info", info}, {"method", method}}}}}}};
  return doc.dump();
}

// The pagerduty and http rows fail on a value of the wrong type: failover_group is 7 and not "7",
// and url is a number. The victorops row is cut off after "critical":, and its expected text ends
// at "json: " so that the parser's own wording is left open.
TEST(ContactGroupReadTest, ADocumentThatDoesNotDecodeFailsTheReadBeforeAnyWrite) {
  constexpr char kSecret[] = "S3cr3tS3cr3tS3cr3tS3cr3tS3cr3tAB";
  // A std::string is needed to build the documents with +, since two character arrays cannot be
  // added.
  const std::string secret = kSecret;
  struct Case {
    std::string method, info, message;
  } cases[] = {
      // Documents with a key are named by their position, never shown.
      {"pagerduty", R"({"failover_group":7,"service_key":")" + secret + R"(","webhook_url":"w"})",
       "unable to decode external pager_duty JSON (contacts.external[0], method \"pagerduty\"): "
       "json: cannot unmarshal number into field contactPagerDutyInfo.failover_group of type "
       "int32 as a JSON string"},
      {"victorops", R"({"api_key":")" + secret + R"(","critical":)",
       "unable to decode external victorops JSON (contacts.external[0], method \"victorops\"): "
       "json: "},
      // The others show the stored text.
      {"http", R"({"url":5})",
       R"(unable to decode external http JSON ("{\"url\":5}"): json: cannot unmarshal number )"
       R"(into field contactHTTPInfo.url of type string)"},
      {"slack", R"({"buttons":true})",
       R"(unable to decode external slack JSON ("{\"buttons\":true}"): json: cannot unmarshal )"
       R"(bool into field contactSlackInfo.buttons of type int32 as a JSON string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    sdk::Data d = contacttest::storedData({});
    base::Status s = contactGroupToState(decodeGroup(withExternal(c.method, c.info)), d);
    ASSERT_FALSE(s);
    // Compares only the beginning, as the rows do not all give the complete message.
    EXPECT_THAT(s.error().text, ::testing::StartsWith(c.message));
    EXPECT_THAT(s.error().text, Not(HasSubstr(kSecret)));
    // The documents have to be decoded before the first attribute is set. If blocks were written
    // along the way, a failure in a later document would leave a state mixing old and new values.
    EXPECT_THAT(d.writes(), IsEmpty());
  }
}

// Both rows have 600 in the first reminder slot, which would normally read as severity 1. One list
// of the wrong length is enough to drop it: the second row's reminders are complete, but its
// escalations are empty.
TEST(ContactGroupReadTest, SlotListsOfAnotherLengthReadAsNoAlertOptions) {
  struct Case {
    const char* json;
    const char* line;
  } cases[] = {
      {R"({"_cid":"/contact_group/4","reminders":[600,0,0,0],)"
       R"("escalations":[null,null,null,null,null]})",
       "[FATAL] PROVIDER BUG: Need to update constants in contactGroupAlertOptionsToState re: "
       "reminders"},
      {R"({"_cid":"/contact_group/4","reminders":[600,0,0,0,0],"escalations":[]})",
       "[FATAL] PROVIDER BUG: Need to update constants in contactGroupAlertOptionsToState re: "
       "escalations"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop and ahead of the read, so that each row sees its own log lines
    // only.
    LogCapture log;
    sdk::Data d = contacttest::storedData({});
    // A wrong length is logged but does not fail the read; only the alert options are left empty.
    ASSERT_TRUE(contactGroupToState(decodeGroup(c.json), d));
    EXPECT_THAT(itemsOf(d, "alert_option"), IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre(c.line));
  }
}

// Fills in all four keys, with "" for those not given, which is the form the state holds. The same
// helper can therefore build both the configuration and the expected elements.
Value option(int severity, const char* reminder, const char* after = "", const char* to = "") {
  return Value(Map{{"severity", Value(severity)},
                   {"reminder", Value(reminder)},
                   {"escalate_after", Value(after)},
                   {"escalate_to", Value(to)}});
}

// A "0s" reminder, an element holding only its severity and an empty xmpp
// element leave no trace in the record; they are kept as configured. An
// element that the record contradicts gives way to what the record holds.
// Kept elements are written as they stand (the layer stores "10m" as "600s").
TEST(ContactGroupReadTest, ElementsTheRecordCannotSayAreKept) {
  // Against reminders of [600,0,0,1800,0], severity 1 agrees, as "10m" is 600 seconds. Severities
  // 2 and 3 meet a 0, which does not contradict "0s" or "". Severity 4 asks for 1200 seconds where
  // the record has 1800, so the record wins.
  const Map config = groupConfig({
      {"alert_option",
       Value(List{option(1, "10m"), option(2, "0s"), option(3, ""), option(4, "20m")})},
      {"xmpp", block({{}})},
  });
  // The data must come from the configuration here: the read can only keep elements that it finds
  // in the data it is given.
  sdk::Data d = contacttest::createData(config);
  ASSERT_TRUE(
      contactGroupToState(decodeGroup(R"({"_cid":"/contact_group/4","reminders":[600,0,0,1800,0],)"
                                      R"("escalations":[null,null,null,null,null]})"),
                          d));
  // Severity 1 stays "10m" because a kept element is not rewritten, whereas severity 4 is built
  // from the record and so appears in seconds.
  EXPECT_THAT(itemsOf(d, "alert_option"), UnorderedElementsAre(option(1, "10m"), option(2, "0s"),
                                                               option(3, ""), option(4, "1800s")));
  // The record has no contacts at all, yet the empty element remains, with both of its keys filled
  // in as "".
  EXPECT_THAT(itemsOf(d, "xmpp"),
              ElementsAre(Value(Map{{"address", Value("")}, {"user", Value("")}})));
}

}  // namespace
}  // namespace nivora
