// The record-to-state conversions of the two data sources, from service
// answers written by hand.
#include <gtest/gtest.h>

#include <string>

#include "apiclient/record_codec.h"
#include "base/format.h"
#include "nivora/data_source_nivora_account.h"
#include "nivora/data_source_nivora_collector.h"

namespace {

using sdk::Value;
using List = Value::List;
using Map = Value::Map;

// `details` is spliced in as raw JSON, so callers pass a whole array or the literal null, not a
// bare object. A decoding failure is recorded and an empty Broker returned, so the calling test
// carries on and fails on its own checks too.
apiclient::Broker broker(const std::string& details) {
  auto b =
      apiclient::decode<apiclient::Broker>(R"({"_cid":"/broker/7","_details":)" + details + "}");
  // EXPECT rather than ASSERT, because ASSERT returns void and this function returns a Broker. The
  // streamed text is evaluated only on failure, so error() is not called on a good result.
  EXPECT_TRUE(b.has_value()) << b.error().text;
  return b.value_or(apiclient::Broker{});
}

// Whole maps are compared, so a key that should be absent fails a case just as a wrong value does:
// cluster_ip is in the first record but not in its wanted map. A port of 0 is written while an
// external_port of 0 is not, and cn is written even when empty.
TEST(CollectorDetailsToState, WritesEachKeyOnlyUnderItsRule) {
  struct Case {
    const char* name;
    const char* detail;
    Map want;
  };
  const Case cases[] = {
      {"every key present",
       R"({"cn":"a","cluster_ip":"10.0.0.1","external_host":"h","external_port":43191,)"
       R"("ipaddress":"127.0.0.1","minimum_version_required":17,"modules":["http","json"],)"
       R"("port":43191,"skew":"0.1","status":"active","version":18})",
       {{"cn", "a"},
        {"external_host", "h"},
        {"external_port", 43191},
        {"ip", "127.0.0.1"},
        {"min_version", 17},
        {"modules", List{"http", "json"}},
        {"port", 43191},
        {"skew", "0.1"},
        {"status", "active"},
        {"version", 18}}},
      {"zero port and version bound, null ip and version, empty modules and status",
       R"({"cn":"b","external_host":null,"external_port":0,"ipaddress":null,)"
       R"("minimum_version_required":0,"modules":[],"port":0,"skew":null,"status":"",)"
       R"("version":null})",
       {{"cn", "b"}, {"port", 0}}},
      {"only the common name", R"({"cn":""})", {{"cn", ""}}},
  };
  for (const Case& c : cases) {
    List got = nivora::collectorDetailsToState(broker(std::string("[") + c.detail + "]"));
    // Stops the test before got[0] could index an empty list.
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], Value(c.want)) << c.name << ": " << base::format("%#v", got[0]);
  }
}

TEST(CollectorDetailsToState, KeepsRecordOrderAndHandlesNoDetails) {
  // The names run z then a, so a conversion that sorted its output would fail here.
  List two = nivora::collectorDetailsToState(broker(R"([{"cn":"z"},{"cn":"a"}])"));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], Value(Map{{"cn", "z"}}));
  EXPECT_EQ(two[1], Value(Map{{"cn", "a"}}));
  EXPECT_TRUE(nivora::collectorDetailsToState(broker("null")).empty());
}

TEST(AccountBlocks, OneElementPerEntryInRecordOrder) {
  auto a = apiclient::decode<apiclient::Account>(R"({
    "_cid": "/account/3",
    "invites": [{"email": "b@example.com", "role": "Normal"}, {"email": "a@example.com", "role": "Admin"}],
    "_usage": [{"_limit": 50, "_type": "Host", "_used": 7}],
    "users": [{"role": "Admin", "user": "/user/9"}]
  })");
  ASSERT_TRUE(a.has_value()) << a.error().text;
  EXPECT_EQ(Value(nivora::accountInvitesToState(*a)),
            Value(List{Map{{"email", "b@example.com"}, {"role", "Normal"}},
                       Map{{"email", "a@example.com"}, {"role", "Admin"}}}));
  EXPECT_EQ(Value(nivora::accountUsageToState(*a)),
            Value(List{Map{{"limit", 50}, {"type", "Host"}, {"used", 7}}}));
  // The record's `user` is stored as `id`.
  EXPECT_EQ(Value(nivora::accountUsersToState(*a)),
            Value(List{Map{{"id", "/user/9"}, {"role", "Admin"}}}));

  // A default-constructed account covers lists that no decoding has filled.
  apiclient::Account empty;
  EXPECT_TRUE(nivora::accountInvitesToState(empty).empty());
  EXPECT_TRUE(nivora::accountUsageToState(empty).empty());
  EXPECT_TRUE(nivora::accountUsersToState(empty).empty());
}

}  // namespace
