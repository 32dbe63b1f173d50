// The five operations of nivora_check through the fake transport: the
// requests they send, what they write, and the texts of the service's errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apiclient/check_bundle.h"
#include "apiclient/record_codec.h"
#include "nivora/resource_nivora_check.h"
#include "tests/support/fake_transport.h"

namespace nivora {
namespace {

using sdk::Value;
using test::FakeAnswer;
using test::FakeTransport;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using List = Value::List;
using Map = Value::Map;

// Runs the check's create, read, update, delete and existence functions against a scripted
// transport. A test picks an sdk::Data by the kind of operation, hands it to the function with a
// context built around the transport, and then looks at the error text, the requests recorded and
// the identifier left in the data. Most outcomes sit in one table; separate tests cover the body
// posted, the existence answer, an empty context and a configuration refused before sending.
// Answers have to be scripted before the function runs, and kCID ties the stored state, the routes
// and the encoded bundle to one object.
constexpr char kCID[] = "/check_bundle/7";

// The static is built on the first call and then shared by every Data made here. It is const, so
// one test cannot change the schema another one sees.
std::shared_ptr<const sdk::Schema> checkSchema() {
  static const auto schema = std::make_shared<const sdk::Schema>(resourceCheck().schema);
  return schema;
}

// An http check with one metric, as a configuration gives it.
Map webConfig() {
  // Blocks such as http and metric are lists of maps even when there is one of them. The map is
  // returned by value, so a test may remove an entry without affecting the others.
  return Map{
      {"name", Value("web")},
      {"http", Value(List{Value(Map{{"url", Value("https://example.com/health")}})})},
      {"metric", Value(List{Value(Map{{"name", Value("duration")}, {"type", Value("numeric")}})})},
  };
}

// What the service answers for that check once it has the CID.
std::string webBundleJSON() {
  apiclient::CheckBundle b;
  // The CID names the bundle and becomes the data's identifier, while the entry in Checks is what
  // the create test finds again as check_id: "/check_bundle/7" against "/check/70".
  b.CID = kCID;
  b.Brokers = std::vector<std::string>{"/broker/1"};
  b.Checks = {"/check/70"};
  b.CheckUUIDs = {"uuid-70"};
  b.Config = {{"url", "https://example.com/health"}};
  b.DisplayName = "web";
  b.MetricLimit = -1;
  b.Metrics = std::vector<apiclient::CheckBundleMetric>{{.Name = "duration",
                                                         .Status = "active",
                                                         .Tags = std::vector<std::string>{},
                                                         .Type = "numeric"}};
  b.Period = 60;
  b.Status = "active";
  b.Target = "example.com";
  b.Timeout = 10;
  b.Type = "http";
  return apiclient::encode(b).value();
}

FakeAnswer ok(std::string body) {
  return FakeAnswer{.status = 200, .body = std::move(body)};
}

enum class DataKind { kCreate, kUpdate, kStored };

// Data for a create starts without an identifier; the other two kinds start with kCID, which the
// requests to an existing bundle take their path from.
sdk::Data dataFor(DataKind kind) {
  const sdk::State stored{.id = kCID};
  switch (kind) {
    case DataKind::kCreate:
      return sdk::Data::forCreate(checkSchema(), webConfig());
    case DataKind::kUpdate:
      return sdk::Data::forUpdate(checkSchema(), webConfig(), stored);
    // Leaves the switch for the return below it, so the function returns a value on every path
    // without a default label.
    case DataKind::kStored:
      break;
  }
  return sdk::Data::forStored(checkSchema(), stored);
}

struct Case {
  std::string name;
  sdk::OperationFunc op;
  DataKind data;
  // Route and answer pairs, scripted in this order. A route is the method, a space and the path,
  // as in "GET /check_bundle/7".
  std::vector<std::pair<std::string, FakeAnswer>> answers;
  std::string want_error;  // empty: the operation succeeds
  // The whole sequence of requests, so one too many, one missing or a swapped pair fails the case.
  std::vector<std::string> want_routes;
  // The identifier after the operation, compared after failures too. It decides whether the object
  // stays known: a refused create leaves it empty, but a create whose read-back fails must keep
  // the CID of the bundle that now exists.
  std::string want_id;
};

TEST(CheckOperationsTest, RequestsErrorsAndIdentifier) {
  const std::string bundle = webBundleJSON();
  const std::string get = std::string("GET ") + kCID;
  const std::string put = std::string("PUT ") + kCID;
  const std::string del = std::string("DELETE ") + kCID;
  // Neither read nor delete takes a 404 to mean that the object is simply gone: both return the
  // error and keep the identifier.
  const FakeAnswer gone{.status = 404, .body = "gone"};
  const FakeAnswer denied{.status = 403, .body = "denied"};

  // A case that expects success leaves want_error out, which makes it an empty string. Designated
  // initializers must follow the member order of Case.
  const Case cases[] = {
      {.name = "create sends the bundle, then reads it back",
       .op = checkCreate,
       .data = DataKind::kCreate,
       .answers = {{"POST /check_bundle", ok(bundle)}, {get, ok(bundle)}},
       .want_routes = {"POST /check_bundle", get},
       .want_id = kCID},
      {.name = "create refused by the service",
       .op = checkCreate,
       .data = DataKind::kCreate,
       .answers = {{"POST /check_bundle", denied}},
       .want_error = "error creating check: creating check bundle: API response code 403: denied",
       .want_routes = {"POST /check_bundle"},
       .want_id = ""},
      {.name = "create whose answer is not a bundle",
       .op = checkCreate,
       .data = DataKind::kCreate,
       .answers = {{"POST /check_bundle", ok("[]")}},
       .want_error = "error creating check: parsing check bundle: ",
       .want_routes = {"POST /check_bundle"},
       .want_id = ""},
      {.name = "create whose read-back fails keeps the new identifier",
       .op = checkCreate,
       .data = DataKind::kCreate,
       .answers = {{"POST /check_bundle", ok(bundle)}, {get, gone}},
       .want_error = "fetching check bundle: API response code 404: gone",
       .want_routes = {"POST /check_bundle", get},
       .want_id = kCID},
      {.name = "read",
       .op = checkRead,
       .data = DataKind::kStored,
       .answers = {{get, ok(bundle)}},
       .want_routes = {get},
       .want_id = kCID},
      {.name = "read of a removed check returns the error",
       .op = checkRead,
       .data = DataKind::kStored,
       .answers = {{get, gone}},
       .want_error = "fetching check bundle: API response code 404: gone",
       .want_routes = {get},
       .want_id = kCID},
      {.name = "read of a type the provider does not know",
       .op = checkRead,
       .data = DataKind::kStored,
       .answers = {{get, ok(R"({"_cid":"/check_bundle/7","status":"active","type":"snmp"})")}},
       .want_error = "Unable to parse check config: check type \"snmp\" not supported",
       .want_routes = {get},
       .want_id = kCID},
      {.name = "update sends the bundle to its CID, then reads it back",
       .op = checkUpdate,
       .data = DataKind::kUpdate,
       .answers = {{put, ok(bundle)}, {get, ok(bundle)}},
       .want_routes = {put, get},
       .want_id = kCID},
      {.name = "update refused by the service",
       .op = checkUpdate,
       .data = DataKind::kUpdate,
       .answers = {{put, denied}},
       .want_error = "unable to update check \"/check_bundle/7\": Unable to update check bundle "
                     "/check_bundle/7: updating check bundle: API response code 403: denied",
       .want_routes = {put},
       .want_id = kCID},
      {.name = "delete clears the identifier",
       .op = checkDelete,
       .data = DataKind::kStored,
       .answers = {{del, ok("")}},
       .want_routes = {del},
       .want_id = ""},
      {.name = "delete refused keeps the identifier",
       .op = checkDelete,
       .data = DataKind::kStored,
       .answers = {{del, gone}},
       .want_error = "unable to delete check \"/check_bundle/7\": API response code 404: gone",
       .want_routes = {del},
       .want_id = kCID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A transport for each case, so that routes() holds the requests of this case alone.
    auto fake = std::make_shared<FakeTransport>();
    for (const auto& [route, answer] : c.answers)
      fake->script(route, answer);
    sdk::Data d = dataFor(c.data);

    base::Status s = c.op(d, test::fakeProviderContext(fake));
    if (c.want_error.empty()) {
      EXPECT_TRUE(s) << s.error().text;
    } else {
      // An assertion rather than an expectation, because the next line reads the error, which a
      // success does not have. A failure here also ends the remaining cases.
      ASSERT_FALSE(s);
      // A prefix match: the case answered with "[]" fixes the text up to "parsing check bundle: "
      // and leaves the parser's own words open.
      EXPECT_THAT(s.error().text, testing::StartsWith(c.want_error));
    }
    EXPECT_THAT(fake->routes(), ElementsAreArray(c.want_routes));
    EXPECT_EQ(d.id(), c.want_id);
  }
}

TEST(CheckOperationsTest, CreateSendsTheConfiguredBundleAndWritesTheAnswer) {
  auto fake = std::make_shared<FakeTransport>();
  // This answer holds nothing but the CID, enough to address the GET. "/check/70" appears only in
  // the second answer, so finding it in the state shows that the read-back was written.
  fake->script("POST /check_bundle", ok(R"({"_cid":"/check_bundle/7"})"));
  fake->script(std::string("GET ") + kCID, ok(webBundleJSON()));
  sdk::Data d = dataFor(DataKind::kCreate);

  ASSERT_TRUE(checkCreate(d, test::fakeProviderContext(fake)));

  // Requests are kept in the order sent, so the first is the POST. Its body is decoded before
  // comparing, which keeps the test independent of the order of JSON fields.
  const test::FakeRequest post = fake->requests().at(0);
  auto sent = apiclient::decode<apiclient::CheckBundle>(post.body);
  ASSERT_TRUE(sent.has_value()) << post.body;
  EXPECT_EQ(sent->DisplayName, "web");
  EXPECT_EQ(sent->Type, "http");
  EXPECT_EQ(sent->Config.at("url"), "https://example.com/health");
  EXPECT_EQ(post.header("X-Nivora-Auth-Token"), "fake-token");

  // The state is the read-back, not the configuration.
  EXPECT_EQ(d.get("check_id"), Value("/check/70"));
  EXPECT_EQ(d.get("target"), Value("example.com"));
  EXPECT_EQ(d.get("checks"), Value(List{Value("/check/70")}));
}

// A fetch that succeeds answers true or false by whether the object has a CID: "{}" with status
// 200 gives false and no error. Failed fetches give an error instead of false.
TEST(CheckOperationsTest, Exists) {
  struct ExistsCase {
    std::string name;
    FakeAnswer answer;
    std::string want_error;  // empty: the answer is want
    // Left out by the error cases, where it is not compared.
    bool want = false;
  } cases[] = {
      {"found", ok(R"({"_cid":"/check_bundle/7"})"), "", true},
      {"an answer without a CID", ok("{}"), "", false},
      // Unlike most resources, a check returns every fetch error, 404 included.
      {"not found",
       {.status = 404, .body = "gone"},
       "fetching check bundle: API response code 404: gone"},
      {"refused",
       {.status = 403, .body = "denied"},
       "fetching check bundle: API response code 403: denied"},
      {"no response", FakeAnswer::noResponse("reset"),
       "fetching check bundle: Get \"https://api.nivora.test/v2/check_bundle/7\": reset"},
  };
  for (const ExistsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeTransport>();
    fake->script(std::string("GET ") + kCID, c.answer);
    sdk::Data d = dataFor(DataKind::kStored);

    // has_value() tells whether the fetch worked and *got what it found, so a result holding false
    // still has a value.
    base::Result<bool> got = checkExists(d, test::fakeProviderContext(fake));
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().text;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      // Compared whole, unlike in the table test, so the URL and the transport's reason in the
      // last case are checked to the end.
      EXPECT_EQ(got.error().text, c.want_error);
    }
  }
}

TEST(CheckOperationsTest, WithoutProviderContextNothingIsSent) {
  const std::string want = "PROVIDER BUG: the check operation received no provider context";
  for (const auto& op : {sdk::OperationFunc(checkCreate), sdk::OperationFunc(checkRead),
                         sdk::OperationFunc(checkUpdate), sdk::OperationFunc(checkDelete)}) {
    // Data for an update has both a configuration and an identifier, so the same kind suits all
    // four operations.
    sdk::Data d = dataFor(DataKind::kUpdate);
    base::Status s = op(d, sdk::Context{});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, want);
  }
  // checkExists returns a Result<bool> instead of a Status, so it is called apart from the loop.
  sdk::Data d = dataFor(DataKind::kStored);
  EXPECT_EQ(checkExists(d, sdk::Context{}).error().text, want);
}

TEST(CheckOperationsTest, AnInvalidConfigurationSendsNothing) {
  auto fake = std::make_shared<FakeTransport>();
  Map config = webConfig();
  // The schema object is still built from the incomplete map; the refusal comes from checkCreate,
  // when it turns the data into a bundle.
  config.erase("metric");
  sdk::Data d = sdk::Data::forCreate(checkSchema(), config);

  base::Status s = checkCreate(d, test::fakeProviderContext(fake));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text,
            "error parsing check schema during create: At least one metric must be specified");
  // No route was scripted, and the empty record shows that the configuration was refused before
  // the POST.
  EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
}  // namespace nivora
