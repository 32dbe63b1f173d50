/*
 * Checks the printf-like formatter, the error helpers built around it and the log functions.
 * Formatting takes typed arguments, so a wrong verb or argument count shows up as a marker inside
 * the text instead of failing. The error tests then check that inserted text is not interpreted
 * again, and the log test captures lines through a replaced sink.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/log.h"

namespace base {
namespace {

// Both sides are finished strings: format runs while the table is being built, and the loop merely
// compares.
struct FormatCase {
  std::string got;
  std::string want;
};

TEST(Format, Verbs) {
  const std::vector<std::string> values = {"a", "b"};
  // The type name is plain text supplied by the caller, and %#v prints it in front of the braces.
  const FmtValue untyped = FmtValue::List({"x", 1, nullptr, 1.5, true}, "[]interface {}");
  // Keys are given as b, a and printed sorted. The inner list has no type name of its own and is
  // printed as []interface {}.
  const FmtValue nested =
      FmtValue::Map({{"b", FmtValue::List({"y"})}, {"a", 2}}, "map[string]interface {}");
  // A width includes the sign, so %05d turns -42 into -0042, and a precision on %s cuts the text,
  // so %.3s of "abcdef" is abc. Surplus arguments are reported at the end as EXTRA, and absent
  // ones in place as MISSING.
  const FormatCase cases[] = {
      {format("Invalid %s specified (%d): minimum value must be %d", "count", -1, 0),
       "Invalid count specified (-1): minimum value must be 0"},
      {format("%f / %f", 100.5, 100.0), "100.500000 / 100.000000"},
      {format("%q", "tab\there \"q\" \\ \x01 \x7f"), R"("tab\there \"q\" \\ \x01 \x7f")"},
      {format("%q", "µs ünïcode \u00a0\u2028"), "\"µs ünïcode \\u00a0\\u2028\""},
      {format("%q", std::string("\xff")), R"("\xff")"},
      {format("%s %v %+v", Error("boom"), Error("boom"), Error("boom")), "boom boom boom"},
      {format("%v %t", true, false), "true false"},
      {format("%v %v %v %v", 0.1f, 1e6, 123456.0, 1.5e-5), "0.1 1e+06 123456 1.5e-05"},
      {format("%v %v", 100000000.0, 0.0001), "1e+08 0.0001"},
      {format("%#v", FmtValue(values).typed("nivora.validStringValues")),
       R"(nivora.validStringValues{"a", "b"})"},
      {format("%#v", values), R"([]string{"a", "b"})"},
      {format("%#v", untyped), R"([]interface {}{"x", 1, interface {}(nil), 1.5, true})"},
      {format("%#v", nested), R"(map[string]interface {}{"a":2, "b":[]interface {}{"y"}})"},
      {format("%#v %#v %#v", 5, "s", nullptr), R"(5 "s" <nil>)"},
      {format("%v %s %q", values, values, values), R"([a b] [a b] ["a" "b"])"},
      {format("%v", std::map<std::string, std::string>{{"k", "v"}, {"a", "b"}}), "map[a:b k:v]"},
      {format("%T %T %T %T %T", "s", 1, 1.5, values, nullptr), "string int float64 []string <nil>"},
      {format("%x %x", 255, -255), "ff -ff"},
      {format("100%% %d", 7), "100% 7"},
      {format("%d %s", "text", 5), "%!d(string=text) %!s(int=5)"},
      {format("%s and %s", "one"), "one and %!s(MISSING)"},
      {format("%s", "one", 2), "one%!(EXTRA int=2)"},
      {format("%5s|%-5s|%05d", "ab", "cd", -42), "   ab|cd   |-0042"},
      {format("%.2f %.3s", 3.14159, "abcdef"), "3.14 abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.want);
}

TEST(Format, Errors) {
  // The braces in the error text are there to show that they pass through wrapping untouched.
  Error inner("API response code 404: {}");
  EXPECT_EQ(wrap("fetching graph", inner).text, "fetching graph: API response code 404: {}");
  EXPECT_EQ(wrapf("error creating check: {{err}}", inner).text,
            "error creating check: API response code 404: {}");
  EXPECT_EQ(wrapf("unable to update check %q: {{err}}", inner, "/check_bundle/1").text,
            "unable to update check \"/check_bundle/1\": API response code 404: {}");
  // Neither the error's text nor the arguments are read as a format or a
  // placeholder.
  EXPECT_EQ(wrapf("at %s: {{err}}", Error("100% %d {{err}}"), "{{err}}").text,
            "at {{err}}: 100% %d {{err}}");
  // Each placeholder is replaced, not just the first. With no placeholder, as in the next check,
  // the inner error's text does not appear at all.
  EXPECT_EQ(wrapf("a {{err}} b {{err}}", Error("x")).text, "a x b x");
  EXPECT_EQ(wrapf("no placeholder %d", Error("x"), 3).text, "no placeholder 3");
  EXPECT_EQ(errorf("Unable to store check %q attribute: ", "tags").text,
            "Unable to store check \"tags\" attribute: ");
}

TEST(Log, LinesReachTheSinkWhole) {
  std::vector<std::string> lines;
  // The sink captures a local vector by reference, so it must not stay installed after the test
  // ends.
  LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  logf("[WARN] PROVIDER BUG: Unable to find description for attr %q", "name");
  // The trailing newline is removed before the sink gets the line, so sinks see the same form
  // whether or not the caller ended it.
  logLine("[DEBUG] already terminated\n");
  // Restored before the assertions, because a failing ASSERT returns at once and would leave the
  // sink pointing at a destroyed vector.
  setLogSink(previous);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[WARN] PROVIDER BUG: Unable to find description for attr \"name\"");
  EXPECT_EQ(lines[1], "[DEBUG] already terminated");
}

}  // namespace
}  // namespace base
