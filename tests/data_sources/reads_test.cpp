// The two reads through an in-memory transport: the one request each sends,
// what they store, and the answers they refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nivora/data_source_nivora_account.h"
#include "nivora/data_source_nivora_collector.h"
#include "tests/support/fake_transport.h"

namespace {

using sdk::Value;

// `route` is used twice: it is the key the answer is scripted under and the request the read must
// have sent.
struct ReadCase {
  const char* name;
  Value::Map config;
  const char* route;  // the one request expected
  test::FakeAnswer answer;
  const char* error;  // "" for success
  const char* id;     // the identifier afterwards
};

// Takes a pointer range so that case arrays of different lengths can share it. Each case gets its
// own transport and Data, so no request or identifier carries over to the next.
void runReads(const sdk::DataSource& source, const ReadCase* begin, const ReadCase* end) {
  for (const ReadCase* c = begin; c != end; ++c) {
    auto fake = std::make_shared<test::FakeTransport>();
    fake->script(c->route, c->answer);
    sdk::Data d = sdk::Data::forConfig(source.schema, c->config);
    // The test keeps its own reference to the transport, so the recorded routes can still be
    // inspected after the read.
    base::Status s = source.read(d, test::fakeProviderContext(fake));
    // error() is touched only when the read failed. The text is compared whole, so a changed
    // prefix or an added word fails the case.
    EXPECT_EQ(s ? "" : s.error().text, c->error) << c->name;
    EXPECT_EQ(d.id(), c->id) << c->name;
    // Checked for failures as well: a refused answer must not lead to a second request.
    EXPECT_EQ(fake->routes(), std::vector<std::string>{c->route}) << c->name;
  }
}

// With no id configured, the null-body error names /account/current, the path that was asked for.
// Cases that set only `.body` leave the status at FakeAnswer's default, which the read has to take
// as success.
TEST(AccountRead, SendsOneRequestAndRefusesAnEmptyAnswer) {
  const ReadCase cases[] = {
      {"current by default",
       {},
       "GET /account/current",
       {.body = R"({"_cid":"/account/4","name":"ops"})"},
       "",
       "/account/4"},
      {"named",
       {{"id", "/account/4"}},
       "GET /account/4",
       {.body = R"({"_cid":"/account/4"})"},
       "",
       "/account/4"},
      {"service error unchanged",
       {},
       "GET /account/current",
       {.status = 403, .body = "denied"},
       "fetching account: API response code 403: denied",
       ""},
      {"null body",
       {},
       "GET /account/current",
       {.body = "null"},
       "the service returned no account for \"/account/current\"",
       ""},
  };
  runReads(nivora::dataSourceNivoraAccount(), std::begin(cases), std::end(cases));
}

TEST(AccountRead, StoresTheRecordFieldsUnderTheirAttributes) {
  auto fake = std::make_shared<test::FakeTransport>();
  fake->script("GET /account/current",
               {.body = R"({"_cid":"/account/4","country_code":"NL","state_prov":null,)"
                        R"("_owner":"/user/2","_contact_groups":["/contact_group/9"],)"
                        R"("_ui_base_url":"https://ui/","address1":"Main 1"})"});
  const sdk::DataSource source = nivora::dataSourceNivoraAccount();
  sdk::Data d = sdk::Data::forConfig(source.schema, {});
  // Stops here on failure, as the attributes checked below would not have been stored.
  ASSERT_TRUE(source.read(d, test::fakeProviderContext(fake)));
  EXPECT_EQ(d.get("country"), Value("NL"));
  // The record's null state_prov reads back as an empty string.
  EXPECT_EQ(d.get("state"), Value(""));
  EXPECT_EQ(d.get("owner"), Value("/user/2"));
  EXPECT_EQ(d.get("contact_groups"), Value(Value::List{"/contact_group/9"}));
  EXPECT_EQ(d.get("ui_base_url"), Value("https://ui/"));
  EXPECT_EQ(d.get("address1"), Value("Main 1"));
  EXPECT_EQ(d.get("id"), Value("/account/4"));
  // The read leaves `current` out of what it writes, even though it fetched the current account.
  EXPECT_FALSE(d.writes().contains("current"));
}

// A record with a name but no CID is refused with the same message as a null body, so it is the
// CID that decides whether a collector came back. A 404 is an error like any other status, and a
// null latitude does not stop a read. Each failure leaves the identifier empty.
TEST(CollectorRead, SendsOneRequestAndRefusesAnEmptyAnswer) {
  const ReadCase cases[] = {
      {"by id",
       {{"id", "/broker/3"}},
       "GET /broker/3",
       {.body = R"({"_cid":"/broker/3","_name":"c3","_latitude":null})"},
       "",
       "/broker/3"},
      {"null body",
       {{"id", "/broker/3"}},
       "GET /broker/3",
       {.body = "null"},
       "the service returned no collector for \"/broker/3\"",
       ""},
      {"no CID",
       {{"id", "/broker/3"}},
       "GET /broker/3",
       {.body = R"({"_name":"c3"})"},
       "the service returned no collector for \"/broker/3\"",
       ""},
      {"missing",
       {{"id", "/broker/3"}},
       "GET /broker/3",
       {.status = 404, .body = "gone"},
       "fetching broker: API response code 404: gone",
       ""},
  };
  runReads(nivora::dataSourceNivoraCollector(), std::begin(cases), std::end(cases));
}

}  // namespace
