// The read direction: a graph as the service answers it, written into
// resource data, and the answers that fail the read as a whole.
#include <gtest/gtest.h>

#include <string>

#include "apiclient/record_codec.h"
#include "nivora/resource_nivora_graph.h"
#include "tests/graphs/graph_fixture.h"

namespace {

using graphtest::Map;
using graphtest::Value;

// The stored state after reading this record into data whose configuration
// is `config`; the read's error, if any, in `error`.
Map readInto(const std::string& record, const char* config, std::string* error) {
  // Goes through the real decoder, so the tests start from the JSON the service would send and not
  // from a record filled by hand.
  base::Result<apiclient::Graph> g = apiclient::decode<apiclient::Graph>(record);
  EXPECT_TRUE(g) << g.error().text;
  // The configuration supplies the current values, which the read consults when it decides whether
  // to keep the text of an axis bound.
  sdk::Data d = graphtest::createData(config);
  base::Status s = nivora::graphToState(*g, d);
  *error = s ? "" : s.error().text;
  // Holds only what the read wrote. Values that merely stand in the configuration do not appear,
  // so a test cannot pass on them by accident.
  return d.writes();
}

// Wraps one datapoint in an otherwise ordinary graph, so that the datapoint alone decides the
// outcome.
std::string graphWith(const std::string& datapoint) {
  return R"({"_cid":"/graph/4","title":"g","line_style":"stepped","style":"line","datapoints":[)" +
         datapoint + "]}";
}

// The wanted value is typed, so the kind counts as well: alpha is expected as a number, but stack
// as the text "0".
struct SeriesCase {
  const char* name;
  const char* datapoint;
  const char* attr;
  Value want;
};

// Every datapoint carries a derive, because a missing one fails the whole read. Some fields change
// form on the way: check_id 1234 becomes "/check/1234", while 0 means no check and gives an empty
// text. Hidden true becomes active false, and stack 0 is a real value that must not be taken for
// an absent one.
TEST(GraphRead, MapsEachDatapointField) {
  const SeriesCase cases[] = {
      {"empty axis", R"({"axis":"","derive":false})", "axis", Value("left")},
      {"axis l", R"({"axis":"l","derive":false})", "axis", Value("left")},
      {"axis r", R"({"axis":"r","derive":false})", "axis", Value("right")},
      {"alpha 0 is left out", R"({"alpha":"0","derive":false})", "alpha", Value(0.0)},
      {"alpha 0.0 is written as 0", R"({"alpha":"0.0","derive":false})", "alpha", Value(0.0)},
      {"alpha 0.5", R"({"alpha":"0.5","derive":false})", "alpha", Value(0.5)},
      {"derive false writes no function", R"({"derive":false})", "function", Value("")},
      {"derive counter", R"({"derive":"counter"})", "function", Value("counter")},
      {"check_id 1234", R"({"check_id":1234,"derive":false})", "check", Value("/check/1234")},
      {"check_id 0 writes no check", R"({"check_id":0,"derive":false})", "check", Value("")},
      {"hidden", R"({"hidden":true,"derive":false})", "active", Value(false)},
      {"stack", R"({"stack":0,"derive":false})", "stack", Value("0")},
      {"null formula", R"({"data_formula":null,"derive":false})", "formula", Value("")},
      {"quelm", R"j({"quelm":"find('x')","derive":false})j", "quelm", Value("find('x')")},
  };
  for (const SeriesCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    Map state = readInto(graphWith(c.datapoint), R"({"name":"g"})", &error);
    ASSERT_EQ(error, "");
    const Value& metric = state.at("metric");
    // Guards the index below: without exactly one series there is no element to look into.
    ASSERT_EQ(metric.asList().size(), 1u);
    EXPECT_EQ(metric.asList()[0].at(c.attr), c.want);
  }
}

// The messages name types as Go does: a JSON number is float64 even when it is a whole 1, and both
// a missing and a null derive are <nil>. The same axis check covers datapoints and clusters.
TEST(GraphRead, FailsAsAWholeOnAnAxisOrDeriveItCannotMap) {
  const struct {
    const char* name;
    // An owning string, because graphWith returns a temporary that a plain pointer would outlive.
    std::string record;
    const char* error;
  } cases[] = {
      {"datapoint axis x", graphWith(R"({"axis":"x","derive":false})"),
       "PROVIDER BUG: Unsupported axis type \"x\""},
      {"no derive", graphWith(R"({"axis":"l"})"),
       "PROVIDER BUG: Unsupported type for derive: <nil>"},
      {"null derive", graphWith(R"({"derive":null})"),
       "PROVIDER BUG: Unsupported type for derive: <nil>"},
      {"numeric derive", graphWith(R"({"derive":1})"),
       "PROVIDER BUG: Unsupported type for derive: float64"},
      {"object derive", graphWith(R"({"derive":{}})"),
       "PROVIDER BUG: Unsupported type for derive: map[string]interface {}"},
      {"cluster axis y", R"({"_cid":"/graph/4","metric_clusters":[{"axis":"y","name":"c"}]})",
       "PROVIDER BUG: Unsupported axis type \"y\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<apiclient::Graph> g = apiclient::decode<apiclient::Graph>(c.record);
    // Decoding must succeed even for these records; the refusal belongs to the step that maps the
    // record to state.
    ASSERT_TRUE(g);
    sdk::Data d = graphtest::createData(R"({"name":"g"})");
    // Called directly and not through readInto, because the identifier is checked too and readInto
    // hands back only the writes.
    base::Status s = nivora::graphToState(*g, d);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, c.error);
    // The identifier is set before the mapping can fail, so it is there even though the read
    // returns an error.
    EXPECT_EQ(d.id(), "/graph/4");
    EXPECT_TRUE(d.writes().empty()) << "nothing but the identifier is written";
  }
}

// Sets null and filled fields side by side: null styles fall back to a value, null notes become an
// empty text, and axis options appear only when the service sent them.
TEST(GraphRead, WritesGraphLevelAttributes) {
  std::string error;
  Map state =
      readInto(R"({"_cid":"/graph/4","title":"g","line_style":null,"style":null,"notes":null,)"
               R"("max_left_y":"100","logarithmic_right_y":"2","min_right_y":"0.5",)"
               R"("tags":["b:2","a:1"],"metric_clusters":[{"aggregate_function":"sum","axis":"r",)"
               R"("color":"#000000","metric_cluster":"/metric_cluster/3","name":"c","hidden":true,)"
               R"("data_formula":"=VAL"}]})",
               R"({"name":"g"})", &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(state.at("name"), Value("g"));
  // A style the service leaves null reads as its default.
  EXPECT_EQ(state.at("line_style"), Value("stepped"));
  EXPECT_EQ(state.at("graph_style"), Value("line"));
  EXPECT_EQ(state.at("notes"), Value(""));
  // Only max was answered for the left axis, so the map has no entries for min or logarithmic.
  EXPECT_EQ(state.at("left"), Value(Map{{"max", Value("100")}}));
  EXPECT_EQ(state.at("right"), Value(Map{{"logarithmic", Value("2")}, {"min", Value("0.5")}}));
  // Only the size is compared, as tags are a set and the order in the answer carries no meaning.
  EXPECT_EQ(state.at("tags").asSet().size(), 2u);
  // The whole element is compared, so an additional attribute would fail too. The cluster's
  // data_formula in the answer has no counterpart in this state.
  EXPECT_EQ(state.at("metric_cluster"),
            Value(sdk::Value::List{Value(Map{{"active", Value(false)},
                                             {"aggregate", Value("sum")},
                                             {"axis", Value("right")},
                                             {"color", Value("#000000")},
                                             {"query", Value("/metric_cluster/3")},
                                             {"name", Value("c")}})}));
}

// An axis bound configured as "100.0" comes back as 100: the configured text
// is kept while it is the same number, and replaced once it is not.
TEST(GraphRead, KeepsTheCurrentTextOfAnEqualBound) {
  std::string error;
  // The 0 for min is deliberate: it differs from the configured -1 and must be written as "0", not
  // dropped as if no bound were set.
  const std::string record = R"({"_cid":"/graph/4","max_left_y":"100","min_left_y":"0"})";
  Map state = readInto(record, R"({"name":"g","left":{"max":"100.0","min":"-1"}})", &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(state.at("left"), Value(Map{{"max", Value("100.0")}, {"min", Value("0")}}));
}

}  // namespace
