// The record machinery on a small record of its own, for the member kinds and
// rules that the service's records do not all show.
#include "apiclient/record_codec.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sample {

// The nested record. Its defaulted comparison is what lets Sample, which holds a vector of these,
// be compared as a whole.
struct Inner {
  std::string Name;
  bool operator==(const Inner&) const = default;
};

// Holds integers of several widths and signs beside quoted, optional, map, list and free-form
// members. The initialisers are the values seen when the JSON gives null for a plain member.
struct Sample {
  int8_t I8 = 0;
  int16_t I16 = 0;
  int64_t I64 = 0;
  uint8_t U8 = 0;
  uint16_t U16 = 0;
  uint64_t U64 = 0;
  double F64 = 0;
  int32_t Quoted = 0;  // always written, inside a JSON string
  // The optional separates absent from zero, and float rather than double makes the written digits
  // the shortest at 32 bits.
  std::optional<float> QuotedF32;
  std::optional<std::map<std::string, int32_t>> Counts;
  // An empty optional stands for a null element, so positions in the list are kept in both
  // directions.
  std::vector<std::optional<Inner>> Slots;
  nlohmann::json Any;
  bool operator==(const Sample&) const = default;
};

// Declared in the record's own namespace: found by argument-dependent lookup.
constexpr auto jsonRecord(const Inner*) {
  // The pointer parameter only selects the overload by record type and is never read. The name
  // "Inner" given here shows up in decoding errors, as in "Inner.name" or "[]Inner".
  return apiclient::recordFields("Inner", apiclient::field("name", &Inner::Name));
}

// Ties each JSON name to a member and its flags, which combine with |. A member left out of this
// table would be neither written nor read, though the struct comparison would still include it.
constexpr auto jsonRecord(const Sample*) {
  using apiclient::field;
  using apiclient::kAsString;
  using apiclient::kOmitEmpty;
  using R = Sample;
  // The order here is the order of the encoded members. "quoted" has no kOmitEmpty, so even a
  // default Sample encodes as {"quoted":"0"} rather than {}.
  return apiclient::recordFields(
      "Sample", field("i8", &R::I8, kOmitEmpty), field("i16", &R::I16, kOmitEmpty),
      field("i64", &R::I64, kOmitEmpty), field("u8", &R::U8, kOmitEmpty),
      field("u16", &R::U16, kOmitEmpty), field("u64", &R::U64, kOmitEmpty),
      field("f64", &R::F64, kOmitEmpty), field("quoted", &R::Quoted, kAsString),
      field("quoted_f32", &R::QuotedF32, kOmitEmpty | kAsString),
      field("counts", &R::Counts, kOmitEmpty), field("slots", &R::Slots, kOmitEmpty),
      field("any", &R::Any, kOmitEmpty));
}

}  // namespace sample

namespace apiclient {
namespace {

using sample::Sample;

// Folds success and failure into one string so that tables can compare either. "(decoded)" cannot
// be mistaken for the expected errors, which begin with "json: ".
std::string decodeError(std::string_view json) {
  auto r = decode<Sample>(json);
  return r ? "(decoded)" : r.error().text;
}

TEST(RecordCodecTest, EncodesEveryKind) {
  Sample s;
  // Each integer sits at a limit of its type. The largest uint64_t fits neither int64_t nor,
  // exactly, a double, so a detour through either would change the digits.
  s.I8 = -128;
  s.I16 = -32768;
  s.I64 = std::numeric_limits<int64_t>::min();
  s.U8 = 255;
  s.U16 = 65535;
  s.U64 = std::numeric_limits<uint64_t>::max();
  s.F64 = 0.1;
  s.Quoted = -7;
  s.QuotedF32 = 0.1f;
  // emplace() makes the map present but empty, which must be written as {} despite kOmitEmpty.
  s.Counts.emplace();
  s.Slots = {std::nullopt, sample::Inner{"x"}};
  // The keys are given as b, a and expected as a, b, and "<" inside the free-form value must be
  // escaped like other text.
  s.Any = nlohmann::json::parse(R"({"b":[1,"<"],"a":false})");
  auto bytes = encode(s);
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(*bytes,
            R"({"i8":-128,"i16":-32768,"i64":-9223372036854775808,"u8":255,"u16":65535,)"
            R"("u64":18446744073709551615,"f64":0.1,"quoted":"-7","quoted_f32":"0.1",)"
            R"("counts":{},"slots":[null,{"name":"x"}],"any":{"a":false,"b":[1,"\u003c"]}})");
}

TEST(RecordCodecTest, OmitsOnlyEmptyValues) {
  // A present optional map is written even when empty; the any-value is left
  // out only when it holds nothing (false is something).
  Sample s;
  EXPECT_EQ(*encode(s), R"({"quoted":"0"})");
  s.Any = false;
  // Assigning 0 makes the optional present, so it is written as "0"; emptiness is judged by the
  // optional and not by the number in it.
  s.QuotedF32 = 0;
  EXPECT_EQ(*encode(s), R"({"quoted":"0","quoted_f32":"0","any":false})");
}

TEST(RecordCodecTest, EncodingFailsOnNaN) {
  Sample s;
  // NaN does not count as empty, so kOmitEmpty does not hide it, and the writer's refusal comes
  // back as the result's error.
  s.F64 = std::nan("");
  auto bytes = encode(s);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text, "json: unsupported value: NaN");
}

// Encodes and decodes a record and compares it whole, so a member lost or altered on either side
// fails the test.
TEST(RecordCodecTest, DecodesWhatItEncodes) {
  Sample s;
  s.I8 = 5;
  // 2^63 is one more than the largest int64_t, so it survives only if the number is read as
  // unsigned.
  s.U64 = 1ull << 63;
  s.F64 = -2.5e-9;
  s.Quoted = 12;
  // Travels as the text "1e-07" inside a JSON string, so it checks that the exponent form reads
  // back to the same float.
  s.QuotedF32 = 1e-7f;
  s.Counts = std::map<std::string, int32_t>{{"a", 1}, {"b", -2}};
  s.Slots = {sample::Inner{"y"}, std::nullopt};
  s.Any = "derive";
  auto back = decode<Sample>(*encode(s));
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, s);
}

// Numbers in a free-form value become doubles even when written as integers, so integers beyond
// 2^53 may be rounded. Encoding still gives 3 and not 3.0, because whole floats are written
// without a fraction.
TEST(RecordCodecTest, AnyValueHoldsNumbersAsFloats) {
  auto s = decode<Sample>(R"({"any": {"n": 3, "list": [1, -2, 0.5]}})");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Any["n"].is_number_float());
  EXPECT_TRUE(s->Any["list"][0].is_number_float());
  EXPECT_TRUE(s->Any["list"][1].is_number_float());
  EXPECT_EQ(*encode(s->Any), R"({"list":[1,-2,0.5],"n":3})");
}

TEST(RecordCodecTest, RefusesValuesOutsideTheMembersType) {
  struct Case {
    std::string json;
    std::string want;
  };
  // A number of the right kind that does not fit is named with its value, while a wrong kind is
  // named by kind alone. 2^64 shows as 1.8446744073709552e+19 because it is beyond uint64_t and is
  // held as a double. Paths leave out list indexes and map keys, giving Sample.slots.name and
  // Sample.counts; with no member involved, the message names the type instead.
  const Case cases[] = {
      {R"({"i8": 128})", "json: cannot unmarshal number 128 into field Sample.i8 of type int8"},
      {R"({"i16": -32769})",
       "json: cannot unmarshal number -32769 into field Sample.i16 of type int16"},
      {R"({"u8": -1})", "json: cannot unmarshal number -1 into field Sample.u8 of type uint8"},
      {R"({"u16": 65536})",
       "json: cannot unmarshal number 65536 into field Sample.u16 of type uint16"},
      {R"({"u64": 18446744073709551616})",
       "json: cannot unmarshal number 1.8446744073709552e+19 into field Sample.u64 of type uint64"},
      {R"({"i64": 2.5})", "json: cannot unmarshal number 2.5 into field Sample.i64 of type int64"},
      {R"({"i64": true})", "json: cannot unmarshal bool into field Sample.i64 of type int64"},
      {R"({"f64": "1"})", "json: cannot unmarshal string into field Sample.f64 of type float64"},
      {R"({"quoted": 3})",
       "json: cannot unmarshal number into field Sample.quoted of type int32 as a JSON string"},
      {R"({"quoted": "3.5"})",
       R"(json: cannot unmarshal string "3.5" into field Sample.quoted of type int32 as a JSON string)"},
      {R"({"quoted": "2147483648"})",
       R"(json: cannot unmarshal string "2147483648" into field Sample.quoted of type int32 as a JSON string)"},
      {R"({"quoted_f32": "1e39"})",
       R"(json: cannot unmarshal string "1e39" into field Sample.quoted_f32 of type float32 as a JSON string)"},
      // Above the midpoint between the largest float and 2^128: rounds to infinity.
      {R"({"quoted_f32": "3.4028236e38"})",
       R"(json: cannot unmarshal string "3.4028236e38" into field Sample.quoted_f32 of type float32 as a JSON string)"},
      {R"({"counts": {"a": "1"}})",
       "json: cannot unmarshal string into field Sample.counts of type int32"},
      {R"({"counts": []})",
       "json: cannot unmarshal array into field Sample.counts of type map[string]int32"},
      {R"({"slots": [{"name": 1}]})",
       "json: cannot unmarshal number into field Sample.slots.name of type string"},
      {R"({"slots": {}})", "json: cannot unmarshal object into field Sample.slots of type []Inner"},
      {R"("text")", "json: cannot unmarshal string into value of type Sample"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodeError(c.json), c.want) << c.json;
}

TEST(RecordCodecTest, NumbersInStringsFollowTheJsonNumberSyntax) {
  // Common C number parsing such as strtof would take several of these, among them "+1", " 1",
  // "0x10" and "inf", so the JSON number syntax has to be checked separately.
  for (const char* text : {"+1", " 1", "1 ", "01", "1.", ".5", "0x10", "inf", "nan", "", "1e"}) {
    std::string json = std::string(R"({"quoted_f32": ")") + text + "\"}";
    EXPECT_NE(decodeError(json), "(decoded)") << text;
  }
  for (const char* text : {"-0", "0", "1e3", "-2.5E-3", "7"}) {
    std::string json = std::string(R"({"quoted_f32": ")") + text + "\"}";
    EXPECT_EQ(decodeError(json), "(decoded)") << text;
  }
}

TEST(RecordCodecTest, NullLeavesMembersEmptyOrAbsent) {
  // Null resets nothing and is no error for a member, but inside a list it still counts as an
  // element: [null] gives one empty slot, not an empty list. The unknown member is skipped
  // together with its nested content.
  auto s = decode<Sample>(
      R"({"i8": null, "quoted": null, "quoted_f32": null, "counts": null, "slots": [null],)"
      R"( "any": null, "unknown": {"deep": [1]}})");
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(s->I8, 0);
  EXPECT_FALSE(s->QuotedF32.has_value());
  EXPECT_FALSE(s->Counts.has_value());
  ASSERT_EQ(s->Slots.size(), 1u);
  EXPECT_FALSE(s->Slots[0].has_value());
  EXPECT_TRUE(s->Any.is_null());
}

TEST(RecordCodecTest, DecodesListsAndParsedValues) {
  auto list = decodeList<sample::Inner>(R"([{"name": "a"}, {"name": "b"}])");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<sample::Inner>{{"a"}, {"b"}}));

  // One bad element fails the whole list. The path starts at the element type, Inner.name, and
  // does not say which element it was.
  auto bad = decodeList<sample::Inner>(R"([{"name": "a"}, {"name": false}])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "json: cannot unmarshal bool into field Inner.name of type string");

  auto parsed = parseJson(R"({"name": "c"})");
  ASSERT_TRUE(parsed);
  // parseJson and decodeJson are the two halves of decoding, so a document parsed once can be
  // turned into a record separately.
  EXPECT_EQ(decodeJson<sample::Inner>(*parsed)->Name, "c");
  // Values built in code, not only parsed ones, decode alike.
  EXPECT_EQ(decodeJson<Sample>(nlohmann::json{{"u8", 7}})->U8, 7);
}

// The decoding the long way, through the parser's document: what decode must
// answer for every text, whether or not it reads the text directly.
base::Result<Sample> decodeThroughDocument(std::string_view json) {
  auto parsed = parseJson(json);
  // The parser's error is passed on unchanged, so its wording can be compared with the one decode
  // gives.
  if (!parsed) return std::unexpected(parsed.error());
  return decodeJson<Sample>(*parsed);
}

TEST(RecordCodecTest, DirectDecodingAgreesWithTheDocument) {
  struct Case {
    std::string json;
    // False does not mean the text is invalid: a repeated member and a leading byte order mark
    // still decode, but by way of the document.
    bool direct;  // read straight into the record, or left to the parser
  };
  // Repeating a key inside a map or a free-form value keeps the direct route, unlike repeating a
  // member of the record. In the deep row the object adds one level around kMaxJsonDepth arrays,
  // which takes the text just past the limit.
  const Case cases[] = {
      {R"({"i8": -5, "i64": -9223372036854775808, "u64": 18446744073709551615, "quoted": "12"})",
       true},
      {" \t\n{ \"i16\" :\r-2 , \"u8\":0}\n ", true},
      {R"({"f64": 18446744073709551616, "quoted_f32": "1e-7"})", true},
      {R"({"f64": -0, "slots": [], "counts": {}})", true},
      {R"({"slots": [{"name": "a\"b\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000"}, null]})", true},
      {"{\"slots\": [{\"name\": \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}]}", true},
      {R"({"unknown": {"deep": [1, {"x": null}], "e": "\u0041"}, "i8": 1, "more": [true, false]})",
       true},
      {R"({"counts": {"b": 2, "a": 1, "b": 3}})", true},
      {R"({"any": {"n": 3, "n": -4, "l": [1, -2, 0.5, 1e2, 18446744073709551616, "x", null]}})",
       true},
      {R"({"i8": null, "quoted": null, "counts": null, "any": null})", true},
      // Left to the parser: a member given twice (the last one holds), a
      // number beyond a double, a byte order mark.
      {R"({"i8": "x", "i8": 1})", false},
      {R"({"any": 1e400})", false},
      {"\xEF\xBB\xBF{\"i8\": 1}", false},
      // Errors, worded by the parser or by the walk of its document.
      {R"({"i8": 128})", false},
      {R"({"u8": 1.0})", false},
      {R"({"quoted": 3})", false},
      {R"({"slots": [{"name": 1}]})", false},
      {R"({"i8": 1,})", false},
      {R"({"i8": 01})", false},
      {R"({} x)", false},
      {R"({"slots": [{"name": "\ud800"}]})", false},
      {"{\"slots\": [{\"name\": \"\xC0\xAF\"}]}", false},
      {"{\"slots\": [{\"name\": \"\xED\xA0\x80\"}]}", false},
      {"{\"slots\": [{\"name\": \"a\tb\"}]}", false},
      {R"({"f64": 1e400})", false},
      {R"({"any": )" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}",
       false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Pins which route is taken, since decode gives the same answer on both and a silent fall back
    // to the parser would otherwise go unnoticed.
    EXPECT_EQ(decodeDirect<Sample>(c.json).has_value(), c.direct);
    auto got = decode<Sample>(c.json);
    auto want = decodeThroughDocument(c.json);
    // The message is built only when the two disagree, so the side whose error it reads is the one
    // that failed.
    ASSERT_EQ(got.has_value(), want.has_value()) << (got ? want.error().text : got.error().text);
    if (got) {
      EXPECT_EQ(*got, *want);
      // 0.0 and -0.0 compare equal, so the record comparison cannot see a lost sign; the row with
      // "f64": -0 needs this check.
      EXPECT_EQ(std::signbit(got->F64), std::signbit(want->F64));
    } else {
      EXPECT_EQ(got.error().text, want.error().text);
    }
  }
}

TEST(RecordCodecTest, ParseFailuresSayWhy) {
  auto r = decode<Sample>(R"({"i8": )");
  ASSERT_FALSE(r);
  // The input has seven characters, so the parser stops at column 8, just past the end. Only the
  // start of the message is compared, leaving the rest of its wording free.
  EXPECT_TRUE(r.error().text.starts_with("json: parse error at line 1, column 8"))
      << r.error().text;

  // One level over the limit, with the closing brackets in place so that depth is the sole reason
  // to refuse it.
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  auto d = parseJson(deep);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text, "json: exceeded max depth of 1000 nested arrays and objects");
  // Brackets inside texts do not count.
  EXPECT_TRUE(parseJson("\"" + std::string(2000, '[') + "\""));
}

}  // namespace
}  // namespace apiclient
