// The API under /v2: CRUD of every stored object type, the service's own
// members, tokens, refusals, search and filters, the fixed records.
#include <algorithm>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/sim/sim_process.h"

namespace simtest {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// Bad text gives a discarded value here, not a parse exception.
json parse(const std::string& text) {
  return json::parse(text, nullptr, false);
}

// One stored object type. The table of these drives the create, fetch, update and delete test, and
// other tests borrow single bodies from it.
struct KindCase {
  std::string path;
  std::string body;    // a valid record of the kind
  std::string member;  // changed by the update
  // Put into the named member for the PUT and expected back as it was sent.
  json updated;
};

// The table is built on the first call and then shared; C++ makes that first build thread-safe,
// which matters as the concurrent test calls this from several threads. Tests pick entries by
// position: 0 is the check bundle, 1 the contact group, 2 the graph, 4 the rule set and 5 the
// worksheet. Add new kinds at the end, or those indexes point at the wrong body.
const std::vector<KindCase>& kindCases() {
  static const std::vector<KindCase> cases = {
      {"/check_bundle",
       R"({"brokers":["/broker/1"],"config":{"url":"https://example.com/"},"display_name":"web",)"
       R"("metric_limit":-1,"metrics":[{"name":"duration","status":"active","tags":[],)"
       R"("type":"numeric"}],"period":60,"status":"active","tags":["env:test"],)"
       R"("target":"example.com","timeout":10,"type":"http"})",
       "display_name", "web two"},
      {"/contact_group",
       R"({"alert_formats":{},"contacts":{"external":[{"contact_info":"ops@example.com",)"
       R"("method":"email"}],"users":null},"name":"ops","reminders":[60,0,0,0,0]})",
       "name", "ops two"},
      {"/graph",
       R"({"datapoints":[{"check_id":1,"data_formula":null,"hidden":false,"legend_formula":null,)"
       R"("metric_name":"duration","metric_type":"numeric","name":"d","search":null,)"
       R"("stack":null}],"line_style":"stepped","style":"line","title":"latency"})",
       "title", "latency two"},
      {"/metric_cluster",
       R"({"description":"web latency","name":"web","queries":[{"query":"*duration*",)"
       R"("type":"average"}],"tags":["env:test"]})",
       "name", "web two"},
      {"/rule_set",
       R"({"check":"/check/1","contact_groups":null,"link":null,"metric_name":"duration",)"
       R"("metric_tags":null,"metric_type":"numeric","notes":null,"rules":[{"criteria":)"
       R"("max value","severity":1,"value":"100","wait":0}],"tags":null})",
       "metric_name", "latency"},
      {"/worksheet",
       R"({"description":null,"favorite":false,"graphs":[{"graph":"/graph/1"}],"notes":null,)"
       R"("tags":null,"title":"overview"})",
       "title", "overview two"},
  };
  return cases;
}

// Each test has a simulator of its own that starts with no stored objects, so tests can expect
// first numbers such as /graph/1 and lists with nothing else in them.
class SimApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = SimProcess::start();
    ASSERT_NE(sim_, nullptr);
  }
  std::unique_ptr<SimProcess> sim_;
};

TEST_F(SimApiTest, CreateFetchUpdateDeleteEveryStoredType) {
  // One simulator serves all the kinds in turn, so each pass has to delete what it made.
  for (const KindCase& c : kindCases()) {
    SCOPED_TRACE(c.path);
    json body = parse(c.body);
    std::string bundle_cid;
    if (c.path == "/rule_set") {
      // A rule set names a check of a stored bundle.
      json bundle = parse(sim_->call("POST", "/v2/check_bundle", kindCases()[0].body).body);
      bundle_cid = bundle["_cid"];
      // The table's /check/1 went away with the bundle deleted in the first pass, so the path is
      // taken from the new bundle's answer.
      body["check"] = bundle["_checks"][0];
    }
    Reply created = sim_->call("POST", "/v2" + c.path, body.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    json record = parse(created.body);
    const std::string cid = record.value("_cid", "");
    EXPECT_THAT(cid, MatchesRegex("^" + c.path + "/[0-9]+$"));

    Reply fetched = sim_->call("GET", "/v2" + cid);
    EXPECT_EQ(fetched.status, 200);
    // Compares raw text, not parsed JSON, so member order and escaping have to agree between the
    // create, the fetch and, in the next check, the list.
    EXPECT_EQ(fetched.body, created.body) << "a fetch answers the stored record";
    EXPECT_EQ(sim_->call("GET", "/v2" + c.path).body, "[" + created.body + "]");

    json changed = body;
    // The PUT sends the complete record with one member changed; the test does not rely on partial
    // updates.
    changed[c.member] = c.updated;
    Reply updated = sim_->call("PUT", "/v2" + cid, changed.dump());
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(parse(updated.body)[c.member], c.updated);
    EXPECT_EQ(parse(updated.body)["_cid"], cid);
    EXPECT_EQ(sim_->call("GET", "/v2" + cid).body, updated.body);

    EXPECT_EQ(sim_->call("DELETE", "/v2" + cid).status, 204);
    EXPECT_EQ(sim_->call("GET", "/v2" + cid).status, 404);
    // An empty list here also shows that the update replaced the record and did not add a second
    // one.
    EXPECT_EQ(sim_->call("GET", "/v2" + c.path).body, "[]");
    if (!bundle_cid.empty()) {
      // The helper bundle goes last, when the rule set that names its check is already deleted.
      EXPECT_EQ(sim_->call("DELETE", "/v2" + bundle_cid).status, 204);
    }
  }
}

TEST_F(SimApiTest, RuleSetNamesACheckOfAStoredBundleAndKeepsItsRulesInOrder) {
  // No bundle exists yet, so the table's /check/1 is unknown and the create must fail.
  json rule_set = parse(kindCases()[4].body);
  Reply refused = sim_->call("POST", "/v2/rule_set", rule_set.dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(parse(refused.body)["message"],
            "invalid rule set: unknown check \"/check/1\" in \"check\"");

  json bundle = parse(sim_->call("POST", "/v2/check_bundle", kindCases()[0].body).body);
  rule_set["check"] = bundle["_checks"][0];
  // The JSON library reads these nested braces as an object, because each inner pair starts with a
  // text. The value of "1" becomes a list of one path, and "2" gets an empty list that must not be
  // lost or turned into null.
  rule_set["contact_groups"] = {{"1", {"/contact_group/2"}}, {"2", json::array()}};
  // The rules are deliberately unsorted by criteria and severity, and one value is a number while
  // the other is a text. Both the order and the value types must survive storing.
  rule_set["rules"] = json::parse(R"([{"criteria":"on absence","severity":2,"value":300,"wait":5},
      {"criteria":"max value","severity":1,"value":"100","wait":0}])");
  Reply created = sim_->call("POST", "/v2/rule_set", rule_set.dump());
  ASSERT_EQ(created.status, 200) << created.body;
  json stored = parse(created.body);
  EXPECT_EQ(stored["contact_groups"], rule_set["contact_groups"]);
  EXPECT_EQ(stored["rules"], rule_set["rules"]);

  // The bundle's checks go with it.
  EXPECT_EQ(sim_->call("DELETE", "/v2" + bundle["_cid"].get<std::string>()).status, 204);
  // An update is checked like a create: the same body that was accepted before is refused once its
  // check is gone.
  EXPECT_EQ(sim_->call("PUT", "/v2/rule_set/1", rule_set.dump()).status, 400);
}

TEST_F(SimApiTest, NumbersAreAssignedPerTypeAndNeverReused) {
  const KindCase& graph = kindCases()[2];
  EXPECT_EQ(parse(sim_->call("POST", "/v2/graph", graph.body).body)["_cid"], "/graph/1");
  // The worksheet is number 1 although a graph already took 1, as each type counts for itself.
  EXPECT_EQ(parse(sim_->call("POST", "/v2/worksheet", kindCases()[5].body).body)["_cid"],
            "/worksheet/1");
  // Deletes the only graph, so a number worked out from the stored records would come out as 1
  // again. The next graph must be 2.
  EXPECT_EQ(sim_->call("DELETE", "/v2/graph/1").status, 204);
  EXPECT_EQ(parse(sim_->call("POST", "/v2/graph", graph.body).body)["_cid"], "/graph/2");
}

TEST_F(SimApiTest, CheckBundleGetsOneCheckPerCollectorAndKeepsThemOnUpdate) {
  json bundle = parse(kindCases()[0].body);
  bundle["brokers"] = {"/broker/1", "/broker/3"};
  bundle["_checks"] = {"/check/999"};  // the service's members are its own
  Reply created = sim_->call("POST", "/v2/check_bundle", bundle.dump());
  ASSERT_EQ(created.status, 200) << created.body;
  json first = parse(created.body);
  // Checks are numbered along the brokers list: /broker/1 gets /check/1 and /broker/3 gets
  // /check/2. The /check/999 that was sent leaves no trace.
  EXPECT_EQ(first["_checks"], json({"/check/1", "/check/2"}));
  ASSERT_EQ(first["_check_uuids"].size(), 2u);
  for (const json& uuid : first["_check_uuids"]) {
    EXPECT_THAT(uuid.get<std::string>(),
                MatchesRegex("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
  }
  EXPECT_NE(first["_check_uuids"][0], first["_check_uuids"][1]);
  // The default of 0 makes a missing member fail here. The bound accepts a present-day count of
  // seconds since the epoch without fixing the moment.
  EXPECT_GT(first.value("_created", 0u), 1600000000u);
  EXPECT_EQ(first["_last_modified"], first["_created"]);
  // This spelling belongs to the check bundle record. Contact groups use "_last_modified_by", and
  // another test holds both to their own form.
  EXPECT_EQ(first["_last_modifed_by"], "/user/1");
  EXPECT_FALSE(first.contains("_reverse_connection_urls")) << "only HTTP traps have them";

  // Collector 3 stays, 1 goes, 2 comes: 3 keeps its check, 2 gets a new one.
  bundle["brokers"] = {"/broker/3", "/broker/2"};
  json second = parse(sim_->call("PUT", "/v2/check_bundle/1", bundle.dump()).body);
  // The checks follow the new order of brokers: /broker/3 comes first with its old /check/2, then
  // /broker/2 with a new /check/3. Number 1 left with /broker/1 and is not given out again.
  EXPECT_EQ(second["_checks"], json({"/check/2", "/check/3"}));
  // The uuid moves from index 1 to index 0 along with /broker/3, so it is tied to the collector
  // and not to the position.
  EXPECT_EQ(second["_check_uuids"][0], first["_check_uuids"][1]);
  EXPECT_EQ(second["_created"], first["_created"]);
}

TEST_F(SimApiTest, HttpTrapBundleGetsReverseConnectionsAndSubmissionUrl) {
  json bundle = parse(kindCases()[0].body);
  bundle["type"] = "httptrap";
  bundle["brokers"] = {"/broker/1", "/broker/2"};
  // The secret is chosen by the client here, so that its text can be looked for at the end of the
  // submission URL.
  bundle["config"] = {{"asynch_metrics", "true"}, {"secret", "s3cr3t"}};
  json first = parse(sim_->call("POST", "/v2/check_bundle", bundle.dump()).body);
  ASSERT_EQ(first["_reverse_connection_urls"].size(), 2u) << first.dump();
  const std::string uuid = first["_check_uuids"][0];
  // The entries run parallel to "_check_uuids": URL 0 must end in uuid 0. Host and port are left
  // open.
  EXPECT_THAT(first["_reverse_connection_urls"][0].get<std::string>(),
              MatchesRegex("^reverse://[^/]+:[0-9]+/check/" + uuid + "$"));
  EXPECT_THAT(first["config"]["submission_url"].get<std::string>(),
              MatchesRegex("^https://[^/]+:[0-9]+/trap/" + uuid + "/s3cr3t$"));
  // The request sent no such key, so the service adds one of 32 hex digits to the config.
  EXPECT_THAT(first["config"]["reverse:secret_key"].get<std::string>(),
              MatchesRegex("^[0-9a-f]{32}$"));
  EXPECT_EQ(first["config"]["asynch_metrics"], "true");

  json second = parse(sim_->call("PUT", "/v2/check_bundle/1", bundle.dump()).body);
  // The PUT body has no "reverse:secret_key" either, so equal values mean that the stored key was
  // carried over. A fresh key on each update would fail here.
  EXPECT_EQ(second["config"]["reverse:secret_key"], first["config"]["reverse:secret_key"]);
}

TEST_F(SimApiTest, CheckBundleOnAnUnknownCollectorIsRefused) {
  json bundle = parse(kindCases()[0].body);
  // The known collector stands first, so a create that numbered checks while walking the list
  // would have used /check/1 before it met /broker/77.
  bundle["brokers"] = {"/broker/1", "/broker/77"};
  Reply refused = sim_->call("POST", "/v2/check_bundle", bundle.dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_THAT(refused.body, HasSubstr("/broker/77"));
  EXPECT_EQ(sim_->call("GET", "/v2/check_bundle").body, "[]");
  // The refused create used up no number, neither of bundles nor of checks.
  bundle["brokers"] = {"/broker/1"};
  json made = parse(sim_->call("POST", "/v2/check_bundle", bundle.dump()).body);
  EXPECT_EQ(made["_cid"], "/check_bundle/1");
  EXPECT_EQ(made["_checks"], json({"/check/1"}));
}

// A bundle must name a check type the service runs, on create and on update;
// a refused one changes nothing.
TEST_F(SimApiTest, CheckBundleOfAnEmptyOrUnknownTypeIsRefused) {
  const json valid = parse(kindCases()[0].body);
  const json made = parse(sim_->call("POST", "/v2/check_bundle", valid.dump()).body);
  ASSERT_EQ(made["_cid"], "/check_bundle/1");
  // Kept as raw text to show at the end that the refused updates left the bundle byte for byte the
  // same.
  const std::string stored = sim_->call("GET", "/v2/check_bundle/1").body;
  struct Case {
    json type;  // null: the member is left out
    std::string message;
  };
  // The messages are looked for in the raw answer, where JSON escapes the inner quotes, hence the
  // backslashes. The "HTTP" row shows that case counts, as the valid record has "http".
  const Case cases[] = {
      {"", R"(invalid check bundle: no check type in \"type\")"},
      {nullptr, R"(invalid check bundle: no check type in \"type\")"},
      {"dns", R"(invalid check bundle: unknown check type \"dns\" in \"type\")"},
      {"HTTP", R"(invalid check bundle: unknown check type \"HTTP\" in \"type\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.dump());
    json bundle = valid;
    if (c.type.is_null()) {
      bundle.erase("type");
    } else {
      bundle["type"] = c.type;
    }
    // Sends each body as a create and as an update of the stored bundle; both must give the same
    // message.
    for (const auto& [method, path] :
         {std::pair{"POST", "/v2/check_bundle"}, std::pair{"PUT", "/v2/check_bundle/1"}}) {
      Reply refused = sim_->call(method, path, bundle.dump());
      EXPECT_EQ(refused.status, 400) << method;
      EXPECT_THAT(refused.body, HasSubstr(c.message)) << method;
    }
  }
  EXPECT_EQ(sim_->call("GET", "/v2/check_bundle").body, "[" + stored + "]");
  // The refusals used up no number.
  EXPECT_EQ(parse(sim_->call("POST", "/v2/check_bundle", valid.dump()).body)["_cid"],
            "/check_bundle/2");
}

TEST_F(SimApiTest, MissingOrWrongTokenIsForbidden) {
  // The prefix row catches a comparison that looks only at the leading part of the token.
  struct Case {
    const char* name;
    const char* token;
    int status;
  } cases[] = {
      {"no header", nullptr, 403},     {"empty", "", 403},
      {"wrong", "not-the-token", 403}, {"prefix of the token", "sim-test-token", 403},
      {"right", kToken, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // /v2/graph/1 does not exist. Without a valid token it must still answer 403 and not 404, so
    // the token is judged before the object is looked up.
    for (const char* path : {"/v2/graph", "/v2/account/current", "/v2/graph/1"}) {
      Reply reply = sim_->call("GET", path, "", c.token);
      if (c.status == 403) {
        EXPECT_EQ(reply.status, 403) << path;
        EXPECT_EQ(parse(reply.body)["code"], 403);
        EXPECT_THAT(reply.body, HasSubstr("X-Nivora-Auth-Token"));
      } else {
        // Only rules out 403, as the right token gets 404 for the missing graph and 200 for the
        // other paths.
        EXPECT_NE(reply.status, 403) << path;
      }
    }
  }
  EXPECT_EQ(sim_->call("POST", "/v2/graph", kindCases()[2].body, "wrong").status, 403);
  EXPECT_EQ(sim_->call("GET", "/v2/graph").body, "[]") << "a refused create stores nothing";
}

TEST(SimTokensTest, SeveralTokensOrAnyNonEmptyOne) {
  // The option may be repeated, and each token given is then accepted.
  auto two = SimProcess::start({"--token", "one", "--token", "two"});
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->call("GET", "/v2/graph", "", "one").status, 200);
  EXPECT_EQ(two->call("GET", "/v2/graph", "", "two").status, 200);
  EXPECT_EQ(two->call("GET", "/v2/graph", "", "three").status, 403);

  // Without a token option the value no longer matters, but an empty token or a missing header is
  // still refused.
  auto any = SimProcess::start({});
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->call("GET", "/v2/graph", "", "whatever").status, 200);
  EXPECT_EQ(any->call("GET", "/v2/graph", "", "").status, 403);
  EXPECT_EQ(any->call("GET", "/v2/graph", "", nullptr).status, 403);
}

TEST_F(SimApiTest, MissingObjectsAndPathsAreNotFound) {
  // Covers unused numbers, an id that is not a number, a trailing slash, unknown types and a path
  // outside /v2. They all get the same 404 with the code repeated in the body.
  struct Case {
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"GET", "/v2/graph/99", ""},    {"PUT", "/v2/graph/99", R"({"title":"x"})"},
      {"DELETE", "/v2/graph/99", ""}, {"GET", "/v2/graph/abc", ""},
      {"GET", "/v2/graph/", ""},      {"GET", "/v2/graphs", ""},
      {"GET", "/v2/nothing", ""},     {"GET", "/v2/account/2", ""},
      {"GET", "/v2/user/7", ""},      {"GET", "/v2/broker/9", ""},
      {"GET", "/graph/1", ""},
  };
  for (const Case& c : cases) {
    Reply reply = sim_->call(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(parse(reply.body)["code"], 404) << reply.body;
  }
  EXPECT_EQ(sim_->call("GET", "/v2/graph").body, "[]") << "an update of nothing creates nothing";
}

TEST_F(SimApiTest, BadBodiesAreRefusedAndChangeNothing) {
  const KindCase& graph = kindCases()[2];
  Reply created = sim_->call("POST", "/v2/graph", graph.body);
  ASSERT_EQ(created.status, 200);
  // The dump holds the stored objects and the next numbers, so comparing it later also catches a
  // refused create that used up a number.
  const std::string before = sim_->call("GET", "/_sim/dump").body;
  struct Case {
    const char* name;
    const char* body;
    const char* message;
  } cases[] = {
      {"not JSON", R"({"title": )", "not valid JSON"},
      {"empty", "", "empty"},
      {"a list", R"([{"title":"x"}])", "JSON object"},
      {"null", "null", "JSON object"},
      {"a text", R"("title")", "JSON object"},
      {"wrong member type", R"({"title":5})",
       "cannot unmarshal number into field Graph.title of type string"},
      {"bound not in a text", R"({"max_left_y":5})", "Graph.max_left_y"},
      {"negative unsigned", R"({"datapoints":[{"check_id":-1}]})", "Graph.datapoints.check_id"},
      {"derive neither false nor a text", R"({"datapoints":[{"derive":true}]})",
       "datapoints[0].derive must be false or the name of a function, not true"},
  };
  for (const Case& c : cases) {
    for (const char* method : {"POST", "PUT"}) {
      SCOPED_TRACE(std::string(c.name) + " " + method);
      // One side is made a std::string because comparing two C strings with == would compare
      // addresses, not text.
      Reply reply =
          sim_->call(method, method == std::string("POST") ? "/v2/graph" : "/v2/graph/1", c.body);
      EXPECT_EQ(reply.status, 400);
      EXPECT_THAT(parse(reply.body).value("message", ""), HasSubstr(c.message));
    }
  }
  EXPECT_EQ(sim_->call("GET", "/_sim/dump").body, before);
  EXPECT_EQ(sim_->call("GET", "/v2/graph/1").body, created.body);
}

TEST_F(SimApiTest, AnswersAreTheRecordsOwnBytes) {
  // Unknown members are dropped, members come in the record's order, "<" is
  // escaped, and each record keeps only its own service members.
  Reply graph = sim_->call("POST", "/v2/graph", R"({"title":"a<b","colour":"red","tags":[]})");
  ASSERT_EQ(graph.status, 200);
  // The empty "tags" list is left out, while "line_style" and "style" appear as null although they
  // were not sent.
  EXPECT_EQ(graph.body, R"({"_cid":"/graph/1","line_style":null,"style":null,"title":"a\u003cb"})");

  Reply group = sim_->call("POST", "/v2/contact_group", kindCases()[1].body);
  EXPECT_THAT(group.body, HasSubstr(R"("_last_modified_by":"/user/1")"));
  EXPECT_THAT(group.body, Not(HasSubstr("_created")));
  Reply bundle = sim_->call("POST", "/v2/check_bundle", kindCases()[0].body);
  EXPECT_THAT(bundle.body, HasSubstr(R"("_last_modifed_by":"/user/1")"));
  EXPECT_THAT(bundle.body, Not(HasSubstr("_last_modified_by")));

  // Config values have to be texts, so the number 443 is refused. The body lacks a type as well,
  // yet the message must name the config.
  Reply bad_config = sim_->call("POST", "/v2/check_bundle", R"({"config":{"port":443}})");
  EXPECT_EQ(bad_config.status, 400);
  EXPECT_THAT(bad_config.body, HasSubstr("CheckBundle.config"));
}

TEST_F(SimApiTest, WritesOnReadOnlyTypesAreNotServed) {
  for (const char* path : {"/v2/broker", "/v2/account", "/v2/user"}) {
    EXPECT_EQ(sim_->call("POST", path, "{}").status, 405) << path;
  }
  EXPECT_EQ(sim_->call("PUT", "/v2/broker/1", "{}").status, 405);
  EXPECT_EQ(sim_->call("DELETE", "/v2/broker/1").status, 405);
  // PATCH is refused even on a type that can be written.
  EXPECT_EQ(sim_->call("PATCH", "/v2/graph", "{}").status, 405);
}

TEST_F(SimApiTest, SearchAndFiltersSelectRecords) {
  // Creates a graph and returns its "_cid". The description repeats the title, so both hold the
  // searched words.
  auto graph = [&](const std::string& title, const std::vector<std::string>& tags) {
    json g = parse(kindCases()[2].body);
    g["title"] = title;
    g["tags"] = tags;
    g["description"] = "about " + title;
    return parse(sim_->call("POST", "/v2/graph", g.dump()).body)["_cid"].get<std::string>();
  };
  const std::string cpu = graph("CPU load", {"env:prod", "team:web"});
  const std::string disk = graph("Disk io", {"env:test"});
  const std::string net = graph("Network", {"env:prod"});
  // Search ignores case: "cpu" finds "CPU load". It does not look into tags or metric names, or
  // the "n" row would also return the first graph through "env:prod" and "duration". Repeated tags
  // select records that have either one, while search and tags together must both hold. A filter
  // on a member that no record has selects nothing.
  struct Case {
    const char* query;
    std::vector<std::string> want;
  } cases[] = {
      {"search=cpu", {cpu}},
      {"search=O", {cpu, disk, net}},
      {"search=nothing", {}},
      {"search=", {cpu, disk, net}},
      {"tags=env%3Aprod", {cpu, net}},
      {"f_tags=env%3Aprod", {cpu, net}},
      {"title=Disk+io", {disk}},
      {"tags=env%3Atest&tags=team%3Aweb", {cpu, disk}},
      {"search=n&tags=env%3Aprod", {net}},
      {"unknown_member=1", {}},
  };
  for (const Case& c : cases) {
    Reply reply = sim_->call("GET", std::string("/v2/graph?") + c.query);
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::vector<std::string> got;
    for (const json& g : parse(reply.body))
      got.push_back(g["_cid"]);
    // The comparison includes the order: records come back as they were created, not in the order
    // of the tags in the query.
    EXPECT_EQ(got, c.want) << c.query;
  }
}

TEST_F(SimApiTest, AccountUserAndCollectors) {
  Reply current = sim_->call("GET", "/v2/account/current");
  ASSERT_EQ(current.status, 200);
  // "current" and number 1 are the same account, down to the bytes.
  EXPECT_EQ(sim_->call("GET", "/v2/account/1").body, current.body);
  EXPECT_EQ(sim_->call("GET", "/v2/account").body, "[" + current.body + "]");
  json account = parse(current.body);
  EXPECT_EQ(account["_cid"], "/account/1");
  EXPECT_EQ(account["_owner"], "/user/1");
  // The default lets a missing member pass as well as an empty list.
  EXPECT_TRUE(account.value("_contact_groups", json::array()).empty()) << "no contact group yet";

  std::string group =
      parse(sim_->call("POST", "/v2/contact_group", kindCases()[1].body).body)["_cid"];
  // The account's list follows the stored groups: the new group shows up without any write to the
  // account.
  EXPECT_EQ(parse(sim_->call("GET", "/v2/account/current").body)["_contact_groups"], json({group}));

  json user = parse(sim_->call("GET", "/v2/user/current").body);
  EXPECT_EQ(user["_cid"], "/user/1");
  EXPECT_TRUE(user.contains("contact_info"));

  json brokers = parse(sim_->call("GET", "/v2/broker").body);
  ASSERT_EQ(brokers.size(), 3u);
  // The collectors are listed by number, so index i holds /broker/i+1.
  for (size_t i = 0; i < brokers.size(); ++i) {
    const json& b = brokers[i];
    EXPECT_EQ(b["_cid"], "/broker/" + std::to_string(i + 1));
    EXPECT_FALSE(b.value("_name", "").empty());
    ASSERT_GE(b["_details"].size(), 1u);
    EXPECT_EQ(b["_details"][0]["status"], "active");
    EXPECT_THAT(b["_details"][0]["modules"], ::testing::Contains("httptrap"));
  }
  EXPECT_EQ(parse(sim_->call("GET", "/v2/broker/3").body)["_details"].size(), 2u);
  // dump() writes compact text with members sorted by name, so this also requires the single
  // answer to be in that form.
  EXPECT_EQ(sim_->call("GET", "/v2/broker/2").body, brokers[1].dump());
}

TEST(SimCollectorsTest, CollectorsFileReplacesTheBuiltInOnes) {
  TempDir dir;
  // The second record has no "_cid" and gets its number from its place in the file, which makes it
  // /broker/2.
  writeFile(dir.file("collectors.json"),
            R"([{"_cid":"/broker/42","_name":"mine","_type":"enterprise","_details":[]},)"
            R"({"_name":"numbered by position","_type":"enterprise"}])");
  auto sim = SimProcess::start({"--token", kToken, "--collectors", dir.file("collectors.json")});
  ASSERT_NE(sim, nullptr);
  json brokers = parse(sim->call("GET", "/v2/broker").body);
  ASSERT_EQ(brokers.size(), 2u);
  // The list is ordered by number and not by place in the file, so /broker/2 comes before
  // /broker/42.
  EXPECT_EQ(brokers[0]["_cid"], "/broker/2");
  EXPECT_EQ(brokers[1]["_cid"], "/broker/42");
  EXPECT_EQ(sim->call("GET", "/v2/broker/1").status, 404);
  EXPECT_EQ(parse(sim->call("GET", "/v2/broker/42").body)["_name"], "mine");
}

// User contacts of a contact group name served users; the service adds each
// one's address for the method. A users file replaces the built-in users.
TEST(SimUsersTest, UserContactsNameServedUsers) {
  TempDir dir;
  // The second user has no "_cid" and becomes /user/2 by position. Only /user/7 has an sms
  // address, and neither user has one for irc.
  writeFile(dir.file("users.json"),
            R"([{"_cid":"/user/7","email":"seven@example.com","contact_info":{"sms":"+1555"}},)"
            R"({"email":"numbered@example.com"}])");
  auto sim = SimProcess::start({"--token", kToken, "--users", dir.file("users.json")});
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(parse(sim->call("GET", "/v2/user").body).size(), 2u);
  EXPECT_EQ(parse(sim->call("GET", "/v2/user/2").body)["email"], "numbered@example.com");
  EXPECT_EQ(sim->call("GET", "/v2/user/1").status, 404);

  const std::string group =
      R"({"name":"g","contacts":{"external":[],"users":[)"
      R"({"method":"email","user":"/user/7"},{"method":"sms","user":"/user/7"},)"
      R"({"method":"irc","user":"/user/2"}]}})";
  Reply created = sim->call("POST", "/v2/contact_group", group);
  ASSERT_EQ(created.status, 200) << created.body;
  // The email address comes from the user's "email" and the sms number from "contact_info". User 2
  // has nothing for irc, so that contact is stored without "_contact_info" and is not refused.
  EXPECT_THAT(created.body,
              HasSubstr(R"("users":[{"_contact_info":"seven@example.com","method":"email",)"
                        R"("user":"/user/7"},{"_contact_info":"+1555","method":"sms",)"
                        R"("user":"/user/7"},{"method":"irc","user":"/user/2"}])"));

  // /user/9 is not in the users file, so the whole group is refused.
  Reply unknown =
      sim->call("POST", "/v2/contact_group",
                R"({"name":"g","contacts":{"users":[{"method":"email","user":"/user/9"}]}})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_THAT(unknown.body, HasSubstr(R"(unknown user \"/user/9\")"));
}

TEST_F(SimApiTest, ConcurrentCreatesGetDistinctNumbers) {
  constexpr int kThreads = 8, kEach = 25;
  // Sized before the threads start, and each thread appends only to its own slot, so no lock is
  // needed.
  std::vector<std::vector<std::string>> cids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Copies t, because the loop changes it while the threads run; the other names are captured by
    // reference and outlive the threads thanks to the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Reply r = sim_->call("POST", "/v2/graph", kindCases()[2].body);
        // A failed create adds nothing, so it shows up later as a total that is too small.
        if (r.status == 200) cids[t].push_back(parse(r.body)["_cid"]);
        // Mixes reads in with the writes; the answer itself is not checked.
        sim_->call("GET", "/v2/graph/1");
      }
    });
  }
  // All threads must have ended before cids is read.
  for (std::thread& t : threads)
    t.join();
  std::set<std::string> all;
  for (const auto& list : cids)
    all.insert(list.begin(), list.end());
  // The set merges equal ids, so one repeated number among the 8 * 25 = 200 creates would leave
  // fewer than 200.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  // The list must hold as many records as there were distinct ids, so no create overwrote or lost
  // another.
  EXPECT_EQ(parse(sim_->call("GET", "/v2/graph").body).size(), all.size());
}

}  // namespace
}  // namespace simtest
