// The five operations of nivora_rule_set through the in-memory transport:
// what is sent, what is stored, and the error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nivora/utils.h"
#include "tests/rules/rules_fixture.h"
#include "tests/support/fake_transport.h"

namespace nivora {
namespace {

using rulestest::configMap;
using rulestest::Json;
using rulestest::ruleSetConfig;
using rulestest::ruleSetSchema;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// One rule: above 90, notify one group at severity 2.
Json pageOnHighLatency() {
  // No after is given, so the wait is sent as 0. kSent spells out this very configuration, so
  // change the two together.
  return ruleSetConfig({{{"then", {{{"notify", {"/contact_group/4"}}, {"severity", 2}}}},
                         {"value", {{{"max_value", "90"}}}}}});
}

// Compared byte for byte with the request body, so key order, the nulls for unset attributes and
// the empty lists of unused severities all count.
constexpr char kSent[] =
    R"({"check":"/check/1","contact_groups":{"1":[],"2":["/contact_group/4"],"3":[],"4":[],)"
    R"("5":[]},"link":null,"metric_name":"duration","metric_tags":null,"metric_type":"numeric",)"
    R"("notes":null,"rules":[{"criteria":"max value","severity":2,"value":"90","wait":0}],)"
    R"("tags":null})";

// The record as the service keeps it.
std::string stored(std::string_view cid = "/rule_set/1") {
  // This tag is not in what was sent, so a test that finds team:web in the resource data knows it
  // came from the service's answer and not from the configuration.
  Json r = Json::parse(kSent);
  r["_cid"] = cid;
  r["tags"] = {"team:web"};
  return r.dump();
}

class RuleSetOperationsTest : public ::testing::Test {
 protected:
  sdk::Data createData(const Json& config) {
    return sdk::Data::forCreate(ruleSetSchema(), configMap(config));
  }
  sdk::Data storedData(std::string id) {
    return sdk::Data::forStored(ruleSetSchema(), sdk::State{.id = std::move(id)});
  }
  sdk::Data updateData(const Json& config, std::string id) {
    return sdk::Data::forUpdate(ruleSetSchema(), configMap(config),
                                sdk::State{.id = std::move(id)});
  }

  // Declared before meta, which is initialised from it: members are built in declaration order,
  // and swapping the two would pass on a pointer not yet constructed.
  std::shared_ptr<test::FakeTransport> fake = std::make_shared<test::FakeTransport>();
  sdk::Context meta = test::fakeProviderContext(fake);
};

TEST_F(RuleSetOperationsTest, CreateSendsTheRecordThenReads) {
  fake->script("POST /rule_set", {.body = stored()});
  // The GET route comes from the _cid in the POST's answer, since the data has no identifier of
  // its own yet.
  fake->script("GET /rule_set/1", {.body = stored()});
  sdk::Data d = createData(pageOnHighLatency());
  ASSERT_TRUE(ruleSetCreate(d, meta));
  EXPECT_THAT(fake->routes(), ElementsAre("POST /rule_set", "GET /rule_set/1"));
  EXPECT_EQ(fake->requests()[0].body, kSent);
  EXPECT_EQ(d.id(), "/rule_set/1");
  // Attributes the record does not carry come back as empty texts, false or empty lists instead of
  // being left out, and a wait of 0 comes back as an empty after.
  EXPECT_EQ(sdk::encodeValue(d.get("if")),
            Json::parse(R"([{"then":[{"after":"","notify":["/contact_group/4"],"severity":2}],)"
                        R"("value":[{"absent":"","changed":false,"contains":"","match":"",)"
                        R"("max_value":"90","min_value":"","not_contain":"","not_match":"",)"
                        R"("over":[]}]}])"));
  EXPECT_EQ(d.get("link"), sdk::Value(""));
  EXPECT_EQ(sdk::encodeValue(d.get("tags")), Json({"team:web"}));
}

TEST_F(RuleSetOperationsTest, CreateRefusals) {
  // Refused before anything is sent.
  sdk::Data d = createData(ruleSetConfig({{{"then", {Json::object()}}}}));
  // The only rule has a then but no value, so there is no criteria to send. Create puts its own
  // prefix before the parse error; update returns the same error bare.
  base::Status s = ruleSetCreate(d, meta);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text,
            "error parsing rule set schema during create: rule 0 for check ID /check/1 has an "
            "empty criteria");
  EXPECT_THAT(fake->routes(), IsEmpty());

  // Refused by the service: nothing to record.
  fake->script("POST /rule_set", {.status = 400, .body = "no such check"});
  sdk::Data refused = createData(pageOnHighLatency());
  s = ruleSetCreate(refused, meta);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().text, StartsWith("error creating rule set: "));
  EXPECT_THAT(s.error().text, ::testing::HasSubstr("API response code 400: no such check"));
  EXPECT_EQ(refused.id(), "");
}

TEST_F(RuleSetOperationsTest, UpdateSendsTheWholeRecordToItsCID) {
  // Answers for one route are used in the order scripted: the first update gets the success, the
  // second the 404. One GET is enough, as the failed update ends with the PUT's error.
  fake->script("PUT /rule_set/1", {.body = stored()});
  fake->script("PUT /rule_set/1", {.status = 404, .body = "gone"});
  fake->script("GET /rule_set/1", {.body = stored()});
  sdk::Data d = updateData(pageOnHighLatency(), "/rule_set/1");
  ASSERT_TRUE(ruleSetUpdate(d, meta));
  EXPECT_THAT(fake->routes(), ElementsAre("PUT /rule_set/1", "GET /rule_set/1"));
  // kSent + 1 skips the opening brace, so the expected body runs
  // {"_cid":"/rule_set/1","check":"/check/1" and so on. This works only while kSent starts with
  // that brace.
  EXPECT_EQ(fake->requests()[0].body, R"({"_cid":"/rule_set/1",)" + std::string(kSent + 1));

  base::Status s = ruleSetUpdate(d, meta);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().text, StartsWith("unable to update rule set \"/rule_set/1\": Unable to "
                                         "update rule set /rule_set/1: "));

  // A configuration that cannot be sent: its error, unwrapped.
  sdk::Data bad = updateData(ruleSetConfig({{{"then", {Json::object()}}}}), "/rule_set/1");
  EXPECT_EQ(ruleSetUpdate(bad, meta).error().text,
            "rule 0 for check ID /check/1 has an empty criteria");
}

TEST_F(RuleSetOperationsTest, DeleteAndExists) {
  fake->script("DELETE /rule_set/1", {.status = 403, .body = "not yours"});
  fake->script("DELETE /rule_set/1", {.status = 204});
  sdk::Data d = storedData("/rule_set/1");
  // This call gets the 403. The identifier has to survive it, or the host would lose track of a
  // rule set that still exists; the 204 of the second call clears it.
  base::Status s = ruleSetDelete(d, meta);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().text, StartsWith("unable to delete rule set \"/rule_set/1\": "));
  EXPECT_EQ(d.id(), "/rule_set/1");
  fake->clearRequests();
  ASSERT_TRUE(ruleSetDelete(d, meta));
  EXPECT_EQ(d.id(), "");

  // A missing rule set is an error, not "gone".
  fake->script("GET /rule_set/2", {.status = 404, .body = "not found"});
  sdk::Data missing = storedData("/rule_set/2");
  // Exists has three outcomes in this test: an error for the 404, true for a record with a _cid,
  // and false for a record that arrives without one.
  base::Result<bool> exists = ruleSetExists(missing, meta);
  ASSERT_FALSE(exists);
  EXPECT_THAT(exists.error().text, ::testing::HasSubstr("API response code 404: not found"));

  fake->script("GET /rule_set/3", {.body = stored("/rule_set/3")});
  fake->script("GET /rule_set/4", {.body = R"({"check":"/check/1"})"});
  sdk::Data present = storedData("/rule_set/3"), blank = storedData("/rule_set/4");
  EXPECT_EQ(ruleSetExists(present, meta), true);
  EXPECT_EQ(ruleSetExists(blank, meta), false);
}

TEST_F(RuleSetOperationsTest, ReadsThatCannotBeStoredWriteNothing) {
  Json unknown = Json::parse(stored());
  // Only the criteria is spoilt and the rest of the record can be stored, so an attribute written
  // before the rules were converted would show up in writes().
  unknown["rules"][0]["criteria"] = "on fire";
  fake->script("GET /rule_set/1", {.body = unknown.dump()});
  sdk::Data d = storedData("/rule_set/1");
  base::Status s = ruleSetRead(d, meta);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, R"(PROVIDER BUG: Unsupported criteria "on fire")");
  EXPECT_TRUE(d.writes().empty());

  // A record without a CID clears the identifier.
  fake->script("GET /rule_set/2", {.body = R"({"check":"/check/1","rules":[]})"});
  sdk::Data blank = storedData("/rule_set/2");
  ASSERT_TRUE(ruleSetRead(blank, meta));
  EXPECT_EQ(blank.id(), "");
}

TEST_F(RuleSetOperationsTest, ImportDecodesTheIdentifier) {
  struct Case {
    const char* given;
    const char* id;
  };
  // %2F decodes to a slash, and an identifier without escapes passes through unchanged. The third
  // case ends in an escape that lacks a hex digit: the import still succeeds, but with an empty
  // identifier.
  for (const Case& c : {Case{"%2Frule_set%2F12", "/rule_set/12"},
                        Case{"/rule_set/12", "/rule_set/12"}, Case{"%2Frule_set%2", ""}}) {
    sdk::Data d = storedData(c.given);
    base::Result<std::vector<sdk::Data>> imported = importStatePassthroughUnescape(d, meta);
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->size(), 1u);
    EXPECT_EQ((*imported)[0].id(), c.id) << c.given;
  }

  // A decoded identifier that would change the request path is refused
  // before anything is sent.
  for (const char* id : {"/rule_set/../check_bundle/1", "/rule_set/1?x=1", "/rule_set/1#x"}) {
    // Dot segments, a query and a fragment would each change what is addressed: the first path
    // resolves to /check_bundle/1. Exists and read are both tried, since each makes a GET of its
    // own.
    sdk::Data d = storedData(id);
    EXPECT_FALSE(ruleSetExists(d, meta)) << id;
    EXPECT_FALSE(ruleSetRead(d, meta)) << id;
  }
  EXPECT_THAT(fake->routes(), IsEmpty());
}

}  // namespace
}  // namespace nivora
