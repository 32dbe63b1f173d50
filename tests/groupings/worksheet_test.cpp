// nivora_worksheet: the bytes a configuration sends, the read of a worksheet
// with and without graphs and smart queries, and the failure of each
// operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nivora/resource_nivora_worksheet.h"
#include "tests/groupings/groupings_fixture.h"

namespace nivora {
namespace {

using groupingstest::inTextHashOrder;
using groupingstest::List;
using groupingstest::Map;
using sdk::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The service lists the graphs in its own order and fills in an order of
// its own for the smart query.
constexpr char kFull[] =
    R"({"_cid":"/worksheet/1","description":"Latency by region","favorite":true,)"
    R"("graphs":[{"graph":"/graph/2"},{"graph":"/graph/1"}],"notes":"on call",)"
    R"("smart_queries":[{"name":"web","order":["/graph/7"],"query":"web*"}],)"
    R"("tags":["env:prod"],"title":"Overview"})";
// The sparse counterpart of the full record: null texts, null lists and no "smart_queries" key at
// all. Reading it must give the same values as a configuration with just a title.
constexpr char kBare[] =
    R"({"_cid":"/worksheet/2","description":null,"favorite":false,"graphs":null,"notes":null,)"
    R"("tags":null,"title":"Empty"})";

// Has no "order" key, since the configuration leaves that to the service. A create sends an empty
// order in its place.
Value smartQuery(std::string name, std::string query) {
  return Value(Map{{"name", Value(std::move(name))}, {"query", Value(std::move(query))}});
}

// Supplies the worksheet schema to the shared fixture, together with two configurations. The full
// one describes the same worksheet as kFull, so it serves both as input to a create and as the
// expected result of a read.
class WorksheetTest : public groupingstest::OperationsTest {
 protected:
  WorksheetTest() : OperationsTest(resourceWorksheet()) {}

  static Map minimal() { return Map{{"title", Value("Overview")}}; }
  // The attribute is spelt "favourite" here and "favorite" in the JSON. The graphs stand in the
  // opposite order to kFull, so a read that kept the service's order as meaningful would not
  // compare equal.
  static Map full() {
    return Map{
        {"title", Value("Overview")},
        {"description", Value("Latency by region")},
        {"favourite", Value(true)},
        {"notes", Value("on call")},
        {"graphs", Value(List{Value("/graph/1"), Value("/graph/2")})},
        {"smart_queries", Value(List{smartQuery("web", "web*")})},
        {"tags", Value(List{Value("env:prod")})},
    };
  }
};

TEST_F(WorksheetTest, CreateSendsTheRecord) {
  // Graphs are sent in the order of their hash texts, so the expected body takes its order from
  // the same rule.
  const std::vector<std::string> graphs = inTextHashOrder({"/graph/1", "/graph/2"});
  struct Case {
    const char* name;
    Map config;
    std::string body;
  } cases[] = {
      // No graphs is an empty list; no description, notes or tags are null;
      // no smart queries leave the key out.
      {"minimal", minimal(),
       R"({"description":null,"favorite":false,"graphs":[],"notes":null,"tags":null,)"
       R"("title":"Overview"})"},
      {"full", full(),
       R"({"description":"Latency by region","favorite":true,"graphs":[{"graph":")" + graphs[0] +
           R"("},{"graph":")" + graphs[1] +
           R"("}],"notes":"on call","smart_queries":[{"name":"web","order":[],"query":"web*"}],)"
           R"("tags":["env:prod"],"title":"Overview"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of the case before, so that index 0 below is this case's POST.
    fake->clearRequests();
    // Both cases get the full record as their answer. That does not disturb the minimal case,
    // because the checks look at the request and the identifier, not at the attributes read back.
    fake->script("POST /worksheet", {.status = 200, .body = kFull});
    fake->script("GET /worksheet/1", {.status = 200, .body = kFull});
    sdk::Data d = createData(c.config);
    ASSERT_TRUE(worksheetCreate(d, meta));
    EXPECT_THAT(fake->routes(), ElementsAre("POST /worksheet", "GET /worksheet/1"));
    EXPECT_EQ(bodies().at(0), c.body);
    EXPECT_EQ(d.id(), "/worksheet/1");
  }
}

// Reads each record into data that starts with nothing but an identifier, then compares it with
// data built from a configuration. An attribute the configuration leaves out, such as "favourite"
// in the bare case, is thus expected to read as its unset value.
TEST_F(WorksheetTest, ReadWithAndWithoutGraphsAndSmartQueries) {
  struct Case {
    const char* name;
    const char* answer;
    std::string cid;
    Map config;  // the configuration whose values the read gives back
  } cases[] = {
      {"full", kFull, "/worksheet/1", full()},
      {"bare", kBare, "/worksheet/2", Map{{"title", Value("Empty")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path comes from the case's CID, which must agree with the "_cid" inside its answer for
    // the identifier check to hold.
    fake->script("GET " + c.cid, {.status = 200, .body = c.answer});
    sdk::Data d = storedData(c.cid);
    ASSERT_TRUE(worksheetRead(d, meta));
    EXPECT_EQ(d.id(), c.cid);
    // Null texts read as empty; the smart query's order is dropped; the
    // graphs are a set, whatever order the service lists them in.
    const sdk::Data want = createData(c.config);
    // Attributes are compared one by one, with the name in the message, so a mismatch points at
    // the attribute and the rest are still checked.
    for (const char* attr :
         {"title", "description", "favourite", "notes", "graphs", "smart_queries", "tags"})
      EXPECT_EQ(d.get(attr), want.get(attr)) << attr;
  }
}

// The body is that of a minimal create with "_cid" added and "favorite" set to true. The key
// "smart_queries" stays out here too, although the worksheet the service answers with has one.
TEST_F(WorksheetTest, UpdateSendsTheCIDAndReads) {
  fake->script("PUT /worksheet/1", {.status = 200, .body = kFull});
  fake->script("GET /worksheet/1", {.status = 200, .body = kFull});
  Map config = minimal();
  // Differs from the unset value, so the body shows that the configured flag is really sent.
  config["favourite"] = Value(true);
  sdk::Data d = updateData(config, "/worksheet/1");
  ASSERT_TRUE(worksheetUpdate(d, meta));
  EXPECT_THAT(fake->routes(), ElementsAre("PUT /worksheet/1", "GET /worksheet/1"));
  EXPECT_EQ(bodies().at(0),
            R"({"_cid":"/worksheet/1","description":null,"favorite":true,"graphs":[],)"
            R"("notes":null,"tags":null,"title":"Overview"})");
  // The read after the PUT writes the service's record into the data, and kFull also has the flag
  // set.
  EXPECT_EQ(d.get("favourite"), Value(true));
}

TEST_F(WorksheetTest, FailuresNameTheWorksheetAndKeepTheIdentifier) {
  // Answers POST, PUT and DELETE. The GET is left without a script, and the last case expects the
  // fake to answer it with 404.
  const test::FakeAnswer refused{.status = 400, .body = R"({"message":"no"})"};
  const std::string cid = "/worksheet/1";
  fake->script("POST /worksheet", refused);
  fake->script("PUT /worksheet/1", refused);
  fake->script("DELETE /worksheet/1", refused);
  // Each case sends exactly one request: a refused create or update must not go on to the read.
  // The identifier stays empty after a failed create and unchanged after the others, so a
  // worksheet that could not be deleted is still known.
  expectFailures({
      {"create refused",
       [&](sdk::Data& d) { return worksheetCreate(d, meta); },
       createData(minimal()),
       "error creating worksheet: creating worksheet: API response code 400:",
       {"POST /worksheet"},
       ""},
      {"update refused",
       [&](sdk::Data& d) { return worksheetUpdate(d, meta); },
       updateData(minimal(), cid),
       "unable to update worksheet \"/worksheet/1\": Unable to update worksheet /worksheet/1: ",
       {"PUT /worksheet/1"},
       cid},
      {"delete refused",
       [&](sdk::Data& d) { return worksheetDelete(d, meta); },
       storedData(cid),
       "unable to delete worksheet \"/worksheet/1\": ",
       {"DELETE /worksheet/1"},
       cid},
      {"read of a missing worksheet",
       [&](sdk::Data& d) { return worksheetRead(d, meta); },
       storedData(cid),
       "fetching worksheet: API response code 404:",
       {"GET /worksheet/1"},
       cid},
  });
}

// The counterpart of the refused delete: a 204 with no body counts as success, and the empty
// identifier marks the worksheet as gone.
TEST_F(WorksheetTest, DeleteClearsTheIdentifier) {
  fake->script("DELETE /worksheet/1", {.status = 204});
  sdk::Data d = storedData("/worksheet/1");
  ASSERT_TRUE(worksheetDelete(d, meta));
  EXPECT_EQ(d.id(), "");
}

// Keeps "not there" apart from "could not tell": a 404 gives a successful result holding false,
// while a 500 gives an error.
TEST_F(WorksheetTest, ExistsTakesA404AsGone) {
  fake->script("GET /worksheet/1", {.status = 200, .body = kFull});
  fake->script("GET /worksheet/2", {.status = 404, .body = R"({"message":"not found"})"});
  fake->script("GET /worksheet/3", {.status = 500, .body = R"({"message":"broken"})"});

  sdk::Data present = storedData("/worksheet/1");
  EXPECT_EQ(worksheetExists(present, meta), base::Result<bool>(true));
  sdk::Data gone = storedData("/worksheet/2");
  EXPECT_EQ(worksheetExists(gone, meta), base::Result<bool>(false));
  sdk::Data broken = storedData("/worksheet/3");
  base::Result<bool> r = worksheetExists(broken, meta);
  // Asks whether the call failed, which differs from a successful result of false; the error text
  // may be read only after this.
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text, HasSubstr("response: 500"));
}

}  // namespace
}  // namespace nivora
