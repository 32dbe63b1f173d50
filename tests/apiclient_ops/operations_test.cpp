// The object operations against a scripted local server: request paths, CID
// rules, labels, search queries and debug lines.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/account.h"
#include "apiclient/broker.h"
#include "apiclient/check_bundle.h"
#include "apiclient/check_bundle_metrics.h"
#include "apiclient/client.h"
#include "apiclient/contact_group.h"
#include "apiclient/graph.h"
#include "apiclient/metric_cluster.h"
#include "apiclient/rule_set.h"
#include "apiclient/user.h"
#include "apiclient/worksheet.h"
#include "base/format.h"
#include "tests/support/scripted_server.h"

namespace apiclient {
namespace {

// Keeps log lines as finished text so that tests can compare them. One mutex covers both writing
// and reading of the list.
class CapturingLogger : public Logger {
 public:
  // The arguments arrive as a span that does not own them, so the line is formatted here and only
  // the resulting string is kept.
  void Printf(std::string_view format, std::span<const base::FmtValue> args) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(base::formatArgs(format, args));
  }
  // Lines that begin with prefix.
  std::vector<std::string> linesStartingWith(std::string_view prefix) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      if (line.starts_with(prefix)) out.push_back(line);
    }
    // Returns copies in logging order, so the caller can compare them after the lock is released.
    return out;
  }

 private:
  // Mutable so that the const reader can lock it too.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Reduces a result of any type to a string, which lets operations with different return types
// share one table. Success gives "(no error)", a text that the tables then expect literally.
template <typename T>
std::string errorText(const base::Result<T>& r) {
  return r ? "(no error)" : r.error().text;
}

// Gives each test its own server, logger and client. Googletest builds a new fixture object per
// test, so requests, queued answers and log lines do not carry over from one test to the next.
class OperationsTest : public ::testing::Test {
 protected:
  // The default client has debug off; a test that needs debug lines builds a second one with
  // makeAPI(true), which shares the same server and logger.
  void SetUp() override { api_ = makeAPI(false); }

  // Builds a client that talks to the local server.
  std::shared_ptr<API> makeAPI(bool debug) {
    Config config;
    config.URL = server_.url();
    config.TokenKey = "token";
    config.Log = logger_;
    config.Debug = debug;
    auto api = New(&config);
    // A fatal ASSERT cannot be used here, since those macros return without a value and this
    // function returns a pointer.
    EXPECT_TRUE(api) << api.error().text;
    (*api)->setSleeper([](std::chrono::nanoseconds) {});
    // The sleeper set just above does nothing, so a retried request would not make the test wait
    // in real time.
    return *api;
  }

  // Target (path and query) of the only request the server saw.
  std::string onlyTarget() {
    // If the count is not exactly one, the count itself is returned, for example "(2 requests)".
    // Compared with an expected path this fails and tells at once whether a request was missing or
    // repeated.
    auto requests = server_.requests();
    if (requests.size() != 1) return "(" + std::to_string(requests.size()) + " requests)";
    return requests[0].target;
  }

  // Members are destroyed in reverse order, so api_ lets go of its client before the logger and
  // the server go away.
  test::ScriptedServer server_;
  std::shared_ptr<CapturingLogger> logger_ = std::make_shared<CapturingLogger>();
  std::shared_ptr<API> api_;
};

// One call of an operation, reduced to its error text ("(no error)").
using Call = std::function<std::string(API&)>;

// Turns a typed operation into the uniform Call used by the tables. F may return a result of any
// type, because errorText deduces it.
template <typename F>
Call call(F f) {
  // The callable is copied into the closure, but whatever it captured by reference is not, so
  // records named in a table row must outlive the loop that runs the table.
  return [f](API& api) { return errorText(f(api)); };
}

// Checks which path each fetch asks for, including how identifiers are completed: both "12" and
// "/graph/12" end up as /graph/12.
TEST_F(OperationsTest, FetchRequestsTheFamilysPath) {
  struct Case {
    std::string name;
    Call fetch;
    std::string target;
    // Single-object fetches decode an object, so "{}" suits them. The rows that fetch a list
    // override it with "[]", as an object would be a decoding failure there.
    std::string body = "{}";
  };
  // Leaving out the CID is allowed for users and accounts, where it means the current one; an
  // empty account CID counts as left out. For metric clusters "uuids" and "metrics" add an extra
  // parameter, while an unknown word such as "all" is dropped silently and gives the plain path.
  const Case cases[] = {
      {"bare identifier", call([](API& a) { return FetchGraph(a, "12"); }), "/graph/12"},
      {"full CID", call([](API& a) { return FetchGraph(a, "/graph/12"); }), "/graph/12"},
      {"check bundle", call([](API& a) { return FetchCheckBundle(a, "5"); }), "/check_bundle/5"},
      {"check bundle metrics", call([](API& a) { return FetchCheckBundleMetrics(a, "5"); }),
       "/check_bundle_metrics/5"},
      {"contact group", call([](API& a) { return FetchContactGroup(a, "/contact_group/3"); }),
       "/contact_group/3"},
      {"rule set", call([](API& a) { return FetchRuleSet(a, "1_x"); }), "/rule_set/1_x"},
      {"worksheet", call([](API& a) { return FetchWorksheet(a, "ab-c"); }), "/worksheet/ab-c"},
      {"broker", call([](API& a) { return FetchBroker(a, "1"); }), "/broker/1"},
      {"user", call([](API& a) { return FetchUser(a, "/user/9"); }), "/user/9"},
      {"current user", call([](API& a) { return FetchUser(a, std::nullopt); }), "/user/current"},
      {"account", call([](API& a) { return FetchAccount(a, "1"); }), "/account/1"},
      {"current account", call([](API& a) { return FetchAccount(a, std::nullopt); }),
       "/account/current"},
      {"current account, empty CID", call([](API& a) { return FetchAccount(a, ""); }),
       "/account/current"},
      {"metric cluster", call([](API& a) { return FetchMetricCluster(a, "7", ""); }),
       "/metric_cluster/7"},
      {"metric cluster, uuids", call([](API& a) { return FetchMetricCluster(a, "7", "uuids"); }),
       "/metric_cluster/7?extra=_matching_uuid_metrics"},
      {"metric cluster, metrics",
       call([](API& a) { return FetchMetricCluster(a, "7", "metrics"); }),
       "/metric_cluster/7?extra=_matching_metrics"},
      {"metric cluster, other extras",
       call([](API& a) { return FetchMetricCluster(a, "7", "all"); }), "/metric_cluster/7"},
      {"all metric clusters, metrics",
       call([](API& a) { return FetchMetricClusters(a, "metrics"); }),
       "/metric_cluster?extra=_matching_metrics", "[]"},
      {"all graphs", call([](API& a) { return FetchGraphs(a); }), "/graph", "[]"},
      {"all accounts", call([](API& a) { return FetchAccounts(a); }), "/account", "[]"},
      {"all brokers", call([](API& a) { return FetchBrokers(a); }), "/broker", "[]"},
  };
  for (const auto& c : cases) {
    // Requests pile up on the shared server, so they are cleared before each case; otherwise
    // onlyTarget would report a count from the second case on.
    server_.clearRequests();
    // The answer has to be queued before the call, because the call waits for its response.
    server_.enqueue({.status = 200, .body = c.body});
    EXPECT_EQ(c.fetch(*api_), "(no error)") << c.name;
    EXPECT_EQ(onlyTarget(), c.target) << c.name;
    for (const auto& r : server_.requests())
      EXPECT_EQ(r.method, "GET") << c.name;
  }
}

// Bad arguments must be stopped on the client's side. The error text shows the CID as it would
// have been used, after any prefixing, and the final count proves that nothing reached the server.
TEST_F(OperationsTest, RefusesBadArgumentsBeforeAnyRequest) {
  struct Case {
    Call op;
    std::string want;
  };
  // Built by a lambda called on the spot, so the record can be const. The update row captures it
  // by reference, so it has to stay in scope until the loop has finished.
  const Graph bareCID = [] {
    Graph g;
    g.CID = "12";
    return g;
  }();
  // A missing or empty CID is reported as "(none)". Otherwise a bare identifier is prefixed first
  // and the whole text is then matched: "1?extra=x" becomes "/graph/1?extra=x" and is refused for
  // its query part. Matching after prefixing is what catches slashes, "?", "#" and line breaks
  // inside an identifier. A null record is refused as "(nil)" before its CID is looked at.
  const Case cases[] = {
      {call([](API& a) { return FetchGraph(a, std::nullopt); }), "invalid graph CID (none)"},
      {call([](API& a) { return FetchGraph(a, ""); }), "invalid graph CID (none)"},
      {call([](API& a) { return FetchGraph(a, "/graph"); }), "invalid graph CID (/graph)"},
      {call([](API& a) { return FetchGraph(a, "/graph/"); }), "invalid graph CID (/graph/)"},
      // Begins with the path, so it is not prefixed, and fails the pattern.
      {call([](API& a) { return FetchGraph(a, "/graphs/1"); }), "invalid graph CID (/graphs/1)"},
      {call([](API& a) { return FetchCheckBundle(a, "/check_bundle_metrics/1"); }),
       "invalid check bundle CID (/check_bundle_metrics/1)"},
      // Text that would change what the path names.
      {call([](API& a) { return FetchGraph(a, "1/../../account/current"); }),
       "invalid graph CID (/graph/1/../../account/current)"},
      {call([](API& a) { return FetchGraph(a, "1?extra=x"); }),
       "invalid graph CID (/graph/1?extra=x)"},
      {call([](API& a) { return FetchGraph(a, "1#top"); }), "invalid graph CID (/graph/1#top)"},
      {call([](API& a) { return FetchGraph(a, "1\r\nX-Evil: 1"); }),
       "invalid graph CID (/graph/1\r\nX-Evil: 1)"},
      {call([](API& a) { return DeleteGraphByCID(a, std::nullopt); }), "invalid graph CID (none)"},
      {call([](API& a) { return DeleteRuleSetByCID(a, "/rule_set/.."); }),
       "invalid rule set CID (/rule_set/..)"},
      {call([](API& a) { return FetchAccount(a, "/account"); }), "invalid account CID (/account)"},
      {call([](API& a) { return FetchContactGroup(a, std::nullopt); }),
       "invalid contact group CID (none)"},
      {call([](API& a) { return FetchCheckBundleMetrics(a, ""); }),
       "invalid check bundle metrics CID (none)"},
      {call([](API& a) { return CreateGraph(a, nullptr); }), "invalid graph config (nil)"},
      {call([](API& a) { return UpdateGraph(a, nullptr); }), "invalid graph config (nil)"},
      {call([](API& a) { return DeleteGraph(a, nullptr); }), "invalid graph config (nil)"},
      {call([](API& a) { return CreateCheckBundle(a, nullptr); }),
       "invalid check bundle config (nil)"},
      {call([](API& a) { return UpdateAccount(a, nullptr); }), "invalid account config (nil)"},
      // Update uses the record's CID unchanged: it never prefixes.
      {call([&](API& a) { return UpdateGraph(a, &bareCID); }), "invalid graph CID (12)"},
      {call([](API& a) {
         // An update reports the record's own CID text, so an empty one reads "()", unlike the
         // "(none)" of the fetch and delete calls.
         Worksheet w;
         return UpdateWorksheet(a, &w);
       }),
       "invalid worksheet CID ()"},
      {call([](API& a) {
         // The path is right and only the trailing "?x" is wrong, which shows that updates match
         // the whole CID and not just its beginning.
         ContactGroup g;
         g.CID = "/contact_group/1?x";
         return UpdateContactGroup(a, &g);
       }),
       "invalid contact group CID (/contact_group/1?x)"},
      {call([](API& a) {
         // The empty CID is reported as "(none)", the same text as for deleting by CID.
         Graph g;  // delete by record uses its CID
         return DeleteGraph(a, &g);
       }),
       "invalid graph CID (none)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.op(*api_), c.want);
  // No answer was queued and the count covers the whole table, so one request from any row would
  // fail here.
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(OperationsTest, CreateAndUpdateSendTheRecordAndReturnTheAnswer) {
  Graph g;
  g.Title = "Traffic & <load>";
  // The answer's title differs from the one sent, so the checks can tell that the returned record
  // comes from the answer and is not the input handed back.
  server_.enqueue({.status = 200, .body = R"({"_cid":"/graph/77","title":"Traffic"})"});
  auto created = CreateGraph(*api_, &g);
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ(created->CID, "/graph/77");
  EXPECT_EQ(created->Title, "Traffic");

  server_.enqueue({.status = 200, .body = R"({"_cid":"/graph/77","title":"Renamed"})"});
  // Starts from the created record, so the CID given by the server travels into the update and
  // selects the path /graph/77.
  Graph changed = *created;
  changed.Title = "Renamed";
  auto updated = UpdateGraph(*api_, &changed);
  ASSERT_TRUE(updated) << updated.error().text;
  EXPECT_EQ(updated->Title, "Renamed");

  auto requests = server_.requests();
  // Asserted before indexing. It also shows that create and update took one request each.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/graph");
  // The empty CID is left out of a create, while line_style and style are written as null even
  // though nothing set them.
  EXPECT_EQ(requests[0].body,
            R"({"line_style":null,"style":null,"title":"Traffic \u0026 \u003cload\u003e"})");
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].target, "/graph/77");
  // Now that the record has a CID it is sent in the body as well as in the path.
  EXPECT_EQ(requests[1].body,
            R"({"_cid":"/graph/77","line_style":null,"style":null,"title":"Renamed"})");
}

// Deletion answers carry no JSON, so success is judged without decoding a body. Both 204 and 200
// with an empty body count.
TEST_F(OperationsTest, DeleteIsTrueOnAnEmptySuccessfulAnswer) {
  server_.enqueue({.status = 204, .body = ""});
  auto byCID = DeleteGraphByCID(*api_, "12");
  // The result has two layers: the first check says that no error occurred, the next that the
  // operation reported true.
  ASSERT_TRUE(byCID) << byCID.error().text;
  EXPECT_TRUE(*byCID);

  Worksheet w;
  w.CID = "/worksheet/3";
  // Deleting by record takes the CID from the record, so only w.CID matters here; the other fields
  // stay empty.
  server_.enqueue({.status = 200, .body = ""});
  auto byRecord = DeleteWorksheet(*api_, &w);
  ASSERT_TRUE(byRecord) << byRecord.error().text;
  EXPECT_TRUE(*byRecord);

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, "/graph/12");
  EXPECT_EQ(requests[1].target, "/worksheet/3");
}

// Pins the label in front of each error. A failed request is labelled with the action and the
// singular or plural name, as in "fetching graphs: ", and an undecodable answer with "parsing "
// and the name.
TEST_F(OperationsTest, LabelsRequestAndDecodingFailures) {
  const std::string notFound = "API response code 404: no such object";
  Graph empty;
  // An update refuses an empty CID before sending, so this record needs a valid one to reach the
  // server's answer. Creating has no such need and uses the empty record.
  Graph withCID;
  withCID.CID = "/graph/1";
  struct Case {
    Call op;
    std::string body;  // of the answer; 404 when empty
    std::string want;
  };
  // A decoding error names the place as well as the type: {"title":1} is reported against
  // Graph.title, and a map key that is no number, such as "9x", is quoted together with the map's
  // type. An array where an object is expected, or the reverse, names only the whole type.
  const Case cases[] = {
      {call([](API& a) { return FetchGraph(a, "1"); }), "", "fetching graph: " + notFound},
      {call([](API& a) { return FetchGraphs(a); }), "", "fetching graphs: " + notFound},
      {call([&](API& a) { return CreateGraph(a, &empty); }), "", "creating graph: " + notFound},
      {call([&](API& a) { return UpdateGraph(a, &withCID); }), "", "updating graph: " + notFound},
      {call([](API& a) { return DeleteGraphByCID(a, "1"); }), "", "deleting graph: " + notFound},
      {call([](API& a) { return SearchGraphs(a, "x", std::nullopt); }), "",
       "searching graphs: " + notFound},
      {call([](API& a) { return FetchCheckBundle(a, "1"); }), "",
       "fetching check bundle: " + notFound},
      {call([](API& a) { return SearchCheckBundles(a, "x", std::nullopt); }), "",
       "searching check bundles: " + notFound},
      {call([](API& a) { return FetchGraph(a, "1"); }), "[1]",
       "parsing graph: json: cannot unmarshal array into value of type Graph"},
      {call([](API& a) { return FetchGraphs(a); }), "{}",
       "parsing graphs: json: cannot unmarshal object into value of type []Graph"},
      {call([&](API& a) { return UpdateGraph(a, &withCID); }), R"({"title":1})",
       "parsing graph: json: cannot unmarshal number into field Graph.title of type string"},
      {call([](API& a) { return SearchGraphs(a, "x", std::nullopt); }), "{}",
       "parsing graphs: json: cannot unmarshal object into value of type []Graph"},
      {call([](API& a) { return FetchRuleSet(a, "1"); }), R"({"contact_groups":{"9x":[]}})",
       R"(parsing rule set: json: cannot unmarshal key "9x" into field RuleSet.contact_groups )"
       R"(of type map[uint8][]string)"},
      // Account searches return decoding failures unlabelled; user searches
      // label them with the singular name.
      {call([](API& a) {
         return SearchAccounts(a, SearchFilterType{{"f", {"x"}}});
       }),
       "{}", "json: cannot unmarshal object into value of type []Account"},
      {call([](API& a) {
         return SearchUsers(a, SearchFilterType{{"f", {"x"}}});
       }),
       "{}", "parsing user: json: cannot unmarshal object into value of type []User"},
  };
  for (const auto& c : cases) {
    // An empty body in the table stands for a failed request. The status is 404 because it is not
    // retried, so one queued answer is enough.
    if (c.body.empty()) {
      server_.enqueue({.status = 404, .body = "no such object"});
    } else {
      server_.enqueue({.status = 200, .body = c.body});
    }
    EXPECT_EQ(c.op(*api_), c.want);
  }
}

// Checks how the search text and the filter are turned into one query string, and that nothing is
// added when both are empty.
TEST_F(OperationsTest, SearchEncodesASortedQuery) {
  struct Case {
    std::optional<SearchQueryType> query;
    std::optional<SearchFilterType> filter;
    std::string target;
  };
  // Keys are sorted, values of one key keep their given order: search "a b" with f = x, y gives
  // f=x&f=y&search=a+b. A space becomes "+", while "&", "=", "/" and ":" are percent-encoded. An
  // empty search text, an empty filter and a filter key without values all leave the bare path,
  // with no trailing "?".
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/graph"},
      {std::nullopt, SearchFilterType{}, "/graph"},
      {"", SearchFilterType{{"f", {}}}, "/graph"},
      {"a b", SearchFilterType{{"f", {"x", "y"}}}, "/graph?f=x&f=y&search=a+b"},
      {"a&b=c/d", std::nullopt, "/graph?search=a%26b%3Dc%2Fd"},
      {std::nullopt, SearchFilterType{{"z", {"1"}}, {"a:b", {"2"}}}, "/graph?a%3Ab=2&z=1"},
  };
  for (const auto& c : cases) {
    server_.clearRequests();
    // One element is returned so the test can also check that the list is decoded, not only that
    // the path is right.
    server_.enqueue({.status = 200, .body = R"([{"_cid":"/graph/1"}])"});
    auto graphs = SearchGraphs(*api_, c.query, c.filter);
    ASSERT_TRUE(graphs) << graphs.error().text;
    ASSERT_EQ(graphs->size(), 1u);
    EXPECT_EQ((*graphs)[0].CID, "/graph/1");
    EXPECT_EQ(onlyTarget(), c.target);
  }

  // Families that take only a filter, and the metric cluster's fall-back.
  struct Other {
    Call op;
    std::string target;
  };
  // Account and user searches take no search text, only a filter. With neither text nor filter a
  // search asks for the plain collection path, as the metric cluster row shows. Values are encoded
  // by the same rules: "u@x" becomes u%40x.
  const Other others[] = {
      {call([](API& a) { return SearchAccounts(a, std::nullopt); }), "/account"},
      {call([](API& a) {
         return SearchAccounts(a, SearchFilterType{{"f", {"a b"}}});
       }),
       "/account?f=a+b"},
      {call([](API& a) {
         return SearchUsers(a, SearchFilterType{{"email", {"u@x"}}});
       }),
       "/user?email=u%40x"},
      {call([](API& a) { return SearchMetricClusters(a, std::nullopt, std::nullopt); }),
       "/metric_cluster"},
      {call([](API& a) { return SearchRuleSets(a, "cpu", std::nullopt); }), "/rule_set?search=cpu"},
      {call([](API& a) {
         return SearchBrokers(a, std::nullopt, SearchFilterType{{"f", {"x"}}});
       }),
       "/broker?f=x"},
  };
  for (const auto& o : others) {
    server_.clearRequests();
    // These rows are searches too, so an empty list is the smallest answer that decodes.
    server_.enqueue({.status = 200, .body = "[]"});
    EXPECT_EQ(o.op(*api_), "(no error)");
    EXPECT_EQ(onlyTarget(), o.target);
  }
}

// Fetching a broker can succeed and still yield nothing, so the result holds an optional. Callers
// have to check both layers.
TEST_F(OperationsTest, BrokerAnswerOfNullIsNoBroker) {
  server_.enqueue({.status = 200, .body = "null"});
  auto broker = FetchBroker(*api_, "1");
  // A null answer is not an error: the outer result is set and only the inner optional is empty.
  ASSERT_TRUE(broker) << broker.error().text;
  EXPECT_FALSE(broker->has_value());

  server_.enqueue({.status = 200, .body = R"({"_cid":"/broker/1","_name":"b"})"});
  broker = FetchBroker(*api_, "1");
  // Both layers are asserted together, because the next line reads through both.
  ASSERT_TRUE(broker && broker->has_value());
  EXPECT_EQ((*broker)->Name, "b");
}

// Debug lines show the JSON exactly as received on a fetch and as sent on a create or update.
TEST_F(OperationsTest, DebugLinesCarryTheJson) {
  // A client of its own with debug on; it writes to the fixture's logger_, which is where the
  // checks below look.
  auto api = makeAPI(true);
  server_.enqueue({.status = 200, .body = R"({"_cid":"/graph/1"})"});
  ASSERT_TRUE(FetchGraph(*api, "1"));
  // Left at its defaults to show which members are written even when unset: brokers and metrics as
  // null, config as an empty object, the texts as "".
  CheckBundle bundle;
  server_.enqueue({.status = 200, .body = "{}"});
  ASSERT_TRUE(CreateCheckBundle(*api, &bundle));
  Account account;
  // Updates check the CID before encoding anything for the server, so the account and the rule set
  // below need valid ones.
  account.CID = "/account/1";
  server_.enqueue({.status = 200, .body = "{}"});
  ASSERT_TRUE(UpdateAccount(*api, &account));
  RuleSet rules;
  rules.CID = "/rule_set/1";
  server_.enqueue({.status = 200, .body = "{}"});
  ASSERT_TRUE(UpdateRuleSet(*api, &rules));

  // Comparing with a one-element vector also fails if the line is logged twice. The lookup is by
  // prefix, so the wording at the start of each message matters.
  EXPECT_EQ(logger_->linesStartingWith("fetch graph"),
            std::vector<std::string>{R"(fetch graph, received JSON: {"_cid":"/graph/1"})"});
  EXPECT_EQ(
      logger_->linesStartingWith("create check bundle"),
      std::vector<std::string>{R"(create check bundle, sending JSON: {"brokers":null,"config":{},)"
                               R"("display_name":"","metrics":null,"target":"","type":""})"});
  // This message puts the noun before the verb, unlike the others, so its prefix has to be spelled
  // that way to be found.
  EXPECT_EQ(logger_->linesStartingWith("account update"),
            std::vector<std::string>{R"(account update, sending JSON: {"_cid":"/account/1"})"});
  EXPECT_EQ(logger_->linesStartingWith("update rule set"),
            std::vector<std::string>{
                R"(update rule set, sending JSON: {"_cid":"/rule_set/1","check":"",)"
                R"("contact_groups":null,"link":null,"metric_tags":null,"metric_type":"",)"
                R"("notes":null,"rules":null,"tags":null})"});
}

// The same fetch as in the debug test, on the default client. The logger is still attached, so an
// empty result means that the debug setting alone holds the lines back.
TEST_F(OperationsTest, NoDebugLinesWhenDebugIsOff) {
  server_.enqueue({.status = 200, .body = "{}"});
  ASSERT_TRUE(FetchGraph(*api_, "1"));
  EXPECT_TRUE(logger_->linesStartingWith("fetch graph").empty());
}

}  // namespace
}  // namespace apiclient
