/*
 * Calls the provider's argument validators directly and checks the exact warnings and error texts
 * they return. Most tests list rows of a value with its expected errors and hand them to runCases,
 * which wants those errors in order and no warnings. Check types, which may warn, and maps, whose
 * errors are compared in any order, have loops of their own. For patterns that do not compile, one
 * test expects the program to end, and another walks the whole provider definition so that such a
 * pattern would end the test run. The tests share no state.
 */
#include "nivora/validators.h"

#include "nivora/provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nivora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Keeps the order of the errors but only their texts, so that a result can be compared with a
// plain list of strings.
std::vector<std::string> errorTexts(const sdk::ValidateResult& result) {
  std::vector<std::string> texts;
  for (const base::Error& e : result.errors)
    texts.push_back(e.text);
  return texts;
}

// One value through one validator, with the error texts it must report in
// order (empty: accepted). None of these validators warns.
struct Case {
  std::string label;
  sdk::ValidateFunc validator;
  // The literal in a row decides the kind of value: 0 makes an integer, 100.0 a floating-point
  // number and "x" a text.
  sdk::Value value;
  std::vector<std::string> errors;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Names the row in a failure message. The expectations below do not stop the loop, so one run
    // shows all failing rows.
    SCOPED_TRACE(c.label);
    // The path is the same for each row and appears in none of the expected texts: messages name
    // the attribute given when the validator was built.
    sdk::ValidateResult result = c.validator(c.value, "some.path.0");
    EXPECT_THAT(result.warnings, IsEmpty());
    // Compares whole lists, so a missing, additional or misplaced error fails the row as much as a
    // wrong text does.
    EXPECT_EQ(errorTexts(result), c.errors);
  }
}

TEST(ValidateRegexpTest, MatchesAnywhereUnlessAnchored) {
  // Needs one character other than a line break somewhere in the value: "\n" has none, while "\na"
  // passes because of its "a".
  const auto name = validateRegexp("name", ".+");
  // The anchors make the count exact. Without them the 33 characters of key32 + "b" would pass,
  // since 32 of them match.
  const auto key = validateRegexp("service_key", "^[a-zA-Z0-9]{32}$");
  // In "12_ab-" the hyphen is outside the last class, and the closing anchor keeps the match from
  // ending at "12_ab".
  const auto parent = validateRegexp("parent", R"(^[\d]+_[\d\w]+$)");
  const std::string key32(32, 'a');
  runCases({
      {"non-empty", name, "x", {}},
      {"empty", name, "", {R"(Invalid name specified (""): regexp failed to match string)"}},
      // "." leaves out the line break, and a match anywhere is enough.
      {"line break only",
       name,
       "\n",
       {R"(Invalid name specified ("\n"): regexp failed to match string)"}},
      {"text around a line break", name, "\na", {}},
      {"counted repetition", key, key32, {}},
      {"one too many",
       key,
       key32 + "b",
       {"Invalid service_key specified (\"" + key32 + "b\"): regexp failed to match string"}},
      {"digit and word classes", parent, "12_ab3", {}},
      {"anchor at the end",
       parent,
       "12_ab-",
       {R"(Invalid parent specified ("12_ab-"): regexp failed to match string)"}},
  });
}

// An invalid pattern is a mistake in the definitions, not in the user's value, so it is not
// returned as a validation error: the process exits with code 1.
TEST(ValidateRegexpDeathTest, InvalidPatternEndsTheProgramWithTheParserMessage) {
  // The pattern is compiled when the validator first runs.
  const auto unclosed = validateRegexp("name", "(unclosed");
  // The call runs in a child process, whose exit code and standard error are checked. Building the
  // validator stays outside, in the test program itself, and so must succeed without compiling the
  // pattern.
  EXPECT_EXIT(unclosed(sdk::Value("x"), ""), ::testing::ExitedWithCode(1),
              R"(\[FATAL\] .*"\(unclosed".*missing \))");
}

// Runs every validator of the schema and its blocks once: scalars and the
// elements of scalar collections get a text, maps a map of one text.
void runEveryValidator(const sdk::Schema& schema) {
  for (const auto& [name, attribute] : schema) {
    // A block has a schema of its own, which may hold further blocks, so the walk goes down by
    // recursion.
    if (attribute->block) {
      runEveryValidator(attribute->block->schema);
    } else if (attribute->validate) {
      // A validator of a map attribute is given a map with one entry. With an empty map, a check
      // made for each entry would never reach its pattern.
      const bool isMap = attribute->type == sdk::Type::kMap;
      // The result is ignored, because "x" may well be refused here. What counts is that the
      // validator ran and thereby compiled its pattern.
      attribute->validate(isMap ? sdk::Value(sdk::Value::Map{{"x", "x"}}) : sdk::Value("x"), name);
    }
  }
}

// Patterns are compiled when first matched, so an invalid one would only show
// when its attribute is validated: this compiles every one of them.
TEST(ValidateRegexpTest, EveryPatternOfTheDefinitionsCompiles) {
  // There is no expectation in this test: an invalid pattern ends the whole test program, so
  // reaching the end is the success.
  const sdk::Provider provider = Provider();
  // The provider's own settings have validators too, apart from those of the resources and data
  // sources below.
  runEveryValidator(provider.schema);
  for (const auto& [name, resource] : provider.resources)
    runEveryValidator(resource->schema);
  for (const auto& [name, source] : provider.data_sources)
    runEveryValidator(source->schema);
}

// Case matters, so "post" is refused although "POST" is listed. The message quotes the value with
// escapes and prints the permitted values in the order given. With an empty list no value can
// pass.
TEST(ValidateStringInTest, AcceptsListedValuesByteForByte) {
  const auto method = validateStringIn("method", {"GET", "POST", "HEAD"});
  runCases({
      {"listed", method, "POST", {}},
      {"other case",
       method,
       "post",
       {R"(Invalid "method" specified: "post" not found in list nivora.validStringValues{"GET", "POST", "HEAD"})"}},
      {"quoted with escapes",
       validateStringIn("format", {"json", "xml"}),
       "a\"b",
       {R"(Invalid "format" specified: "a\"b" not found in list nivora.validStringValues{"json", "xml"})"}},
      {"empty list",
       validateStringIn("axis", {}),
       "",
       {R"(Invalid "axis" specified: "" not found in list nivora.validStringValues{})"}},
  });
}

// Each limit is tried at the bound itself and just past it, such as 65535 and 65536. Integers are
// printed plainly and floating-point numbers with six decimals, so a bound of 100 reads
// 100.000000. The last row shows that a floating-point bound also takes an integer value: 1 is not
// below 0.5.
TEST(ValidateNumberBoundsTest, BoundsAreInclusive) {
  runCases({
      {"int min equal", validateIntMin("count", 0), 0, {}},
      {"int min below",
       validateIntMin("count", 0),
       -1,
       {"Invalid count specified (-1): minimum value must be 0"}},
      {"int max equal", validateIntMax("port", 65535), 65535, {}},
      {"int max above",
       validateIntMax("port", 65535),
       65536,
       {"Invalid port specified (65536): maximum value must be 65535"}},
      {"float max equal", validateFloatMax("availability", 100), 100.0, {}},
      {"float max above",
       validateFloatMax("availability", 100),
       100.5,
       {"Invalid availability specified (100.500000): maximum value must be 100.000000"}},
      {"float min below",
       validateFloatMin("availability", 0),
       -0.25,
       {"Invalid availability specified (-0.250000): minimum value must be 0.000000"}},
      {"float bound on an int value", validateFloatMin("alpha", 0.5), 1, {}},
  });
}

// Durations are parsed before they are compared, so "60s" meets a maximum of "1m". Messages quote
// the value as it was written but print the bound in its normal form, "300s" as 5m0s. A bound that
// does not parse is not noticed when the validator is built: it comes back as the error for
// whatever value is checked, here the valid "1s".
TEST(ValidateDurationBoundsTest, ComparesLengthsAndPrintsTheBoundInPrintedForm) {
  runCases({
      {"equal to the maximum in another form", validateDurationMax("period", "1m"), "60s", {}},
      {"equal to the minimum", validateDurationMin("period", "30s"), "30s", {}},
      {"below the minimum",
       validateDurationMin("interval", "100µs"),
       "50us",
       {R"(Invalid interval specified ("50us"): minimum value must be 100µs)"}},
      {"above the maximum",
       validateDurationMax("period", "300s"),
       "301s",
       {R"(Invalid period specified ("301s"): maximum value must be less than or equal to 5m0s)"}},
      {"value without unit",
       validateDurationMin("timeout", "0s"),
       "5",
       {R"(Invalid timeout specified ("5"): time: missing unit in duration 5)"}},
      {"empty value",
       validateDurationMin("timeout", "0s"),
       "",
       {R"(Invalid timeout specified (""): time: invalid duration )"}},
      {"invalid bound rejects every value",
       validateDurationMax("period", "5x"),
       "1s",
       {R"(Invalid time +"5x": time: unknown unit x in duration 5x)"}},
  });
}

// Problems are collected, not cut off at the first: the row with scheme, path and port gets three
// errors, in that order. Without a scheme, "example.com" parses as a path and so lacks a host,
// whereas "//example.com" has a host and fails on its scheme instead. Only a value that cannot be
// parsed gets a single error whatever the flags, as there are no parts to check.
TEST(ValidateHTTPURLTest, ReportsEveryProblemInOrder) {
  // Fixes the attribute name, so that the rows differ only in flags and value. The flags are bits
  // and can be joined with |.
  const auto url = [](urlParseFlags flags) { return validateHTTPURL("url", flags); };
  runCases({
      {"allow empty", url(urlAllowEmpty), "", {}},
      {"empty without flags", url(0), "", {"Invalid url specified: host can not be empty"}},
      {"allow empty still checks a value",
       url(urlAllowEmpty),
       "example.com",
       {"Invalid url specified: host can not be empty"}},
      {"plain https", url(0), "https://example.com/path?q=1", {}},
      {"scheme compared in lower case", url(0), "HTTPS://example.com", {}},
      {"unsupported scheme",
       url(0),
       "ftp://example.com",
       {"Invalid url specified: scheme unsupported (only support http and https)"}},
      {"bare host without scheme",
       url(urlRequireScheme),
       "example.com",
       {"Invalid url specified: host can not be empty",
        R"(Schema is missing from URL "example.com" (HINT: https://example.com))"}},
      {"host without scheme",
       url(urlRequireScheme),
       "//example.com",
       {"Invalid url specified: scheme unsupported (only support http and https)",
        R"(Schema is missing from URL "//example.com" (HINT: https:////example.com))"}},
      {"lone slash is a path",
       url(urlForbidPath),
       "https://example.com/",
       {R"(Path is present on URL "https://example.com/" (HINT: drop the /))"}},
      {"no path", url(urlForbidPath | urlForbidPort), "https://example.com", {}},
      {"scheme, path and port together",
       url(urlForbidScheme | urlForbidPath | urlForbidPort),
       "http://example.com:8080/api",
       {R"(Schema is present on URL "http://example.com:8080/api" (HINT: drop the https://http://example.com:8080/api))",
        R"(Path is present on URL "http://example.com:8080/api" (HINT: drop the /api))",
        R"(Port is present on URL "http://example.com:8080/api" (HINT: drop the :8080))"}},
      {"unparsable",
       url(urlRequireScheme | urlForbidPath),
       "http://exa mple.com/x",
       {R"(Invalid url specified ("http://exa mple.com/x"): parse "http://exa mple.com/x": invalid character " " in host name)"}},
  });
}

// The prefix must open the value and be followed by something: "/contact_group/" alone is refused,
// and so is the same prefix after an "x". The other kind's prefix does not count either.
TEST(ValidateCIDTest, NeedsThePrefixAndAnIdentifier) {
  const auto group = validateContactGroupCID("notify");
  const auto user = validateUserCID("user");
  runCases({
      {"contact group", group, "/contact_group/42", {}},
      {"contact group without identifier",
       group,
       "/contact_group/",
       {R"(Invalid notify specified ("/contact_group/"))"}},
      {"user given for contact group",
       group,
       "/user/1",
       {R"(Invalid notify specified ("/user/1"))"}},
      {"prefix not at the start",
       group,
       "x/contact_group/1",
       {R"(Invalid notify specified ("x/contact_group/1"))"}},
      {"user", user, "/user/7", {}},
      {"bare number", user, "7", {R"(Invalid user specified ("7"))"}},
  });
}

// The validators run in the order given, and the result of the first one with something to report
// is returned alone. With no validators at all, any value is accepted.
TEST(ValidateFuncsTest, FirstValidatorThatReportsDecides) {
  const auto port = validateFuncs({validateIntMin("port", 0), validateIntMax("port", 65535)});
  runCases({
      {"in range", port, 443, {}},
      {"below", port, -1, {"Invalid port specified (-1): minimum value must be 0"}},
      {"above", port, 70000, {"Invalid port specified (70000): maximum value must be 65535"}},
      {"none given", validateFuncs({}), "anything", {}},
  });

  // A warning also ends the run: the erroring validator after it is not reached.
  const auto warnFirst = validateFuncs({validateCheckType, validateMetricType});
  // "tessaly" is neither a known check type nor a metric type. The first validator warns, and the
  // second would have added an error, so the empty error list below proves that it did not run.
  sdk::ValidateResult result = warnFirst(sdk::Value("tessaly"), "");
  EXPECT_THAT(result.warnings, ElementsAre("Possibly unsupported check type: tessaly"));
  EXPECT_THAT(result.errors, IsEmpty());
}

// A tag only needs its colon: either side of it may be empty. Metric types are compared with case,
// so "Numeric" is refused. Neither message names the attribute.
TEST(ValidateTextTest, TagsAndMetricTypes) {
  runCases({
      {"tag", validateTag, "env:prod", {}},
      {"tag with empty value", validateTag, "env:", {}},
      {"tag with empty category", validateTag, ":prod", {}},
      {"tag without colon", validateTag, "prod", {R"(tag "prod" is missing a category)"}},
      {"metric type", validateMetricType, "histogram", {}},
      {"metric type other case",
       validateMetricType,
       "Numeric",
       {"unsupported metric type Numeric"}},
  });
}

// An unknown check type must not block a configuration, so the error list has to stay empty for
// each row, whether or not it warns. "HTTP" warns while "http" does not, so case matters.
TEST(ValidateCheckTypeTest, UnknownTypesOnlyWarn) {
  struct TypeCase {
    std::string type;
    bool warns;
  };
  const TypeCase cases[] = {
      {"http", false},          {"json,couchdb", false},
      {"nivora_agent", false},  {"nivora_monitor", false},
      {"nivora_resmon", false}, {"tessaly", true},
      {"HTTP", true},           {"", true},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.type);
    sdk::ValidateResult result = validateCheckType(sdk::Value(c.type), "type");
    EXPECT_THAT(result.errors, IsEmpty());
    if (c.warns) {
      // The list must hold this one warning and nothing else.
      EXPECT_THAT(result.warnings, ElementsAre("Possibly unsupported check type: " + c.type));
    } else {
      EXPECT_THAT(result.warnings, IsEmpty());
    }
  }
}

// Each bad entry adds one error and good entries add none: of the four headers in the second row
// three are reported, and "X-Ok" is not. Axis options are checked by name only, so "min" may be
// "x", while for headers and dimensions the value is checked too.
TEST(ValidateMapTest, OneErrorPerFailingEntry) {
  struct MapCase {
    std::string label;
    sdk::ValidateFunc validator;
    sdk::Value::Map map;
    std::vector<std::string> errors;  // in any order
  };
  const std::vector<MapCase> cases = {
      {"headers", validateHTTPHeaders, {{"Accept", "text/plain"}, {"X-A", "1"}}, {}},
      {"header key and value",
       validateHTTPHeaders,
       {{"", "v"}, {"X-Empty", ""}, {"X-Break", "\n"}, {"X-Ok", "ok"}},
       {R"(Invalid HTTP Header specified: "")",
        R"(Invalid value for HTTP Header "X-Empty" specified: "")",
        R"(Invalid value for HTTP Header "X-Break" specified: "\n")"}},
      {"axis options",
       validateGraphAxisOptions,
       {{"logarithmic", "10"}, {"max", ""}, {"min", "x"}},
       {}},
      {"unknown axis options",
       validateGraphAxisOptions,
       {{"Max", "1"}, {"scale", "2"}, {"min", "0"}},
       {R"(Invalid axis option specified: "Max")", R"(Invalid axis option specified: "scale")"}},
      {"dimensions", validateCheckCloudWatchDimmensions, {{"InstanceId", "i-1234"}}, {}},
      {"dimension names and values",
       validateCheckCloudWatchDimmensions,
       {{"Auto Scaling", "x"}, {"", "x"}, {"Region", "us east"}, {"Zone", ""}, {"Ok", "ok"}},
       {R"(Invalid CloudWatch Dimmension Name specified: "Auto Scaling")",
        R"(Invalid CloudWatch Dimmension Name specified: "")",
        R"(Invalid value for CloudWatch Dimmension "Region" specified: "us east")",
        R"(Invalid value for CloudWatch Dimmension "Zone" specified: "")"}},
      {"empty map", validateCheckCloudWatchDimmensions, {}, {}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The same path serves for all three validators, since none of the expected messages contains
    // it.
    sdk::ValidateResult result = c.validator(sdk::Value(c.map), "headers");
    EXPECT_THAT(result.warnings, IsEmpty());
    // The order of a map's entries is no promise to the user, so only the set of messages counts.
    // Their number must still match.
    EXPECT_THAT(errorTexts(result), ::testing::UnorderedElementsAreArray(c.errors));
  }
}

}  // namespace
}  // namespace nivora
