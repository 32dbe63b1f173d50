// The five contact group operations against scripted answers: the requests,
// the identifier, the texts of the failures, and 404 as gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "nivora/resource_nivora_contact.h"
#include "tests/groupings/groupings_fixture.h"

namespace nivora {
namespace {

using groupingstest::Map;
using sdk::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Serves as the answer to POST, PUT and GET alike. It has no contacts or alert_formats, so the
// read has to cope with their absence.
constexpr char kStored[] = R"({"_cid":"/contact_group/1","aggregation_window":300,"name":"ops",)"
                           R"("reminders":[0,0,0,0,0],"escalations":[null,null,null,null,null]})";
// What minimal() turns into on a create: the window is 300 although none is configured, empty
// contact lists are sent as [] and not left out, and there is no "_cid" yet.
constexpr char kMinimalBody[] =
    R"({"aggregation_window":300,"alert_formats":{},"contacts":{"external":[],"users":[]},)"
    R"("escalations":[null,null,null,null,null],"name":"ops","reminders":[0,0,0,0,0]})";

class ContactGroupOperationsTest : public groupingstest::OperationsTest {
 protected:
  ContactGroupOperationsTest() : OperationsTest(resourceContactGroup()) {}
  // Builds a new map on each call, so a test can add to its copy, as bad_email does, without
  // affecting other rows.
  static Map minimal() { return Map{{"name", Value("ops")}}; }
};

TEST_F(ContactGroupOperationsTest, CreateAndUpdateSendTheRecordThenRead) {
  fake->script("POST /contact_group", {.status = 200, .body = kStored});
  fake->script("PUT /contact_group/1", {.status = 200, .body = kStored});
  fake->script("GET /contact_group/1", {.status = 200, .body = kStored});

  sdk::Data created = createData(minimal());
  ASSERT_TRUE(contactGroupCreate(created, meta));
  EXPECT_EQ(created.id(), "/contact_group/1");
  EXPECT_EQ(created.get("aggregation_window"), Value("300s"));

  sdk::Data updated = updateData(minimal(), "/contact_group/1");
  ASSERT_TRUE(contactGroupUpdate(updated, meta));
  // The list runs across both operations: each write is followed by a read. bodies() counts the
  // GETs too, which puts the POST at index 0 and the PUT at index 2.
  EXPECT_THAT(fake->routes(), ElementsAre("POST /contact_group", "GET /contact_group/1",
                                          "PUT /contact_group/1", "GET /contact_group/1"));
  EXPECT_EQ(bodies().at(0), kMinimalBody);
  EXPECT_EQ(bodies().at(2),
            R"({"aggregation_window":300,"alert_formats":{},"_cid":"/contact_group/1",)"
            R"("contacts":{"external":[],"users":[]},"escalations":[null,null,null,null,null],)"
            R"("name":"ops","reminders":[0,0,0,0,0]})");
}

TEST_F(ContactGroupOperationsTest, FailuresAndWhatTheyLeave) {
  const test::FakeAnswer refused{.status = 400, .body = R"({"message":"no"})"};
  const std::string cid = "/contact_group/1";
  // GET is left unscripted on purpose of the last row, which expects the fake to answer such a
  // route with 404.
  fake->script("POST /contact_group", refused);
  fake->script("PUT /contact_group/1", refused);
  fake->script("DELETE /contact_group/1", refused);
  Map bad_email = minimal();
  bad_email["email"] = Value(groupingstest::List{Value(Map{})});
  // Each row gives the operation, its data, the expected error text, the requests sent and the
  // identifier left behind. A refused create leaves no identifier, while a refused update or
  // delete keeps it, so the group stays known and can be tried again. No GET follows a refused
  // write.
  expectFailures({
      {"a build error sends nothing",
       [&](sdk::Data& d) { return contactGroupCreate(d, meta); },
       createData(bad_email),
       "In type email, either address or user must be specified",
       {},
       ""},
      {"create refused: the client's error unchanged",
       [&](sdk::Data& d) { return contactGroupCreate(d, meta); },
       createData(minimal()),
       "creating contact group: API response code 400:",
       {"POST /contact_group"},
       ""},
      {"update refused",
       [&](sdk::Data& d) { return contactGroupUpdate(d, meta); },
       updateData(minimal(), cid),
       "unable to update contact group \"/contact_group/1\": ",
       {"PUT /contact_group/1"},
       cid},
      {"delete refused",
       [&](sdk::Data& d) { return contactGroupDelete(d, meta); },
       storedData(cid),
       "unable to delete contact group \"/contact_group/1\": ",
       {"DELETE /contact_group/1"},
       cid},
      {"read of a missing group: the client's error unchanged",
       [&](sdk::Data& d) { return contactGroupRead(d, meta); },
       storedData(cid),
       "fetching contact group: API response code 404:",
       {"GET /contact_group/1"},
       cid},
  });
}

TEST_F(ContactGroupOperationsTest, DeleteClearsTheIdentifier) {
  fake->script("DELETE /contact_group/1", {.status = 204});
  sdk::Data d = storedData("/contact_group/1");
  ASSERT_TRUE(contactGroupDelete(d, meta));
  // An empty identifier marks the resource as gone.
  EXPECT_EQ(d.id(), "");
}

TEST_F(ContactGroupOperationsTest, ExistsTakesA404AsGone) {
  fake->script("GET /contact_group/1", {.status = 200, .body = kStored});
  fake->script("GET /contact_group/2", {.status = 404, .body = R"({"message":"not found"})"});
  fake->script("GET /contact_group/3", {.status = 403, .body = R"({"message":"denied"})"});
  // A successful answer without a "_cid" counts as no group, just like the 404.
  fake->script("GET /contact_group/4", {.status = 200, .body = R"({"name":"no cid"})"});

  sdk::Data present = storedData("/contact_group/1");
  // Compares with a full Result, because testing the Result for truth only tells success from
  // failure: a Result holding false is still a success.
  EXPECT_EQ(contactGroupExists(present, meta), base::Result<bool>(true));
  sdk::Data gone = storedData("/contact_group/2");
  EXPECT_EQ(contactGroupExists(gone, meta), base::Result<bool>(false));
  sdk::Data without_cid = storedData("/contact_group/4");
  EXPECT_EQ(contactGroupExists(without_cid, meta), base::Result<bool>(false));
  // A 403 says nothing about whether the group exists, so it must come back as an error; taken as
  // false, it would drop a group that may still be there.
  sdk::Data denied = storedData("/contact_group/3");
  base::Result<bool> r = contactGroupExists(denied, meta);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text, HasSubstr("API response code 403:"));
}

}  // namespace
}  // namespace nivora
