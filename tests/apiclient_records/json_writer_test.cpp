/*
 * Pins the exact bytes the JSON writer produces, from single strings and numbers up to nested
 * structures, and its refusal of NaN and infinities. The string and float tables call the free
 * functions appendJsonString and jsonFloat directly; the later tests drive a JsonWriter through
 * begin, key, value and end calls and then read its bytes or its status. Whole texts are compared,
 * so a change in spacing, key order or escape style fails here.
 */
#include "apiclient/json_writer.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace apiclient {
namespace {

// appendJsonString adds to the string it is given, so starting from an empty one leaves just the
// literal with its quotes.
std::string escaped(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(JsonWriterTest, EscapesTexts) {
  struct Case {
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"", R"("")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("\x01\x08\x0c\x1f", 4), R"("\u0001\u0008\u000c\u001f")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"\x7f stays", "\"\x7f stays\""},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
      // Bytes that are not UTF-8 become the replacement character, one per byte.
      {"a\x80z", R"("a\ufffdz")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate half
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
      {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},
      {"\xff", R"("\ufffd")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escaped(c.input), c.want) << c.want;
}

TEST(JsonWriterTest, WritesShortestFloatsAtTheFieldsPrecision) {
  struct Case {
    double value;
    int bits;
    std::string want;
  };
  // Fixed notation holds from 0.000001 up to 1e20, and 1e-7 and 1e21 on either side take an
  // exponent of at least two digits. For 2^60, exactly 1152921504606846976, the shortest digits
  // that read back are 1152921504606847, padded to 1152921504606847000.
  const Case cases[] = {
      {0.1f, 32, "0.1"},  // the float, not the double it widens to
      {0.1f, 64, "0.10000000149011612"},
      {0.1, 64, "0.1"},
      {0.3f, 32, "0.3"},
      {10, 32, "10"},
      {10.5, 64, "10.5"},
      {0, 64, "0"},
      {-0.0, 64, "-0"},
      {-2.25, 64, "-2.25"},
      {123456789, 64, "123456789"},
      {16777216.0f, 32, "16777216"},
      {0.000001, 64, "0.000001"},
      {1e-7, 64, "1e-07"},
      {1.5e-7, 64, "1.5e-07"},
      {-1e-7, 64, "-1e-07"},
      {1e-7f, 32, "1e-07"},
      {1e20, 64, "100000000000000000000"},
      // Large values: the shortest digits padded with zeros, not the exact ones.
      {123456789.0f, 32, "123456790"},
      {1e20f, 32, "100000000000000000000"},
      {-1e20f, 32, "-100000000000000000000"},
      {0x1p60, 64, "1152921504606847000"},
      {1.5e-5f, 32, "0.000015"},
      {123.456f, 32, "123.456"},
      {1e21, 64, "1e+21"},
      {1.5e300, 64, "1.5e+300"},
      {5e-324, 64, "5e-324"},
      {std::numeric_limits<float>::max(), 32, "3.4028235e+38"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonFloat(c.value, c.bits), c.want) << c.value << " at " << c.bits << " bits";
  }
}

TEST(JsonWriterTest, WritesCompactStructures) {
  JsonWriter w;
  w.beginObject();
  w.key("a");
  w.beginArray();
  w.integer(1);
  w.integer(-2);
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.null();
  w.endArray();
  w.key("b<");
  w.boolean(false);
  w.key("n");
  w.quotedInteger(int32_t{-12});
  w.key("f");
  w.quotedFloating(0.5, 64);
  w.key("u");
  // The largest uint64_t would come out as -1 if it passed through a signed 64-bit integer.
  w.integer(std::numeric_limits<uint64_t>::max());
  w.endObject();
  ASSERT_TRUE(w.status());
  EXPECT_EQ(
      w.bytes(),
      R"({"a":[1,-2,{},[],null],"b\u003c":false,"n":"-12","f":"0.5","u":18446744073709551615})");
}

TEST(JsonWriterTest, WritesAnyValueWithSortedKeysAndOurEscapes) {
  // The default nlohmann::json object is a sorted map, so "z" comes first in the input but last in
  // the output.
  auto v = nlohmann::json::parse(R"({"z":[true,null,1.5,-3],"a":{"k":"<&>"},"m":7})");
  JsonWriter w;
  w.value(v);
  EXPECT_EQ(w.bytes(), R"({"a":{"k":"\u003c\u0026\u003e"},"m":7,"z":[true,null,1.5,-3]})");
}

TEST(JsonWriterTest, RefusesNaNAndInfinities) {
  struct Case {
    double value;
    std::string want;
  };
  const Case cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.beginArray();
    w.floating(1, 64);
    // The bad value follows a good one and is followed by endArray, so the error must outlast
    // later calls until status() is read.
    w.floating(c.value, 64);
    w.endArray();
    ASSERT_FALSE(w.status());
    EXPECT_EQ(w.status().error().text, c.want);
  }
}

}  // namespace
}  // namespace apiclient
