// The wire form of values, states and schemas.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "sdk/protocol_json.h"
#include "sdk/protocol_text.h"

namespace sdk {
namespace {

AttributePtr attr(Type type, bool optional = true) {
  Attribute a;
  a.type = type;
  a.optional = optional;
  return makeAttribute(std::move(a));
}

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
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].severity, Diagnostic::Severity::kError);
    EXPECT_EQ(problems[0].attribute, c.path);
    EXPECT_NE(problems[0].summary.find(pathText(c.path)), std::string::npos) << problems[0].summary;
  }
}

TEST(DecodeConfig, AcceptsTheWireForms) {
  Diagnostics problems;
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

  decodeState(fixture(), Json::parse(R"({"id":7})"), problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].attribute, AttributePath{"id"});
}

TEST(EncodeState, HoldsEveryAttributeAndTheId) {
  // Keys "10" and "9": the set lists "10" first (byte-wise order of the keys).
  HashedSet tags(
      SetHash{"byLength", [](const Value& v) { return static_cast<int>(v.asString().size()); }});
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
  EXPECT_EQ(out.size(), fixture().size() + 1);
}

// States are written to text without a document; the bytes must be those of
// the document, dumped, for every kind of value and every awkward text.
TEST(StateText, IsTheDumpOfTheEncodedState) {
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
  };
  Schema plain = fixture();
  Schema with_id = fixture();
  with_id["id"] = attr(Type::kString);
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    Value::Map metric{{"name", Value(text)}, {"tags", Value(HashedSet())}};
    HashedSet metrics;
    metrics.add(Value(metric));
    State state{text,
                {{"name", Value(text)},
                 {"count", Value(int64_t{-9223372036854775807 - 1})},
                 {"tags", Value(Value::List{Value(text), Value::unknown()})},
                 {"uuids", Value(Value::List{Value(1.5), Value(1e300), Value(0.1), Value(true)})},
                 {"headers", Value(Value::Map{{text, Value(text)}, {"b", Value()}})},
                 {"metric", Value(metrics)},
                 {"undeclared", Value("dropped")}}};
    for (const Schema* schema : {&plain, &with_id}) {
      for (const Value& id : {Value(), Value(""), Value("attribute id"), Value(int64_t{7})}) {
        State s = state;
        s.attributes["id"] = id;
        std::string text_out;
        appendStateText(text_out, *schema, s);
        EXPECT_EQ(text_out, dumpText(encodeState(*schema, s)));
      }
    }
  }
  std::string none;
  appendStateText(none, fixture(), std::nullopt);
  EXPECT_EQ(none, "null");
}

TEST(EncodeBlock, ShowsTheAttributeForm) {
  ::setenv("PROTOCOL_TEST_SECRET", "from-the-environment", 1);
  Attribute url;
  url.type = Type::kString;
  url.optional = true;
  url.description = "where";
  url.env_default = {{"PROTOCOL_TEST_SECRET"}, Value("https://fallback")};
  Attribute secret;
  secret.type = Type::kString;
  secret.required = true;
  secret.sensitive = true;
  secret.default_value = Value("hidden");
  Attribute email;
  email.type = Type::kString;
  email.optional = true;
  email.conflicts_with = {"contact.address"};
  Attribute contact;
  contact.type = Type::kList;
  contact.optional = true;
  contact.min_items = 1;
  contact.max_items = 2;
  contact.block = std::make_shared<Resource>();
  contact.block->schema = {{"email", makeAttribute(email)}};
  Schema schema = {{"url", makeAttribute(url)},
                   {"secret", makeAttribute(secret)},
                   {"tags", attr(Type::kSet)},
                   {"contact", makeAttribute(contact)}};

  Json block = encodeBlock(schema);
  std::string text = block.dump();
  EXPECT_EQ(text.find("from-the-environment"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  const Json& a = block["attributes"];
  EXPECT_EQ(a["url"], Json::parse(R"({"type":"string","required":false,"optional":true,
      "computed":false,"sensitive":false,"force_new":false,"description":"where",
      "default":"https://fallback"})"));
  EXPECT_EQ(a["secret"]["sensitive"], true);
  EXPECT_FALSE(a["secret"].contains("default"));
  EXPECT_EQ(a["tags"]["elem"], Json::parse(R"({"type":"string"})"));
  EXPECT_EQ(a["contact"]["min_items"], 1);
  EXPECT_EQ(a["contact"]["max_items"], 2);
  const Json& element = a["contact"]["elem"]["attributes"];
  EXPECT_EQ(element["email"]["conflicts_with"], Json::parse(R"([["contact","address"]])"));
  ::unsetenv("PROTOCOL_TEST_SECRET");
}

}  // namespace
}  // namespace sdk
