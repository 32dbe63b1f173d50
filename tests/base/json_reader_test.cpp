// The strict reader against nlohmann/json: what each takes, the texts and
// numbers it reads, and what its options refuse.
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

using base::JsonNumber;
using base::JsonReader;
using base::JsonReaderOptions;

// A JSON text read as one string, or nullopt where the reader refuses it.
std::optional<std::string> readString(const std::string& json, JsonReaderOptions options = {}) {
  // A fresh reader for each text; atEnd then refuses anything left after the closing quote.
  JsonReader in(json, 8, options);
  std::string_view text;
  std::string scratch;
  if (!in.string(text, scratch) || !in.atEnd()) return std::nullopt;
  // The view may refer to the local scratch buffer, so the text is copied before returning.
  return std::string(text);
}

TEST(JsonReader, ReadsTextsAsTheLibraryReadsThem) {
  // A surrogate pair must join into one character, and half a pair is refused. Several refused
  // rows put a control character or malformed UTF-8 after an escape, so that bytes are still
  // checked once unescaping has begun.
  const std::string cases[] = {
      R"("plain")",
      R"("")",
      R"("a\nb")",
      R"("\"\\\/\b\f\n\r\t")",
      R"("run \t run \" run")",
      R"("x\u0041y")",
      R"("\u00e9\u4e2d\u0000")",
      R"("\ud83d\ude00 after")",
      "\"\xC3\xA9\\n\xE4\xB8\xAD\"",
      // Refused by both.
      R"("\ud83d")",
      R"("\ude00")",
      R"("\ud83dx")",
      R"("\ud83d\u0041")",
      R"("\u12")",
      R"("\u12g4")",
      R"("a\q")",
      R"("a\n)",
      R"("a\)",
      "\"a\\n\x01\"",
      "\"a\\n\xC0\xAF\"",
      "\"a\\n\xE2\x82\"",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    // With exceptions turned off, a refused text gives a discarded value, which the test compares
    // with the reader's nullopt.
    const nlohmann::json doc = nlohmann::json::parse(c, nullptr, false);
    const std::optional<std::string> read = readString(c);
    ASSERT_EQ(read.has_value(), !doc.is_discarded());
    if (read) {
      EXPECT_EQ(*read, doc.get<std::string>());
    }
  }
}

TEST(JsonReader, ClassifiesNumbersAsTheLibraryDoes) {
  struct Case {
    const char* text;
    JsonNumber::Kind kind;
  };
  // The kind follows the spelling and the range: a minus sign makes even -0 signed, and an integer
  // one step outside its 64-bit type, such as 2^64, becomes a float.
  const Case cases[] = {
      {"0", JsonNumber::Kind::kUnsigned},
      {"-0", JsonNumber::Kind::kSigned},
      {"18446744073709551615", JsonNumber::Kind::kUnsigned},
      {"-9223372036854775808", JsonNumber::Kind::kSigned},
      {"18446744073709551616", JsonNumber::Kind::kFloat},
      {"-9223372036854775809", JsonNumber::Kind::kFloat},
      {"1.5e3", JsonNumber::Kind::kFloat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const nlohmann::json doc = nlohmann::json::parse(c.text);
    JsonReader in(c.text, 8);
    JsonNumber n;
    ASSERT_TRUE(in.number(n) && in.atEnd());
    EXPECT_EQ(n.kind, c.kind);
    // Converting to double can round: 18446744073709551615 becomes 2^64. The integer kinds are
    // therefore compared exactly as well below.
    EXPECT_EQ(n.asDouble(), doc.get<double>());
    if (c.kind == JsonNumber::Kind::kUnsigned) {
      EXPECT_EQ(n.unsigned_value, doc.get<uint64_t>());
    } else if (c.kind == JsonNumber::Kind::kSigned) {
      EXPECT_EQ(n.signed_value, doc.get<int64_t>());
    }
  }
}

TEST(JsonReader, OptionsRefuseEscapesByCodeAndWideIntegers) {
  const JsonReaderOptions plain{.unicode_escapes = false, .wide_integers = false};
  EXPECT_FALSE(readString(R"("\u0041")", plain));
  EXPECT_EQ(readString(R"("a\nb")", plain), "a\nb");

  for (const char* wide : {"18446744073709551616", "-9223372036854775809"}) {
    JsonReader in(wide, 8, plain);
    JsonNumber n;
    EXPECT_FALSE(in.number(n)) << wide;
  }
  // The largest uint64_t is still within range, so the option must not refuse it.
  JsonReader in("18446744073709551615", 8, plain);
  JsonNumber n;
  ASSERT_TRUE(in.number(n));
  EXPECT_EQ(n.unsigned_value, 18446744073709551615u);
}

}  // namespace
