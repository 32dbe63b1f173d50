/*
 * Checks parsing and formatting of durations, held as signed 64-bit counts of nanoseconds, by
 * tables of texts and values. Both directions are tested at the two ends of that range, where sign
 * handling and overflow matter.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// The parts are added up and a leading sign covers the sum. Both the micro sign U+00B5 and the
// Greek mu U+03BC are taken, and digits finer than a nanosecond are dropped. The lowest value has
// a magnitude one above the highest, so the range check must depend on the sign.
TEST(Duration, Parse) {
  struct Case {
    const char* text;
    Duration want;
  } cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"90s", 90 * kSecond},
      {"1m30s", 90 * kSecond},
      {"1.5h", 90 * kMinute},
      {".5s", 500 * kMillisecond},
      {"1.s", kSecond},
      {"-2s", -2 * kSecond},
      {"100\u00b5s", 100 * kMicrosecond},
      {"100\u03bcs", 100 * kMicrosecond},
      {"50us", 50 * kMicrosecond},
      {"1ns", 1},
      {"1h2m3s4ms5us6ns",
       kHour + 2 * kMinute + 3 * kSecond + 4 * kMillisecond + 5 * kMicrosecond + 6},
      {"9223372036854775807ns", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
      {"0.000000001s", 1},
      {"1.00000000000000000000001s", kSecond},
  };
  for (const auto& c : cases) {
    auto got = parseDuration(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Only a single zero may go without a unit, so "00" fails. 3000000h is 1.08e19 ns, above the limit
// of about 9.22e18. In "1 s" the space belongs to the unit, hence the two spaces in the message.
TEST(Duration, ParseErrors) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "time: invalid duration "},
      {"-", "time: invalid duration -"},
      {"abc", "time: invalid duration abc"},
      {".s", "time: invalid duration .s"},
      {"5", "time: missing unit in duration 5"},
      {"00", "time: missing unit in duration 00"},
      {"1d", "time: unknown unit d in duration 1d"},
      {"1s2x", "time: unknown unit x in duration 1s2x"},
      {"9223372036854775808ns", "time: invalid duration 9223372036854775808ns"},
      {"3000000h", "time: invalid duration 3000000h"},
      {"1 s", "time: unknown unit  s in duration 1 s"},
  };
  for (const auto& c : cases) {
    auto got = parseDuration(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().text, c.want);
  }
}

// Below a second the largest fitting unit is used, so 1500 microseconds give 1.5ms; from a minute
// up, smaller zero units are kept, as in 1h0m0s. INT64_MIN has no positive int64_t counterpart, so
// its digits need an unsigned magnitude.
TEST(Duration, Format) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1500 * kMicrosecond, "1.5ms"},
      {100 * kMicrosecond, "100\u00b5s"},
      {70 * kSecond, "1m10s"},
      {5 * kMinute, "5m0s"},
      {kHour, "1h0m0s"},
      {2500 * kMillisecond, "2.5s"},
      {-2500 * kMillisecond, "-2.5s"},
      {kSecond + 1, "1.000000001s"},
      {INT64_MAX, "2562047h47m16.854775807s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatDuration(c.d), c.want);
}

}  // namespace
}  // namespace base
