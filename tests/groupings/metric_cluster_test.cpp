// nivora_metric_cluster: the bytes a configuration sends, the read of what
// the service answers, the query set hash, validation of the query type, and
// the failure of each operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nivora/resource_nivora_metric_cluster.h"
#include "sdk/validate.h"
#include "tests/groupings/groupings_fixture.h"

namespace nivora {
namespace {

using groupingstest::crcOf;
using groupingstest::inTextHashOrder;
using groupingstest::List;
using groupingstest::Map;
using sdk::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the create, read, update, delete and exists operations of the metric cluster resource
// against a fake transport, and checks the query checksum and the query type validation directly
// on plain values. A test scripts answers by method and path, builds the resource data from a
// configuration or a bare identifier, runs the operation, then compares the routes, the request
// bodies and the identifier left in the data. The record below serves as the answer wherever an
// operation succeeds with a complete cluster, and it holds the same values as the full
// configuration, with the tags in the other order.
constexpr char kStored[] =
    R"({"_cid":"/metric_cluster/1","description":"Request latency","name":"latency",)"
    R"("queries":[{"query":"*duration*","type":"average"},{"query":"*bytes*","type":"histogram"}],)"
    R"("tags":["team:web","env:prod"]})";

// The configuration calls the query text "definition", while the JSON sent to the service calls it
// "query"; queriesJSON makes the same change of name.
Value query(std::string definition, std::string type) {
  return Value(Map{{"definition", Value(std::move(definition))}, {"type", Value(std::move(type))}});
}

// The "queries" entries of the elements, in the order the framework lists a
// configured set of them.
std::string queriesJSON(const List& elements) {
  // The set decides the order, so a body built from this text matches however the configuration
  // lists its queries.
  sdk::HashedSet set;
  for (const Value& e : elements)
    set.add(e);
  std::string out;
  for (const Value& e : set.list()) {
    // An empty output marks the first entry, which brings the opening bracket, so the list needs
    // at least one element. Texts go in unescaped and must hold no quotes or backslashes. One
    // element gives [{"query":"*duration*","type":"average"}].
    out += out.empty() ? "[" : ",";
    out += R"({"query":")" + e.at("definition").asString() + R"(","type":")" +
           e.at("type").asString() + R"("})";
  }
  return out + "]";
}

class MetricClusterTest : public groupingstest::OperationsTest {
 protected:
  // The base copies the schema out of the resource into a shared pointer, which is then handed to
  // each data object the test builds.
  MetricClusterTest() : OperationsTest(resourceMetricCluster()) {}

  // The smallest configuration that create accepts: without the query it fails before sending a
  // request, as the failure cases show.
  Map minimal() const {
    return Map{{"name", Value("latency")}, {"query", Value(List{query("*duration*", "average")})}};
  }
  Map full() const {
    return Map{
        {"description", Value("Request latency")},
        {"name", Value("latency")},
        {"query", Value(List{query("*duration*", "average"), query("*bytes*", "histogram")})},
        {"tags", Value(List{Value("env:prod"), Value("team:web")})},
    };
  }

  // Create posts the record and then reads it back under the "_cid" of the answer, so both routes
  // need a script. The GET path has to agree with the "_cid" in kStored.
  void answerCreate() {
    fake->script("POST /metric_cluster", {.status = 200, .body = kStored});
    fake->script("GET /metric_cluster/1", {.status = 200, .body = kStored});
  }
};

// The whole body is compared as text, so key order counts as well as values. A missing description
// goes out as an empty string and missing tags as null, where a worksheet sends null for both.
TEST_F(MetricClusterTest, CreateSendsTheRecordAndReadsBackWithoutExtras) {
  // The tags are a set, sent in the order of their hash texts and not as written, so the expected
  // order is computed here.
  const std::vector<std::string> tags = inTextHashOrder({"env:prod", "team:web"});
  struct Case {
    const char* name;
    Map config;
    std::string body;
  } cases[] = {
      {"minimal", minimal(),
       R"({"description":"","name":"latency","queries":[{"query":"*duration*","type":"average"}],)"
       R"("tags":null})"},
      {"full", full(),
       R"({"description":"Request latency","name":"latency","queries":)" +
           queriesJSON(full().at("query").asList()) + R"(,"tags":[")" + tags[0] + R"(",")" +
           tags[1] + R"("]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would find the first case's POST at index 0 and compare the
    // wrong body.
    fake->clearRequests();
    answerCreate();
    sdk::Data d = createData(c.config);
    ASSERT_TRUE(metricClusterCreate(d, meta)) << metricClusterCreate(d, meta).error().text;
    EXPECT_THAT(fake->routes(), ElementsAre("POST /metric_cluster", "GET /metric_cluster/1"));
    EXPECT_EQ(bodies().at(0), c.body);
    // The identifier is the "_cid" of the answer, as the configuration holds none.
    EXPECT_EQ(d.id(), "/metric_cluster/1");
  }
}

TEST_F(MetricClusterTest, ReadWritesEveryAttributeFromTheRecord) {
  fake->script("GET /metric_cluster/1", {.status = 200, .body = kStored});
  sdk::Data d = storedData("/metric_cluster/1");
  ASSERT_TRUE(metricClusterRead(d, meta));
  EXPECT_THAT(fake->routes(), ElementsAre("GET /metric_cluster/1"));
  EXPECT_EQ(d.id(), "/metric_cluster/1");
  EXPECT_EQ(d.get("description"), Value("Request latency"));
  EXPECT_EQ(d.get("name"), Value("latency"));
  // One element per entry, equal to what the configuration declares.
  EXPECT_EQ(d.get("query"), createData(full()).get("query"));
  // The record lists team:web first and the configuration env:prod first; they compare equal
  // because the order of tags carries no meaning.
  EXPECT_EQ(d.get("tags"), createData(full()).get("tags"));

  // A record without a CID clears the identifier.
  fake->script("GET /metric_cluster/2", {.status = 200, .body = R"({"name":"x"})"});
  // This read succeeds and leaves an empty identifier, unlike a 404, which is an error and keeps
  // the identifier.
  sdk::Data gone = storedData("/metric_cluster/2");
  ASSERT_TRUE(metricClusterRead(gone, meta));
  EXPECT_EQ(gone.id(), "");
}

// The hashed text is the definition followed directly by the type, with no separator and no
// trimming: " spaced " and "count" give " spaced count". A missing key adds nothing. The expected
// number comes from crcOf, which negates a negative CRC, so 0xFFFFFFFF, read as -1, would give 1.
TEST(MetricClusterQueryChecksum, HashesDefinitionThenTypeUnchanged) {
  struct Case {
    Value element;
    std::string text;
  } cases[] = {
      {query("*duration*", "average"), "*duration*average"},
      {query(" spaced ", "count"), " spaced count"},
      {Value(Map{{"definition", Value("only")}}), "only"},
      {Value(Map{}), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(metricClusterQueryChecksum(c.element), crcOf(c.text)) << c.text;
}

// Four accepted types are tried, then "derive_2", which differs from the accepted "derive2" by one
// underscore and so shows that the match is exact.
TEST(MetricClusterSchema, QueryTypeIsOneOfTheServiceOperations) {
  const sdk::Schema schema = resourceMetricCluster().schema;
  for (const char* type : {"average", "derive2", "counter2_stddev", "text"}) {
    Map config{{"name", Value("c")}, {"query", Value(List{query("x", type)})}};
    EXPECT_TRUE(sdk::validateConfig(schema, config).diagnostics.empty()) << type;
  }
  Map config{{"name", Value("c")}, {"query", Value(List{query("x", "derive_2")})}};
  sdk::Diagnostics diags = sdk::validateConfig(schema, config).diagnostics;
  // Stops the test unless there is exactly one diagnostic, since the next line indexes the first.
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_THAT(diags[0].summary, HasSubstr("\"derive_2\" not found in list"));
}

// An update names the cluster twice, in the PUT path and as "_cid" in the body, which a create
// leaves out. The read that follows is the second request, so index 0 is the PUT.
TEST_F(MetricClusterTest, UpdateSendsTheCIDAndReads) {
  fake->script("PUT /metric_cluster/1", {.status = 200, .body = kStored});
  fake->script("GET /metric_cluster/1", {.status = 200, .body = kStored});
  sdk::Data d = updateData(minimal(), "/metric_cluster/1");
  ASSERT_TRUE(metricClusterUpdate(d, meta));
  EXPECT_THAT(fake->routes(), ElementsAre("PUT /metric_cluster/1", "GET /metric_cluster/1"));
  EXPECT_EQ(bodies().at(0), R"({"_cid":"/metric_cluster/1","description":"","name":"latency",)"
                            R"("queries":[{"query":"*duration*","type":"average"}],"tags":null})");
}

TEST_F(MetricClusterTest, FailuresNameTheClusterAndKeepTheIdentifier) {
  // One refusal serves POST, PUT and DELETE. GET gets no script here, and the last case counts on
  // the fake answering such a route with 404.
  const test::FakeAnswer refused{.status = 400, .body = R"({"message":"no"})"};
  const std::string cid = "/metric_cluster/1";
  // Lacks the query, so create and update fail while building the record, and their expected route
  // lists are empty.
  Map no_query{{"name", Value("latency")}};
  fake->script("POST /metric_cluster", refused);
  fake->script("PUT /metric_cluster/1", refused);
  fake->script("DELETE /metric_cluster/1", refused);
  // Messages are compared by prefix, so what follows the listed text is free. A failed create
  // leaves the identifier empty, and the other operations keep the one they started with. The
  // lambdas hold references to this test's fixture, which is fine because they run before the call
  // returns.
  expectFailures({
      {"create without a query",
       [&](sdk::Data& d) { return metricClusterCreate(d, meta); },
       createData(no_query),
       "error parsing metric cluster schema during create: there must be at least one stream "
       "group query present",
       {},
       ""},
      {"update without a query",
       [&](sdk::Data& d) { return metricClusterUpdate(d, meta); },
       updateData(no_query, cid),
       "there must be at least one stream group query present",
       {},
       cid},
      {"create refused",
       [&](sdk::Data& d) { return metricClusterCreate(d, meta); },
       createData(minimal()),
       "error creating metric cluster: creating metric cluster: API response code 400:",
       {"POST /metric_cluster"},
       ""},
      {"update refused",
       [&](sdk::Data& d) { return metricClusterUpdate(d, meta); },
       updateData(minimal(), cid),
       "unable to update metric cluster \"/metric_cluster/1\": Unable to update stream group "
       "/metric_cluster/1: ",
       {"PUT /metric_cluster/1"},
       cid},
      {"delete refused",
       [&](sdk::Data& d) { return metricClusterDelete(d, meta); },
       storedData(cid),
       "unable to delete metric cluster \"/metric_cluster/1\": ",
       {"DELETE /metric_cluster/1"},
       cid},
      {"read of a missing cluster",
       [&](sdk::Data& d) { return metricClusterRead(d, meta); },
       storedData(cid),
       "fetching metric cluster: API response code 404:",
       {"GET /metric_cluster/1"},
       cid},
  });
}

// A 404 and a record without a CID both mean "does not exist" and are not errors. Another failing
// status such as 403 must come back as an error, since it says nothing about whether the cluster
// is there.
TEST_F(MetricClusterTest, ExistsTakesA404AsGone) {
  fake->script("GET /metric_cluster/1", {.status = 200, .body = kStored});
  fake->script("GET /metric_cluster/2", {.status = 404, .body = R"({"message":"not found"})"});
  fake->script("GET /metric_cluster/3", {.status = 403, .body = R"({"message":"denied"})"});
  fake->script("GET /metric_cluster/4", {.status = 200, .body = R"({"name":"x"})"});

  sdk::Data present = storedData("/metric_cluster/1");
  EXPECT_EQ(metricClusterExists(present, meta), base::Result<bool>(true));
  sdk::Data gone = storedData("/metric_cluster/2");
  EXPECT_EQ(metricClusterExists(gone, meta), base::Result<bool>(false));
  sdk::Data no_cid = storedData("/metric_cluster/4");
  EXPECT_EQ(metricClusterExists(no_cid, meta), base::Result<bool>(false));

  sdk::Data denied = storedData("/metric_cluster/3");
  base::Result<bool> r = metricClusterExists(denied, meta);
  // Checks that the result is an error, not that it holds the value false; reading the error text
  // below depends on it.
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text, HasSubstr("API response code 403:"));
  // Cluster 3 was asked for last, so it ends the list.
  EXPECT_THAT(fake->routes(), ElementsAre("GET /metric_cluster/1", "GET /metric_cluster/2",
                                          "GET /metric_cluster/4", "GET /metric_cluster/3"));
}

}  // namespace
}  // namespace nivora
