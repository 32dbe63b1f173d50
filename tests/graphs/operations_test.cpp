// The five operations through an in-memory transport: the requests each
// sends, the identifier it leaves, and the texts of its failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nivora/resource_nivora_graph.h"
#include "tests/graphs/graph_fixture.h"
#include "tests/support/fake_transport.h"

namespace {

using Routes = std::vector<std::string>;

// Only the name is configured, yet the request bodies expected below also carry line_style
// "stepped" and style "line", so a change to those values shows up as a byte difference here.
constexpr char kConfig[] = R"({"name":"g"})";
// A series that ParseConfig refuses.
constexpr char kRefused[] =
    R"({"name":"g","metric":[{"metric_type":"numeric","metric_name":"m"}]})";
// The name in the text is empty because the refused series has none. Create puts a prefix before
// this text and update returns it bare.
constexpr char kRefusal[] =
    "Error with metric[0] name=\"\": metric_name is set, missing attribute check must also be set";
// Serves both as the answer to the write and as the answer to the GET that follows it. Its _cid is
// the identifier the tests expect in the data afterwards.
constexpr char kStored[] =
    R"({"_cid":"/graph/5","title":"g","style":"line","line_style":"stepped"})";

// Each test gets its own transport and a context bound to it, so scripted answers and recorded
// requests do not carry over between tests.
class GraphOperationsTest : public ::testing::Test {
 protected:
  // The attributes start empty, so whatever a test finds in them was put there by the operation it
  // ran.
  sdk::Data stored(const char* id = "/graph/5") {
    sdk::State s{.id = id, .attributes = {}};
    return sdk::Data::forStored(graphtest::graphSchema(), s);
  }
  // The prior state holds nothing but the identifier, which is where the PUT path and the _cid in
  // the body come from.
  sdk::Data updating(const char* json) {
    sdk::State s{.id = "/graph/5", .attributes = {}};
    return sdk::Data::forUpdate(graphtest::graphSchema(), graphtest::config(json), s);
  }
  // Success becomes the empty text, so one comparison checks the outcome and prints the error when
  // it is not the expected one.
  std::string errorOf(const base::Status& s) { return s ? "" : s.error().text; }
  // A new transport, for a step whose route was scripted before.
  void freshTransport() {
    // Both are replaced together: the context was built from the old transport, and operations
    // given a stale one would not reach the new script.
    fake = std::make_shared<test::FakeTransport>();
    meta = test::fakeProviderContext(fake);
  }

  // Must stay declared before meta, because members are initialised in order of declaration and
  // meta's initialiser uses this pointer.
  std::shared_ptr<test::FakeTransport> fake = std::make_shared<test::FakeTransport>();
  sdk::Context meta = test::fakeProviderContext(fake);
};

TEST_F(GraphOperationsTest, CreateSendsTheGraphAndReadsItBack) {
  fake->script("POST /graph", {.body = kStored});
  fake->script("GET /graph/5", {.body = kStored});
  sdk::Data d = graphtest::createData(kConfig);
  ASSERT_EQ(errorOf(nivora::graphCreate(d, meta)), "");
  EXPECT_EQ(d.id(), "/graph/5");
  // The order matters: the path of the GET is the _cid taken from the answer to the POST.
  EXPECT_EQ(fake->routes(), (Routes{"POST /graph", "GET /graph/5"}));
  // A create sends no _cid, unlike an update, and a graph without series has no datapoints key.
  EXPECT_EQ(fake->requests()[0].body, R"({"line_style":"stepped","style":"line","title":"g"})");
  EXPECT_EQ(d.get("name"), sdk::Value("g"));
}

// Covers two stages of failure: a graph refused while it is parsed, which reaches no route, and
// one refused by the service. Each has its own prefix.
TEST_F(GraphOperationsTest, CreateFailures) {
  sdk::Data refused = graphtest::createData(kRefused);
  EXPECT_EQ(errorOf(nivora::graphCreate(refused, meta)),
            std::string("error parsing graph schema during create: ") + kRefusal);
  EXPECT_TRUE(fake->routes().empty()) << "nothing is sent";

  fake->script("POST /graph", {.status = 400, .body = "no"});
  sdk::Data d = graphtest::createData(kConfig);
  EXPECT_EQ(errorOf(nivora::graphCreate(d, meta)),
            "error creating graph: creating graph: API response code 400: no");
  // The identifier stays empty after a refused POST, so the data does not claim a graph that was
  // not created.
  EXPECT_EQ(d.id(), "");
}

TEST_F(GraphOperationsTest, UpdateSendsTheWholeRecordToItsCID) {
  fake->script("PUT /graph/5", {.body = kStored});
  fake->script("GET /graph/5", {.body = kStored});
  sdk::Data d = updating(kConfig);
  ASSERT_EQ(errorOf(nivora::graphUpdate(d, meta)), "");
  EXPECT_EQ(fake->routes(), (Routes{"PUT /graph/5", "GET /graph/5"}));
  EXPECT_EQ(fake->requests()[0].body,
            R"({"_cid":"/graph/5","line_style":"stepped","style":"line","title":"g"})");
}

TEST_F(GraphOperationsTest, UpdateFailures) {
  sdk::Data refused = updating(kRefused);
  EXPECT_EQ(errorOf(nivora::graphUpdate(refused, meta)), kRefusal) << "returned unwrapped";
  EXPECT_TRUE(fake->routes().empty());

  fake->script("PUT /graph/5", {.status = 400, .body = "no"});
  sdk::Data d = updating(kConfig);
  // The identifier appears twice because two layers each name the graph, the outer one in quotes,
  // before the client's own text.
  EXPECT_EQ(errorOf(nivora::graphUpdate(d, meta)),
            "unable to update graph \"/graph/5\": Unable to update graph /graph/5: updating "
            "graph: API response code 400: no");
  // A failed update keeps the identifier, so the existing graph is still tracked.
  EXPECT_EQ(d.id(), "/graph/5");
}

TEST_F(GraphOperationsTest, DeleteClearsTheIdentifierOnlyOnSuccess) {
  fake->script("DELETE /graph/5", {.status = 400, .body = "no"});
  sdk::Data d = stored();
  EXPECT_EQ(errorOf(nivora::graphDelete(d, meta)),
            "unable to delete graph \"/graph/5\": deleting graph: API response code 400: no");
  EXPECT_EQ(d.id(), "/graph/5");

  // The data still holds its identifier from the failed attempt, so the same object can be deleted
  // again against a route that now answers 204.
  freshTransport();
  fake->script("DELETE /graph/5", {.status = 204});
  ASSERT_EQ(errorOf(nivora::graphDelete(d, meta)), "");
  EXPECT_EQ(d.id(), "");
}

// A missing graph is an answer, not an error: 404 and a record without _cid give false with no
// text, while 403 gives an error.
TEST_F(GraphOperationsTest, ExistsAnswersGoneOnlyFor404AndAnEmptyCID) {
  const struct {
    const char* name;
    test::FakeAnswer answer;
    bool exists;
    const char* error;
  } cases[] = {
      {"stored", {.body = kStored}, true, ""},
      {"no _cid", {.body = R"({"title":"g"})"}, false, ""},
      {"404", {.status = 404, .body = "gone"}, false, ""},
      {"403",
       {.status = 403, .body = "denied"},
       false,
       "fetching graph: API response code 403: denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshTransport();
    fake->script("GET /graph/5", c.answer);
    sdk::Data d = stored();
    base::Result<bool> r = nivora::graphExists(d, meta);
    // Checked next to the value because value_or(false) also yields false on an error; the text is
    // what tells a 403 from a 404.
    EXPECT_EQ(r ? "" : r.error().text, c.error);
    EXPECT_EQ(r.value_or(false), c.exists);
  }
}

// Import keeps the given identifier; the read that follows takes the CID the
// service answers with and fills every attribute.
TEST_F(GraphOperationsTest, ReadTakesTheFetchedCID) {
  // The stored identifier is the bare "5", so this route is reached only if the read turns it into
  // the full path first.
  fake->script("GET /graph/5", {.body = kStored});
  sdk::Data d = stored("5");
  ASSERT_EQ(errorOf(nivora::graphRead(d, meta)), "");
  EXPECT_EQ(fake->routes(), (Routes{"GET /graph/5"}));
  EXPECT_EQ(d.id(), "/graph/5");
  EXPECT_EQ(d.get("graph_style"), sdk::Value("line"));

  // A different path needs no fresh transport. Here a 404 is an error, whereas graphExists turns
  // the same status into a plain false.
  fake->script("GET /graph/6", {.status = 404, .body = "gone"});
  sdk::Data missing = stored("/graph/6");
  EXPECT_EQ(errorOf(nivora::graphRead(missing, meta)),
            "fetching graph: API response code 404: gone");
}

}  // namespace
