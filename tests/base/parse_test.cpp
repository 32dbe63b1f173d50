// Numbers and bools from the service's texts: what parses, and the messages
// of what does not.
#include "base/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace {

struct Case {
  const char* text;
  // The value parsed, or the message of the failure.
  std::variant<int64_t, double, bool, std::nullopt_t, std::string> want;
};

// One table across the three parsers: each row names the parser by the kind
// of its expected value (an integer row for parseInt64, a double row for
// parseFloat64, a bool or nullopt row for parseBool); a text row is the
// failure message of parseInt64, or of parseFloat64 when it begins with
// "strconv.ParseFloat".
TEST(Parse, Texts) {
  const Case cases[] = {
      {"0", int64_t{0}},
      {"+42", int64_t{42}},
      {"-9223372036854775808", int64_t{INT64_MIN}},
      {"9223372036854775807", int64_t{INT64_MAX}},
      {"9223372036854775808",
       std::string("strconv.ParseInt: parsing \"9223372036854775808\": value out of range")},
      {"", std::string("strconv.ParseInt: parsing \"\": invalid syntax")},
      {"-", std::string("strconv.ParseInt: parsing \"-\": invalid syntax")},
      {"1.0", std::string("strconv.ParseInt: parsing \"1.0\": invalid syntax")},
      {" 1", std::string("strconv.ParseInt: parsing \" 1\": invalid syntax")},
      {"0x10", std::string("strconv.ParseInt: parsing \"0x10\": invalid syntax")},
      {"99.5", 99.5},
      {"+1e3", 1000.0},
      {"-0.25", -0.25},
      {"", std::string("strconv.ParseFloat: parsing \"\": invalid syntax")},
      {"+-1", std::string("strconv.ParseFloat: parsing \"+-1\": invalid syntax")},
      {"1,5", std::string("strconv.ParseFloat: parsing \"1,5\": invalid syntax")},
      {"1e999", std::string("strconv.ParseFloat: parsing \"1e999\": value out of range")},
      {"Yes", true},
      {"T", true},
      {"1", true},
      {"true", true},
      {"y", true},
      {"NO", false},
      {"f", false},
      {"0", false},
      {"false", false},
      {"n", false},
      {"on", std::nullopt},
      {"", std::nullopt},
      {" yes", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (const int64_t* n = std::get_if<int64_t>(&c.want)) {
      EXPECT_EQ(base::parseInt64(c.text), *n);
    } else if (const double* f = std::get_if<double>(&c.want)) {
      EXPECT_EQ(base::parseFloat64(c.text), *f);
    } else if (const bool* b = std::get_if<bool>(&c.want)) {
      EXPECT_EQ(base::parseBool(c.text), *b);
    } else if (std::holds_alternative<std::nullopt_t>(c.want)) {
      EXPECT_EQ(base::parseBool(c.text), std::nullopt);
    } else {
      const std::string& message = std::get<std::string>(c.want);
      if (message.starts_with("strconv.ParseFloat")) {
        auto f = base::parseFloat64(c.text);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().text, message);
      } else {
        auto n = base::parseInt64(c.text);
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error().text, message);
      }
    }
  }
  EXPECT_TRUE(std::isinf(base::parseFloat64("inf").value()));
  EXPECT_TRUE(std::isnan(base::parseFloat64("nan").value()));
}

}  // namespace
