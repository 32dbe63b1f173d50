// The write direction: resource data of a nivora_graph to the bytes the
// service receives, the graph-level rules that stop a graph before anything
// is sent, and the validators that refuse what would not be sent as written.
#include <gtest/gtest.h>

#include <string>

#include "apiclient/record_codec.h"
#include "nivora/graph.h"
#include "nivora/graph_values.h"
#include "sdk/validate.h"
#include "tests/graphs/graph_fixture.h"

namespace {

using graphtest::createData;

// One configuration and the exact text it must become. The comparison is on bytes, so key order,
// nulls and quoted numbers all count.
struct WireCase {
  const char* name;
  const char* config;
  const char* json;  // the encoded record
};

// Follows values through ParseConfig and the encoder. For example, check "/check/12" becomes the
// number 12, axis "right" becomes "r", active false becomes hidden true, and stack "007" becomes
// 7. A series without a function sends derive false, and one without a stack sends null.
TEST(GraphParseConfig, SendsTheseBytes) {
  // Absent values are not treated alike: a metric series sends an empty text for a missing
  // formula, a cluster series sends null, and an axis bound that is missing or empty drops its key
  // altogether. Bounds are sent as texts in their shortest form, so "100.0" leaves as "100".
  const WireCase cases[] = {
      {"a series with only its type, check and metric name",
       R"({"name":"g","metric":[{"metric_type":"numeric","check":"/check/12","metric_name":"cpu"}]})",
       R"({"datapoints":[{"axis":"l","quelm":"","check_id":12,"color":"","data_formula":"",)"
       R"("derive":false,"hidden":false,"legend_formula":"","metric_name":"cpu",)"
       R"("metric_type":"numeric","name":"","search":null,"stack":null}],)"
       R"("line_style":"stepped","style":"line","title":"g"})"},
      {"no series at all", R"({"name":"g","metric_cluster":[]})",
       R"({"line_style":"stepped","style":"line","title":"g"})"},
      {"alpha on an area graph, a stack, a right axis series with a function",
       R"({"name":"g","graph_style":"area","metric":[{"metric_type":"numeric","alpha":0.5,)"
       R"j("axis":"right","quelm":"find('x')","function":"counter","stack":"007","active":false,)j"
       R"j("name":"s","color":"#a0b0c0","formula":"=VAL","legend_formula":"=ceil(VAL)"}]})j",
       R"j({"datapoints":[{"alpha":"0.5","axis":"r","quelm":"find('x')","color":"#a0b0c0",)j"
       R"j("data_formula":"=VAL","derive":"counter","hidden":true,"legend_formula":"=ceil(VAL)",)j"
       R"("metric_type":"numeric","name":"s","search":null,"stack":7}],)"
       R"("line_style":"stepped","style":"area","title":"g"})"},
      {"alpha 0 on a line graph is not sent; a check number loses its leading zeros",
       R"({"name":"g","metric":[{"metric_type":"numeric","alpha":0,"check":"/check/007",)"
       R"("metric_name":"cpu"}]})",
       R"({"datapoints":[{"axis":"l","quelm":"","check_id":7,"color":"","data_formula":"",)"
       R"("derive":false,"hidden":false,"legend_formula":"","metric_name":"cpu",)"
       R"("metric_type":"numeric","name":"","search":null,"stack":null}],)"
       R"("line_style":"stepped","style":"line","title":"g"})"},
      {"a cluster series sends its color only when given, and no formulas",
       R"({"name":"g","metric_cluster":[{"name":"c","query":"/metric_cluster/3",)"
       R"("color":"#000000","axis":"right"}]})",
       R"({"line_style":"stepped","metric_clusters":[{"aggregate_function":"none","axis":"r",)"
       R"("color":"#000000","data_formula":null,"hidden":false,"legend_formula":null,)"
       R"("metric_cluster":"/metric_cluster/3","name":"c","stack":null}],"style":"line",)"
       R"("title":"g"})"},
      {"axes travel as texts; an empty bound is not sent",
       R"({"name":"g","left":{"max":"100.0","min":"-2.5"},)"
       R"("right":{"logarithmic":"10","max":""}})",
       R"({"line_style":"stepped","logarithmic_right_y":"10","max_left_y":"100",)"
       R"("min_left_y":"-2.5","style":"line","title":"g"})"},
      {"graph-level texts; tags in the order of their set keys",
       R"({"name":"g","description":"d","notes":"n","line_style":"interpolated",)"
       R"("tags":["b:2","a:1"]})",
       R"({"description":"d","line_style":"interpolated","notes":"n","style":"line",)"
       R"("tags":["a:1","b:2"],"title":"g"})"},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::Data d = createData(c.config);
    // A fresh record for each case, so nothing parsed from an earlier configuration can end up in
    // these bytes.
    nivora::nivoraGraph g;
    base::Status s = g.ParseConfig(d);
    // A refusal here ends the whole test, not just this case, since encoding a half-filled record
    // would only add a misleading second failure.
    ASSERT_TRUE(s) << s.error().text;
    // Only the Graph part is encoded, since that is the record the service receives.
    base::Result<std::string> bytes = apiclient::encode(g.Graph);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, c.json);
  }
}

// Shared by two tests that find the error differently: one takes the status of ParseConfig, the
// other joins the diagnostics of the schema validators.
struct RuleCase {
  const char* name;
  const char* config;
  const char* error;  // "" when the graph passes
};

// Series are counted from zero in the messages: in the second case "a" passes and "b" is reported
// as metric[1]. Alpha 0.25 is refused on a line graph, while the alpha 0 of the byte cases above
// passes and is simply not sent. Check and metric_name must come together, and a quelm excludes
// both.
TEST(GraphValidate, StopsAtTheFirstSeriesThatBreaksARule) {
  const RuleCase cases[] = {
      {"alpha on a line graph", R"({"name":"g","metric":[{"metric_type":"numeric","alpha":0.25}]})",
       "alpha (0.25) can not be set on graphs with style line"},
      {"check without metric_name",
       R"({"name":"g","metric":[{"metric_type":"numeric","name":"a"},)"
       R"({"metric_type":"numeric","name":"b","check":"/check/1"}]})",
       "Error with metric[1] name=\"b\": check is set, missing attribute metric_name must also "
       "be set"},
      {"metric_name without check",
       R"({"name":"g","metric":[{"metric_type":"numeric","metric_name":"cpu"}]})",
       "Error with metric[0] name=\"\": metric_name is set, missing attribute check must also be "
       "set"},
      {"quelm with check and metric_name",
       R"j({"name":"g","metric":[{"metric_type":"quelm","name":"q","quelm":"find('x')",)j"
       R"("check":"/check/1","metric_name":"cpu"}]})",
       "Error with metric[0] name=\"q\": \"quelm\" (find('x')) attribute is mutually exclusive "
       "with attributes metric_name or check"},
      {"quelm alone", R"j({"name":"g","metric":[{"metric_type":"quelm","quelm":"find('x')"}]})j",
       ""},
      {"function on a text metric",
       R"({"name":"g","metric":[{"metric_type":"text","name":"t","function":"gauge"}]})",
       "Error with metric[0] (name=\"t\"): attribute \"function\" is mutually exclusive when "
       "metric_type=\"text\""},
      {"a text metric without function", R"({"name":"g","metric":[{"metric_type":"text"}]})", ""},
      {"a cluster without color, aggregate left at none",
       R"({"name":"g","metric_cluster":[{"name":"c","query":"/metric_cluster/1"}]})",
       "Error with metric_cluster[0] name=\"c\": color is a required attribute for graphs with "
       "aggregate set"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::Data d = createData(c.config);
    nivora::nivoraGraph g;
    base::Status s = g.ParseConfig(d);
    // An empty expectation means the graph must pass, so the allowed combinations are held as
    // firmly as the refused ones.
    EXPECT_EQ(s ? "" : s.error().text, c.error);
  }
}

// Texts that would be sent as 0 or not at all, or read back in another form
// than a state function can give, are refused before planning.
TEST(GraphValidators, RefuseWhatCannotBeSentAsWritten) {
  // The limits are those of an unsigned 32-bit number: 4294967295 is the largest accepted and
  // 4294967296 is one too many. Zero is refused for a check but lies within the range given for a
  // stack. Leading zeros pass, as "007" is still 7. An empty bound is refused here, although
  // ParseConfig on its own accepts one and leaves it out of the record.
  const RuleCase cases[] = {
      {"a bound that is no number", R"({"name":"g","left":{"max":"abc"}})",
       "Invalid axis option \"max\" specified (\"abc\"): want a number"},
      {"an empty bound", R"({"name":"g","right":{"min":""}})",
       "Invalid axis option \"min\" specified (\"\"): want a number"},
      {"a fractional logarithm", R"({"name":"g","left":{"logarithmic":"1.5"}})",
       "Invalid axis option \"logarithmic\" specified (\"1.5\"): want a whole number"},
      {"an unknown axis key", R"({"name":"g","left":{"x":"1"}})",
       "Invalid axis option specified: \"x\""},
      {"numbers in other forms", R"({"name":"g","left":{"max":"1e3","min":"-0.50"}})", ""},
      {"a check that is no number",
       R"({"name":"g","metric":[{"metric_type":"numeric","check":"/check/abc","metric_name":"m"}]})",
       "Invalid check specified (\"/check/abc\"): want /check/ and a check number from 1 to "
       "4294967295"},
      {"check 0",
       R"({"name":"g","metric":[{"metric_type":"numeric","check":"/check/0","metric_name":"m"}]})",
       "Invalid check specified (\"/check/0\"): want /check/ and a check number from 1 to "
       "4294967295"},
      {"a check beyond 32 bits",
       R"({"name":"g","metric":[{"metric_type":"numeric","check":"/check/4294967296",)"
       R"("metric_name":"m"}]})",
       "Invalid check specified (\"/check/4294967296\"): want /check/ and a check number from 1 "
       "to 4294967295"},
      {"a stack beyond 32 bits",
       R"({"name":"g","metric":[{"metric_type":"numeric","stack":"4294967296"}]})",
       "Invalid stack specified (\"4294967296\"): want a number from 0 to 4294967295"},
      {"a stack that is no number",
       R"({"name":"g","metric":[{"metric_type":"numeric","stack":"x"}]})",
       "Invalid stack specified (\"x\"): regexp failed to match string"},
      {"check and stack with leading zeros",
       R"({"name":"g","metric":[{"metric_type":"numeric","check":"/check/007",)"
       R"("metric_name":"m","stack":"01"}]})",
       ""},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on the schema and the raw configuration alone; no resource data is built and
    // ParseConfig is not run.
    sdk::ValidatedConfig v =
        sdk::validateConfig(*graphtest::graphSchema(), graphtest::config(c.config));
    // All summaries are joined, so an unexpected second diagnostic changes the text and fails the
    // case instead of passing unnoticed.
    std::string errors;
    for (const sdk::Diagnostic& diag : v.diagnostics)
      errors += (errors.empty() ? "" : "; ") + diag.summary;
    EXPECT_EQ(errors, c.error);
  }
}

// The quelm conflicts work within one element: a quelm series next to a
// check series is fine, both in one element are not.
TEST(GraphValidators, QuelmConflictsWithinOneSeries) {
  // Returns only the number of diagnostics, since this test is about whether a conflict is found
  // and not about how it is worded.
  const auto errors = [](const char* json) {
    return sdk::validateConfig(*graphtest::graphSchema(), graphtest::config(json))
        .diagnostics.size();
  };
  // The quelm sits in the first element and the check in the second. A conflict looked up across
  // the whole list would wrongly refuse this graph.
  EXPECT_EQ(errors(R"({"name":"g","metric":[{"metric_type":"quelm","quelm":"q"},)"
                   R"({"metric_type":"numeric","check":"/check/1","metric_name":"m"}]})"),
            0u);
  // Asks for at least one diagnostic and leaves the exact number open.
  EXPECT_GT(errors(R"({"name":"g","metric":[{"metric_type":"quelm","quelm":"q",)"
                   R"("check":"/check/1"}]})"),
            0u);
}

// These functions give the form that state holds, so that a configured text and the service's
// answer compare equal when they mean the same thing.
TEST(GraphValues, StateFormsAreWhatTheServiceAnswers) {
  using nivora::canonicalGraphCheck;
  using nivora::canonicalGraphStack;
  // The digits are read as a number and written back, which drops the leading zeros: "007" becomes
  // 7.
  EXPECT_EQ(canonicalGraphCheck(sdk::Value("/check/007")), "/check/7");
  // A text with no check number in it comes back unchanged, so the function needs no error path.
  EXPECT_EQ(canonicalGraphCheck(sdk::Value("/check/x")), "/check/x");
  // Dropping leading zeros must still leave one digit; an empty text would read as no stack at
  // all.
  EXPECT_EQ(canonicalGraphStack(sdk::Value("000")), "0");
  EXPECT_EQ(canonicalGraphStack(sdk::Value("12")), "12");
  // A whole number is written without a decimal point, which is why a bound of "100.0" is sent as
  // "100".
  EXPECT_EQ(nivora::graphNumberText(100), "100");
  EXPECT_EQ(nivora::graphNumberText(0.5), "0.5");
  // Very large and very small numbers are written out in full digits, not with an exponent as many
  // default formats would do.
  EXPECT_EQ(nivora::graphNumberText(1e21), "1000000000000000000000");
  EXPECT_EQ(nivora::graphNumberText(1e-7), "0.0000001");
}

}  // namespace
