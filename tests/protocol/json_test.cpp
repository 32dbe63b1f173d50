// The wire form of values, states and schemas, and request lines read in
// one pass straight into values.
#include <array>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "sdk/protocol_json.h"
#include "sdk/protocol_request.h"
#include "sdk/protocol_schema.h"
#include "sdk/protocol_text.h"

namespace sdk {
namespace {

// No block is set, so a list or set made here has plain elements, which BlockText shows described
// as strings.
AttributePtr attr(Type type, bool optional = true) {
  Attribute a;
  a.type = type;
  a.optional = optional;
  return makeAttribute(std::move(a));
}

// The element schema sits in a Resource of its own, so elements are decoded as objects and a
// problem inside one is reported under its position, as in metric, 0, tags.
AttributePtr blockAttr(Type type, Schema element) {
  Attribute a;
  a.type = type;
  a.optional = true;
  a.block = std::make_shared<Resource>();
  a.block->schema = std::move(element);
  return makeAttribute(std::move(a));
}

// A resource with one attribute of each shape the decoder tells apart.
Schema fixture() {
  // Returned by value, so a test may add to its own copy. It declares no "id", and the state tests
  // depend on that: they add one where the identifier is to be an attribute as well.
  return Schema{
      {"name", attr(Type::kString)},
      {"count", attr(Type::kInt)},
      {"tags", attr(Type::kSet)},
      {"uuids", attr(Type::kList)},
      {"headers", attr(Type::kMap)},
      {"metric",
       blockAttr(Type::kSet, Schema{{"name", attr(Type::kString)}, {"tags", attr(Type::kSet)}})},
  };
}

TEST(DecodeConfig, StructuralMismatchesNameTheAttribute) {
  // Names in a path are texts, and positions are int64_t counted from zero. In
  // {"tags":["a",["b"]]} element 0 is a plain text and passes, while element 1 is a list, so the
  // expected path is tags, 1.
  struct Case {
    const char* config;
    AttributePath path;
  } cases[] = {
      {R"({"name":["a"]})", {"name"}},
      {R"({"count":{"a":1}})", {"count"}},
      {R"({"tags":"a"})", {"tags"}},
      {R"({"tags":["a",["b"]]})", {"tags", int64_t{1}}},
      {R"({"uuids":{"a":"b"}})", {"uuids"}},
      {R"({"headers":["a"]})", {"headers"}},
      {R"({"headers":{"Accept":{"x":1}}})", {"headers", "Accept"}},
      {R"({"metric":"cpu"})", {"metric"}},
      {R"({"metric":[{"name":"a"},"b"]})", {"metric", int64_t{1}}},
      {R"({"metric":[{"tags":{"a":1}}]})", {"metric", int64_t{0}, "tags"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Diagnostics problems;
    decodeConfig(fixture(), Json::parse(c.config), problems);
    // One mismatch must give one problem, with no others following from it. ASSERT stops the test
    // here because problems[0] is read next and an empty list has no such element.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].severity, Diagnostic::Severity::kError);
    EXPECT_EQ(problems[0].attribute, c.path);
    EXPECT_NE(problems[0].summary.find(pathText(c.path)), std::string::npos) << problems[0].summary;
  }
}

TEST(DecodeConfig, AcceptsTheWireForms) {
  Diagnostics problems;
  // "undeclared" is not in the fixture, yet it is kept and brings no problem. With no declared
  // type to go by, its values take the kind of their JSON form: 1 is an int64_t, 2.5 a double and
  // null an empty Value.
  Value::Map config = decodeConfig(fixture(), Json::parse(R"({
      "name": {"$unknown": true},
      "count": "5",
      "tags": ["b", {"$unknown": true}],
      "headers": {"Accept": "text/plain"},
      "metric": {"name": "cpu", "tags": ["x"]},
      "undeclared": {"kept": [1, 2.5, null]}
  })"),
                                   problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(config["name"].isUnknown());
  EXPECT_EQ(config["count"], Value("5"));  // scalar kinds are the lifecycle's to convert
  // The attribute is a set, but it decodes to a list in wire order, and an unknown element keeps
  // its place in it.
  EXPECT_EQ(config["tags"], Value(Value::List{Value("b"), Value::unknown()}));
  EXPECT_EQ(config["headers"], Value(Value::Map{{"Accept", Value("text/plain")}}));
  // One object for a block is one element.
  EXPECT_EQ(config["metric"],
            Value(Value::List{Value(
                Value::Map{{"name", Value("cpu")}, {"tags", Value(Value::List{Value("x")})}})}));
  EXPECT_EQ(
      config["undeclared"],
      Value(Value::Map{{"kept", Value(Value::List{Value(int64_t{1}), Value(2.5), Value()})}}));
}

TEST(DecodeConfig, BoundsTheNestingOfUndeclaredValues) {
  // The brackets go under an undeclared name because no schema limits the depth there. 10000
  // levels must end in a single problem, not one for each level. SettleConfig tries both sides of
  // the limit: 31 levels pass and 33 are reported.
  std::string deep = std::string(10000, '[') + std::string(10000, ']');
  Diagnostics problems;
  decodeConfig(fixture(), Json::parse(R"({"undeclared":)" + deep + "}"), problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].summary.find("nested more than"), std::string::npos);
}

TEST(DecodeState, IdIsTheIdentifier) {
  Diagnostics problems;
  State state =
      decodeState(fixture(), Json::parse(R"({"id":"/check_bundle/1","name":"a"})"), problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(state.id, "/check_bundle/1");
  EXPECT_FALSE(state.attributes.contains("id"));
  EXPECT_EQ(state.attributes["name"], Value("a"));

  // A schema of its own "id" (a data source) keeps it as an attribute too.
  Schema with_id = {{"id", attr(Type::kString)}};
  State source = decodeState(with_id, Json::parse(R"({"id":"/broker/1"})"), problems);
  EXPECT_EQ(source.id, "/broker/1");
  EXPECT_EQ(source.attributes["id"], Value("/broker/1"));

  // problems has not been cleared since the first decode, so a count of one also shows that the
  // decode with a declared id reported nothing. A numeric id is an error, not converted to the
  // text "7".
  decodeState(fixture(), Json::parse(R"({"id":7})"), problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].attribute, AttributePath{"id"});
}

TEST(EncodeState, HoldsEveryAttributeAndTheId) {
  // Keys "10" and "9": the set lists "10" first (byte-wise order of the keys).
  HashedSet tags(
      SetHash{"byLength", [](const Value& v) { return static_cast<int>(v.asString().size()); }});
  // The lengths are 9 and 10, so the keys are "9" and "10", and "10" sorts first because '1' is
  // below '9'. With the shorter text added first, the expected order cannot come from the order of
  // insertion.
  tags.add(Value("ninechars"));
  tags.add(Value("tenchars!!"));
  State state{"/graph/1",
              {{"tags", Value(tags)}, {"count", Value::unknown()}, {"name", Value("g")}}};
  Json out = encodeState(fixture(), state);
  EXPECT_EQ(out["id"], "/graph/1");
  EXPECT_EQ(out["tags"], Json::parse(R"(["tenchars!!","ninechars"])"));
  EXPECT_EQ(out["count"], Json::parse(R"({"$unknown":true})"));
  // Attributes the state lacks travel as the zero value of their kind.
  EXPECT_EQ(out["uuids"], Json::array());
  EXPECT_EQ(out["headers"], Json::object());
  EXPECT_EQ(out["metric"], Json::array());
  // Six declared attributes and the id make seven members, so nothing declared is missing and
  // nothing else slips in.
  EXPECT_EQ(out.size(), fixture().size() + 1);
}

// States are written to text without a document; the bytes must be those of
// the document, dumped, for every kind of value and every awkward text.
TEST(StateText, IsTheDumpOfTheEncodedState) {
  // These cover the characters JSON must escape, bytes that are not valid UTF-8, a sequence cut
  // short, and changes between escaped and plain runs. The text with a NUL needs its length of 6
  // spelled out, or the string would end at "nul".
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and \\ back",
      "\b\f\n\r\t",
      "\x01\x1f",
      std::string("nul\0in", 6),
      "del \x7f",
      "caf\xc3\xa9 \xe2\x80\xa8",
      "bad \xff\xfe utf-8",
      "cut \xc3",
      "</script>&",
      "\"",
      "ends in \\",
      "\\\"runs\" between \n\x01 escapes\t",
      "\n then caf\xc3\xa9",
  };
  Schema plain = fixture();
  Schema with_id = fixture();
  with_id["id"] = attr(Type::kString);
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    Value::Map metric{{"name", Value(text)}, {"tags", Value(HashedSet())}};
    HashedSet metrics;
    metrics.add(Value(metric));
    // The same text serves as identifier, value, list element and map key, so each place that
    // writes a string is tried. The lowest int64_t is written as a subtraction because
    // 9223372036854775808 does not fit the type before its sign is applied. "undeclared" is in
    // neither schema, and both writers must treat it alike.
    State state{text,
                {{"name", Value(text)},
                 {"count", Value(int64_t{-9223372036854775807 - 1})},
                 {"tags", Value(Value::List{Value(text), Value::unknown()})},
                 {"uuids", Value(Value::List{Value(1.5), Value(1e300), Value(0.1), Value(true)})},
                 {"headers", Value(Value::Map{{text, Value(text)}, {"b", Value()}})},
                 {"metric", Value(metrics)},
                 {"undeclared", Value("dropped")}}};
    for (const Schema* schema : {&plain, &with_id}) {
      // The attribute "id" competes with state.id here, as null, empty, text and number, under a
      // schema that declares it and one that does not. The two writers must settle each pairing in
      // the same way.
      for (const Value& id : {Value(), Value(""), Value("attribute id"), Value(int64_t{7})}) {
        State s = state;
        s.attributes["id"] = id;
        std::string text_out;
        appendStateText(text_out, *schema, s);
        // The comparison is by bytes, not by parsed value, so member order, number format and the
        // handling of invalid UTF-8 have to agree too.
        EXPECT_EQ(text_out, dumpText(encodeState(*schema, s)));
      }
    }
  }
  // Empty containers, and those nested in others, in the places of values.
  State empty{"x",
              {{"tags", Value(HashedSet())},
               {"uuids", Value(Value::List{Value(Value::List{}), Value(Value::Map{}),
                                           Value(Value::List{Value(int64_t{1}), Value()})})},
               {"headers", Value(Value::Map{})}}};
  std::string empty_out;
  appendStateText(empty_out, fixture(), empty);
  EXPECT_EQ(empty_out, dumpText(encodeState(fixture(), empty)));
  // An absent state is still a value on the wire: the four bytes null, not an empty text.
  std::string none;
  appendStateText(none, fixture(), std::nullopt);
  EXPECT_EQ(none, "null");
}

TEST(BlockText, ShowsTheAttributeForm) {
  ::setenv("PROTOCOL_TEST_SECRET", "from-the-environment", 1);
  Attribute url;
  url.type = Type::kString;
  url.optional = true;
  url.description = "where";
  // The variable is set while the text is written, so looking it up would put its value in the
  // output. The fallback is what must appear as the default.
  url.env_default = {{"PROTOCOL_TEST_SECRET"}, Value("https://fallback")};
  Attribute secret;
  secret.type = Type::kString;
  secret.required = true;
  secret.sensitive = true;
  // The default of a sensitive attribute must not appear anywhere in the text, and its "default"
  // member is left out altogether rather than written as null.
  secret.default_value = Value("hidden");
  Attribute email;
  email.type = Type::kString;
  email.optional = true;
  // The dotted text becomes a list of path steps, ["contact","address"]. The contact block
  // declares no "address", so the writer passes on the path without needing its target to exist.
  email.conflicts_with = {"contact.address"};
  Attribute contact;
  contact.type = Type::kList;
  contact.optional = true;
  contact.min_items = 1;
  contact.max_items = 2;
  contact.block = std::make_shared<Resource>();
  contact.block->schema = {{"email", makeAttribute(email)}};
  Attribute count;
  count.type = Type::kInt;
  count.optional = true;
  count.force_new = true;
  count.description = "how many \"parts\"\n\u00fcber alles";
  count.default_value = Value(int64_t{3});
  Schema schema = {{"url", makeAttribute(url)},
                   {"secret", makeAttribute(secret)},
                   {"count", makeAttribute(count)},
                   {"tags", attr(Type::kSet)},
                   {"contact", makeAttribute(contact)}};

  // The checks from here on are EXPECT, so one that fails does not return before the variable is
  // unset at the end.
  std::string text;
  appendBlockText(text, schema);
  Json block = Json::parse(text);
  // Members in a dumped document's order and form: the text is its own dump.
  EXPECT_EQ(block.dump(), text);
  EXPECT_EQ(text.find("from-the-environment"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  const Json& a = block["attributes"];
  EXPECT_EQ(a["url"], Json::parse(R"({"type":"string","required":false,"optional":true,
      "computed":false,"sensitive":false,"force_new":false,"description":"where",
      "default":"https://fallback"})"));
  EXPECT_EQ(a["count"]["default"], 3);
  EXPECT_EQ(a["count"]["description"], "how many \"parts\"\n\u00fcber alles");
  EXPECT_EQ(a["secret"]["sensitive"], true);
  EXPECT_FALSE(a["secret"].contains("default"));
  EXPECT_EQ(a["tags"]["elem"], Json::parse(R"({"type":"string"})"));
  EXPECT_EQ(a["contact"]["min_items"], 1);
  EXPECT_EQ(a["contact"]["max_items"], 2);
  // The elem of a block holds an "attributes" object of the same form as the outer one, where the
  // elem of plain values holds just a "type".
  const Json& element = a["contact"]["elem"]["attributes"];
  EXPECT_EQ(element["email"]["conflicts_with"], Json::parse(R"([["contact","address"]])"));
  ::unsetenv("PROTOCOL_TEST_SECRET");
}

// A request line around a params text.
std::string lineOf(const std::string& params) {
  // The params text is spliced in unchecked, so a caller can pass broken JSON and get a line that
  // is broken at exactly that place.
  return R"({"id":1,"jsonrpc":"2.0","method":"PlanResourceChange","params":)" + params + "}";
}

TEST(ReadRequestLine, ReadsThePlainFormStraightIntoValues) {
  std::optional<RequestLine> line = readRequestLine(
      R"({"id":"r-1","jsonrpc":"2.0","method":"ApplyResourceChange","params":{)"
      R"("config":{"a":{"$unknown":true},"b":[1,-2,2.5,18446744073709551615,"x",null,true],)"
      R"("c":{"k":1,"k":2}},"prior_state":null,"state":{"$unknown":true},"type":"t"}})");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->id, "r-1");
  EXPECT_EQ(line->method, "ApplyResourceChange");
  EXPECT_EQ(line->type, "t");
  // A params member given as null is listed by name in nulls, which keeps it apart from one that
  // was not sent.
  EXPECT_EQ(line->nulls, (std::set<std::string, std::less<>>{"prior_state"}));
  const Value::Map& config = line->objects.at("config");
  EXPECT_TRUE(config.at("a").isUnknown());
  // Whole numbers that fit int64_t stay integers. 18446744073709551615 is 2^64 - 1, above that
  // range, so it becomes a double.
  EXPECT_EQ(config.at("b"),
            Value(Value::List{Value(int64_t{1}), Value(int64_t{-2}), Value(2.5),
                              Value(18446744073709551615.0), Value("x"), Value(), Value(true)}));
  // A repeated name: the later value wins, as in the document.
  EXPECT_EQ(config.at("c"), Value(Value::Map{{"k", Value(int64_t{2})}}));
  // A member of params is an object even when it looks like the marker.
  EXPECT_EQ(line->objects.at("state"), (Value::Map{{"$unknown", Value(true)}}));

  // Members may come in any order, and params may be missing. A numeric id stays a number, so the
  // answer can repeat it as it was sent.
  std::optional<RequestLine> no_params =
      readRequestLine(R"({"method":"GetSchema","jsonrpc":"2.0","id":7})");
  ASSERT_TRUE(no_params);
  EXPECT_EQ(no_params->id, 7);
  EXPECT_FALSE(no_params->type);
}

TEST(ReadRequestLine, LeavesAllElseToTheDocument) {
  // The arrays alone are kMaxPlainDepth deep, and the line, params and config objects around them
  // take the nesting past it.
  const std::string deep = std::string(kMaxPlainDepth, '[') + std::string(kMaxPlainDepth, ']');
  // A refusal here means only that the one-pass reader does not take the line, so broken texts and
  // valid JSON stand side by side. A repeated name is refused in the request or in params, as with
  // two "type" members, although inside config the later value simply wins. 18446744073709551616
  // is one above the largest number taken.
  const std::string cases[] = {
      "not json",
      "",
      "[1]",
      R"("a")",
      lineOf("{}") + " x",
      lineOf(R"({"config":{"a":1e400}})"),
      lineOf(R"({"config":{"a":"\u00"}})"),
      // Well-formed, but the library's to read: an escape by code, numbers
      // beyond the range of their kind, a byte order mark.
      lineOf(R"({"config":{"a":"\u0041"}})"),
      lineOf(R"({"config":{"a":18446744073709551616}})"),
      lineOf(R"({"config":{"a":-9223372036854775809}})"),
      lineOf(R"({"config":{"a":1e-400}})"),
      "\xEF\xBB\xBF" + lineOf("{}"),
      R"({"jsonrpc":"2.0","method":"GetSchema"})",  // a notification
      R"({"id":null,"jsonrpc":"2.0","method":"GetSchema"})",
      R"({"id":{},"jsonrpc":"2.0","method":"GetSchema"})",
      R"({"id":1,"jsonrpc":"1.0","method":"GetSchema"})",
      R"({"id":1,"jsonrpc":"2.0","method":5})",
      R"({"id":1,"jsonrpc":"2.0"})",
      R"({"id":1,"id":2,"jsonrpc":"2.0","method":"GetSchema"})",
      R"({"id":1,"jsonrpc":"2.0","method":"GetSchema","extra":true})",
      R"({"id":1,"jsonrpc":"2.0","method":"GetSchema","params":null})",
      R"({"id":1,"jsonrpc":"2.0","method":"GetSchema","params":[]})",
      lineOf(R"({"progress":true})"),
      lineOf(R"({"id":"x"})"),
      lineOf(R"({"config":[]})"),
      lineOf(R"({"type":"a","type":"b"})"),
      lineOf(R"({"type":{},"type":"b"})"),
      lineOf(R"({"config":{},"config":null})"),
      lineOf(R"({"config":{"a":)" + deep + "}}"),
  };
  for (const std::string& c : cases) {
    EXPECT_FALSE(readRequestLine(c)) << c;
  }
}

// Random JSON texts in the forms the one-pass reader takes, with white space
// between their tokens.
class RandomJson {
 public:
  // A fixed seed repeats the same texts on every run with a given standard library, so a failure
  // can be reproduced.
  explicit RandomJson(uint32_t seed) : random_(seed) {}

  std::string object(int depth) { return items('{', '}', depth, true); }

  // The empty text is listed twice, so two picks in five put nothing between tokens. The others
  // use the four white space characters JSON allows.
  std::string space() {
    static const char* kSpaces[] = {"", "", " ", "\n\t", "\r "};
    return kSpaces[pick(std::size(kSpaces))];
  }

 private:
  // Gives an index from 0 to n - 1. n must be at least 1, because 0 - 1 wraps round to the largest
  // size_t.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  // The pieces are already in escaped form, so any run of them is a valid string. None uses an
  // escape by code, which the one-pass reader does not take. One text in four is empty, so names
  // repeat within an object and the later value has to win. The last piece puts structural
  // characters where they must not count as structure.
  std::string text() {
    static const char* kPieces[] = {
        "a",      "Zq",     "\\\"",       "\\\\",     "\\/", "\\b\\f\\n\\r\\t",
        "\u00e9", "\u4e2d", "\U0001F600", "$unknown", " ",   "}],:"};
    std::string out = "\"";
    for (size_t n = pick(4); n > 0; --n)
      out += kPieces[pick(std::size(kPieces))];
    return out + "\"";
  }

  // The numbers sit at the edges of int64_t, of its unsigned counterpart and of double, but none
  // goes beyond them, since the reader would leave such a line to the document.
  std::string number() {
    static const char* kNumbers[] = {"0",
                                     "-0",
                                     "7",
                                     "-12",
                                     "9223372036854775807",
                                     "-9223372036854775808",
                                     "9223372036854775808",
                                     "18446744073709551615",
                                     "0.5",
                                     "-2.25",
                                     "1e5",
                                     "1E-3",
                                     "-2.5e+10",
                                     "123456789.987654321e-5",
                                     "1.7976931348623157e308",
                                     "0.1",
                                     "2.2250738585072014e-308",
                                     "100000000000000000000000.0"};
    return kNumbers[pick(std::size(kNumbers))];
  }

  // Cases 6 to 8 nest further and have to stay last: from depth 5 on, the pick is among the first
  // six alone, which ends the recursion. Starting at object(0), containers go six deep, and the
  // unknown marker of case 4 can add a seventh level.
  std::string value(int depth) {
    switch (pick(depth < 5 ? 9 : 6)) {
      case 0:
        return text();
      case 1:
      case 2:
        return number();
      case 3:
        return std::string(std::array{"true", "false", "null"}[pick(3)]);
      case 4:
        return "{" + space() + R"("$unknown")" + space() + ":" + space() + "true}";
      case 5:
        return text();
      case 6:
      case 7:
        return object(depth + 1);
      default:
        return items('[', ']', depth + 1, false);
    }
  }

  // Writes up to three items. n is drawn once, in the loop's first part, because a fresh pick on
  // each pass would change the odds of stopping.
  std::string items(char open, char close, int depth, bool members) {
    std::string out(1, open);
    out += space();
    for (size_t i = 0, n = pick(4); i < n; ++i) {
      if (i > 0) out += "," + space();
      if (members) out += text() + space() + ":" + space();
      out += value(depth) + space();
    }
    return out + close;
  }

  std::mt19937 random_;
};

// The configuration of a request line, as the document path reads it
// without a schema; nullopt when the line is not JSON.
std::optional<Value::Map> documentConfig(const std::string& line) {
  // With exceptions turned off, a bad line gives a discarded value, which is tested first. Each
  // contains comes before its [], since [] on a document that is not const would add the missing
  // member.
  Json doc = Json::parse(line, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("params") ||
      !doc["params"].is_object() || !doc["params"].contains("config") ||
      !doc["params"]["config"].is_object()) {
    return std::nullopt;
  }
  Diagnostics problems;
  // Against an empty schema every name is undeclared, so values are decoded by their form alone,
  // as the one-pass reader does without a schema.
  Value::Map config = decodeConfig(Schema{}, doc["params"]["config"], problems);
  EXPECT_TRUE(problems.empty());
  return config;
}

// The one-pass reader reads JSON as the library does: every random line in
// the forms it takes gives what the document gives, and no line that the
// library refuses is taken, however it was broken.
TEST(ReadRequestLine, ReadsAsTheLibraryReads) {
  // At the edges of what JSON allows: each taken, or refused, as the library does.
  const std::string taken[] = {"\"\xC2\x80\xDF\xBF\"",
                               "\"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\"",
                               "\"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"",
                               "-0",
                               "0e0",
                               "-0.0E+00",
                               "[]",
                               "{}"};
  for (const std::string& v : taken) {
    const std::string line = lineOf(R"({"config":{"a":)" + v + "}}");
    std::optional<RequestLine> read = readRequestLine(line);
    ASSERT_TRUE(read) << v;
    EXPECT_EQ(read->objects.at("config"), documentConfig(line)) << v;
  }
  // The first strings break UTF-8: forms longer than needed, a surrogate, code points above
  // U+10FFFF, a stray continuation byte and a sequence cut short. After them come a raw control
  // character, bad escapes, malformed numbers and literals, and misplaced commas and colons.
  const std::string refused[] = {"\"\xC0\xAF\"",
                                 "\"\xC1\xBF\"",
                                 "\"\xE0\x9F\xBF\"",
                                 "\"\xED\xA0\x80\"",
                                 "\"\xF0\x8F\xBF\xBF\"",
                                 "\"\xF4\x90\x80\x80\"",
                                 "\"\xF5\x80\x80\x80\"",
                                 "\"\x80\"",
                                 "\"\xE2\x82\"",
                                 "\"\x01\"",
                                 R"("\x")",
                                 R"("\)",
                                 "01",
                                 "-01",
                                 "1.",
                                 ".5",
                                 "1e",
                                 "1e+",
                                 "+1",
                                 "-",
                                 "tru",
                                 "nul",
                                 "[1,]",
                                 "[,1]",
                                 R"({"b":1,})",
                                 "{,}",
                                 R"({"b" 1})",
                                 "{1:2}",
                                 "[1 2]"};
  for (const std::string& v : refused) {
    const std::string line = lineOf(R"({"config":{"a":)" + v + "}}");
    // Asking the library first shows that the case really is invalid JSON, so a wrong entry in the
    // table fails here and not as a fault of the reader.
    EXPECT_FALSE(Json::accept(line)) << v;
    EXPECT_FALSE(readRequestLine(line)) << v;
  }

  RandomJson random(21);
  // The damage has a generator of its own, so changing how lines are broken leaves the sequence of
  // random documents as it was.
  std::mt19937 breaks(21);
  // These bytes matter to the grammar or to UTF-8, so a damaged line often stays close to valid
  // JSON, where the two readers are likeliest to differ.
  const std::string kBreaking =
      " {}[]\",:\\0123456789aeE.+-tfnu\x01\x7f\x80\xbf\xc0\xc3\xe0\xed\xf0\xf4\xff";
  for (int i = 0; i < 3000; ++i) {
    const std::string line = random.space() +
                             lineOf(R"({"config":)" + random.space() + random.object(0) + "}") +
                             random.space();
    SCOPED_TRACE(line);
    std::optional<RequestLine> read = readRequestLine(line);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->objects.at("config"), documentConfig(line));

    std::string broken = line;
    // The position may fall anywhere in the line, in the request around the configuration as well
    // as inside it.
    const size_t at = std::uniform_int_distribution<size_t>(0, broken.size() - 1)(breaks);
    const char byte =
        kBreaking[std::uniform_int_distribution<size_t>(0, kBreaking.size() - 1)(breaks)];
    // The rounds take turns: i = 0 overwrites a byte, i = 1 inserts one and i = 2 removes one,
    // then the cycle starts again. Overwriting may pick the byte already there and leave the line
    // whole.
    switch (i % 3) {
      case 0:
        broken[at] = byte;
        break;
      case 1:
        broken.insert(at, 1, byte);
        break;
      default:
        broken.erase(at, 1);
    }
    SCOPED_TRACE(broken);
    std::optional<RequestLine> read_broken = readRequestLine(broken);
    // What the library refuses must be refused. A line that both take must give equal values. A
    // line that only the library takes is no failure, as it goes to the document. Losing one
    // letter of "config" leaves valid JSON without that member, hence the contains.
    if (!Json::accept(broken)) {
      EXPECT_FALSE(read_broken);
    } else if (read_broken && read_broken->objects.contains("config")) {
      EXPECT_EQ(read_broken->objects.at("config"), documentConfig(broken));
    }
  }
}

// What a line read in one pass settles into is what decodeConfig gives the
// document, and whatever decodeConfig reports is left to it.
TEST(SettleConfig, GivesWhatDecodeConfigGives) {
  // plain says whether settleConfig is to finish the job itself. It must be true exactly when
  // decodeConfig reports nothing, and the loop checks both against it. {"$unknown":false} is not
  // the marker, so it counts as an object where a string belongs.
  struct Case {
    std::string config;
    bool plain;
  } cases[] = {
      {R"({"name":{"$unknown":true},"count":"5","tags":["b",{"$unknown":true},null],)"
       R"("headers":{"Accept":"text/plain","x":{"$unknown":true}},)"
       R"("metric":{"name":"cpu","tags":["x"]},"undeclared":{"kept":[1,2.5,null]}})",
       true},
      {R"({"metric":[{"name":"cpu"},{"$unknown":true}],"uuids":{"$unknown":true}})", true},
      {R"({"metric":{"$unknown":true},"name":null,"count":18446744073709551615})", true},
      {R"({"undeclared":)" + std::string(31, '[') + std::string(31, ']') + "}", true},
      {R"({"undeclared":)" + std::string(33, '[') + std::string(33, ']') + "}", false},
      {R"({"name":["a"]})", false},
      {R"({"count":{"a":1}})", false},
      {R"({"name":{"$unknown":false}})", false},
      {R"({"tags":"a"})", false},
      {R"({"tags":["a",["b"]]})", false},
      {R"({"uuids":{"a":"b"}})", false},
      {R"({"headers":["a"]})", false},
      {R"({"headers":{"Accept":{"x":1}}})", false},
      {R"({"metric":"cpu"})", false},
      {R"({"metric":[{"name":"a"},"b"]})", false},
      {R"({"metric":[{"tags":{"a":1}}]})", false},
      {R"({"metric":{"tags":"a"}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // The reader has no schema and takes every one of these lines, so a refusal below comes from
    // settleConfig alone.
    std::optional<RequestLine> line = readRequestLine(lineOf(R"({"config":)" + c.config + "}"));
    ASSERT_TRUE(line);
    // settleConfig works in place, so it gets a copy. After a false return the contents are not
    // examined.
    Value::Map settled = line->objects.at("config");
    ASSERT_EQ(settleConfig(fixture(), settled), c.plain);
    Diagnostics problems;
    Value::Map decoded = decodeConfig(fixture(), Json::parse(c.config), problems);
    EXPECT_EQ(problems.empty(), c.plain);
    if (c.plain) {
      EXPECT_EQ(settled, decoded);
    }
  }
}

TEST(SettleState, IdIsTheIdentifier) {
  // An empty id and nullopt differ: a null or missing id settles as "", while 7 or an unknown is
  // refused. The unknown is refused even where the schema declares id as a string, although other
  // string attributes may be unknown.
  struct Case {
    const char* state;
    bool declares_id;
    std::optional<std::string> id;  // nullopt: left to the document
  } cases[] = {
      {R"({"id":"/check_bundle/1","name":"a"})", false, "/check_bundle/1"},
      {R"({"id":"/broker/1","name":"a"})", true, "/broker/1"},
      {R"({"id":null,"name":"a"})", false, ""},
      {R"({"name":"a"})", false, ""},
      {R"({"id":7,"name":"a"})", false, std::nullopt},
      {R"({"id":{"$unknown":true},"name":"a"})", true, std::nullopt},
      {R"({"id":"x","name":["a"]})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Schema schema = fixture();
    if (c.declares_id) schema.emplace("id", attr(Type::kString));
    std::optional<RequestLine> line =
        readRequestLine(lineOf(std::string(R"({"state":)") + c.state + "}"));
    ASSERT_TRUE(line);
    State settled;
    ASSERT_EQ(settleState(schema, line->objects.at("state"), settled), c.id.has_value());
    Diagnostics problems;
    State decoded = decodeState(schema, Json::parse(c.state), problems);
    EXPECT_EQ(problems.empty(), c.id.has_value());
    // A refused state has nothing to compare. For the rest, comparing the attributes also shows
    // that id is kept among them just when the schema declares it.
    if (!c.id) continue;
    EXPECT_EQ(settled.id, *c.id);
    EXPECT_EQ(settled.id, decoded.id);
    EXPECT_EQ(settled.attributes, decoded.attributes);
  }
}

}  // namespace
}  // namespace sdk
