/*
 * Runs the client over HTTP against a scripted local server and checks both ends of the exchange.
 * A test queues answers or sets a default one, makes a call, then compares the result with the
 * requests the server recorded, the waits between attempts and sometimes the log. Two retry modes
 * are covered: up to five attempts inside one call, and one attempt per call with the whole call
 * repeated. The server and the list of waits outlive a single call, so tests clear the requests or
 * note the number of waits before they count.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "apiclient/request_gate.h"
#include "tests/apiclient_client/client_fixture.h"

namespace apiclient {
namespace {

using test::Answer;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

std::vector<Answer> times(int n, const Answer& a) {
  return std::vector<Answer>(n, a);
}

TEST_F(ClientTest, RequestURL) {
  // A missing leading slash is added and a leading "/v2" is not doubled. The query goes out
  // unchanged: the ".." in "extra=a..b" is accepted there, although RefusedPaths shows that ".."
  // is refused as a path segment.
  struct Case {
    std::string path;
    std::string target;
  } cases[] = {
      {"/graph/1", "/v2/graph/1"},
      {"graph/1", "/v2/graph/1"},
      {"/v2/graph/1", "/v2/graph/1"},    // the base URL carries "/v2" already
      {"v2/graph/1", "/v2/v2/graph/1"},  // only a leading "/v2" is dropped
      {"/graph?search=%28web%29&extra=a..b", "/v2/graph?search=%28web%29&extra=a..b"},
  };
  auto api = client();
  server_.setDefault({.status = 200});
  for (const auto& c : cases) {
    // Forgets the previous case's request, so that the count of one and requests[0] below belong
    // to this path.
    server_.clearRequests();
    ASSERT_TRUE(api->Get(c.path).has_value()) << c.path;
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u) << c.path;
    EXPECT_EQ(requests[0].target, c.target) << c.path;
  }
}

TEST_F(ClientTest, MethodsHeadersAndBodies) {
  const std::string big(3000, 'x');  // large enough for libcurl to want "Expect: 100-continue"
  struct Case {
    std::string method;
    std::string account;
    std::string body;
    std::vector<std::string> headers;  // besides Host and Content-Length
  } cases[] = {
      {"GET", "", "", {"Accept", "X-Nivora-Auth-Token", "X-Nivora-App-Name"}},
      {"DELETE", "", "", {"Accept", "X-Nivora-Auth-Token", "X-Nivora-App-Name"}},
      {"POST",
       "1234",
       R"({"a":1})",
       {"Accept", "X-Nivora-Auth-Token", "X-Nivora-App-Name", "X-Nivora-Account-ID"}},
      {"PUT", "", big, {"Accept", "X-Nivora-Auth-Token", "X-Nivora-App-Name"}},
      {"POST", "", "", {"Accept", "X-Nivora-Auth-Token", "X-Nivora-App-Name"}},
  };
  server_.setDefault({.status = 200, .body = "ok"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.account + " " + std::to_string(c.body.size()));
    auto api = client({.TokenKey = "k-9", .TokenApp = "Gantrel v0.1", .TokenAccountID = c.account});
    server_.clearRequests();
    base::Result<std::string> result = c.method == "GET"      ? api->Get("/check_bundle/1")
                                       : c.method == "DELETE" ? api->Delete("/check_bundle/1")
                                       : c.method == "POST"   ? api->Post("/check_bundle", c.body)
                                                              : api->Put("/check_bundle/1", c.body);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, "ok");
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.body, c.body);
    // This compares the whole list of names in order, so a header that libcurl adds by itself
    // fails the test. The 3000-byte PUT relies on this: an "Expect" header would show up here as
    // an extra name.
    EXPECT_EQ(r.headerNames({"Host", "Content-Length"}), c.headers);
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("X-Nivora-Auth-Token"), "k-9");
    EXPECT_EQ(r.header("X-Nivora-App-Name"), "Gantrel v0.1");
    if (!c.account.empty()) {
      EXPECT_EQ(r.header("X-Nivora-Account-ID"), c.account);
    }
    bool sends_body = c.method == "POST" || c.method == "PUT";
    // A POST with an empty body still has to announce its length, while GET and DELETE must not
    // carry the header at all.
    EXPECT_EQ(r.header("Content-Length").has_value(), sends_body);
  }
}

// What a call returns for a sequence of answers, after how many attempts and waits.
TEST_F(ClientTest, RetryPolicy) {
  // Five attempts leave room for four waits, which double from one second: 1, 2, 4, 8. If the
  // attempts run out, the error is "- response: " with the last status and its trimmed body, so
  // five 500s report "fifth failure" and not "first". A final status ends the call at once with
  // "API response code", even on the fifth attempt.
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool ok;
    std::string text;  // body, or error text
    size_t attempts;
    std::vector<double> waits;
  } cases[] = {
      {"404 is final",
       {{.status = 404, .body = "not found"}},
       false,
       "API response code 404: not found",
       1,
       {}},
      {"401 is final",
       {{.status = 401, .body = "bad token"}},
       false,
       "API response code 401: bad token",
       1,
       {}},
      {"304 is not followed", {{.status = 304}}, false, "API response code 304: ", 1, {}},
      {"empty 200", {{.status = 200}}, true, "", 1, {}},
      {"204", {{.status = 204}}, true, "", 1, {}},
      {"429 then 200",
       {{.status = 429, .body = "slow down"}, {.status = 200, .body = "{}"}},
       true,
       "{}",
       2,
       {1}},
      {"dropped then 201",
       {Answer::dropConnection(), {.status = 201, .body = "made"}},
       true,
       "made",
       2,
       {1}},
      {"five 500s",
       {{.status = 500, .body = "first"},
        {.status = 500, .body = "second"},
        {.status = 500, .body = "third"},
        {.status = 500, .body = "fourth"},
        {.status = 500, .body = " \t fifth failure\r\n "}},
       false,
       "- response: 500 fifth failure",
       5,
       {1, 2, 4, 8}},
      {"unicode space trimmed",
       times(5, {.status = 503, .body = "\u00a0busy\u3000\n"}),
       false,
       "- response: 503 busy",
       5,
       {1, 2, 4, 8}},
      {"retries end on a final answer",
       {{.status = 502},
        {.status = 502},
        {.status = 502},
        {.status = 502},
        {.status = 404, .body = "gone"}},
       false,
       "API response code 404: gone",
       5,
       {1, 2, 4, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With a server of its own, each case starts from a request count of zero and cannot pick up
    // answers left over from the case before.
    test::ScriptedServer server;
    server.enqueue(c.answers);
    auto api = client({.URL = server.url() + "/v2"});
    // The fixture's list of waits keeps growing from case to case. Its size before the call marks
    // where this case's waits begin, and only that tail is compared.
    auto before = waits().size();
    auto result = api->Get("/graph/1");
    // This has to be an ASSERT, because the next line reads the value or the error according to
    // c.ok, and the one not held must not be touched. The message shows whichever side came
    // unexpectedly.
    ASSERT_EQ(result.has_value(), c.ok) << (c.ok ? result.error().text : *result);
    EXPECT_EQ(c.ok ? *result : result.error().text, c.text);
    EXPECT_EQ(server.requestCount(), c.attempts);
    auto all = waits();
    EXPECT_EQ(std::vector<double>(all.begin() + before, all.end()), c.waits);
  }
}

// Answers that never came, or came broken, and paths that need encoding.
TEST_F(ClientTest, UnansweredAndBrokenExchanges) {
  // The text stops inside a header name, before the blank line that ends the header block, so the
  // client has seen a status line but no complete answer.
  const std::string cutHeader = "HTTP/1.1 200 OK\r\nContent-Le";
  // Here the header block is complete and the body is whole; the only fault is a line without a
  // colon.
  const std::string badHeaderLine =
      "HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 2\r\n\r\nok";
  // Expected after a POST whose request went out but whose answer was lost or broken. Sending it
  // again could create a second object, so the error tells the caller what is uncertain.
  const std::string mayExist =
      "; no answer came after the request was sent, so it was not sent again and the object "
      "may exist on the service";
  // What happens after a lost answer depends on the method. A GET is repeated. A POST is repeated
  // only if no connection was made, since then nothing was sent. A DELETE is repeated, and a 404
  // on the next try counts as success with an empty body, because the lost attempt may have done
  // the work. After a 503 the service did answer, so the same 404 stays an error.
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::vector<Answer> answers;
    bool ok;
    std::string text;  // body, or the error text; "~" in front: what it starts with
    std::string target;
    // Counts the requests that reached the server, not the tries the client made. The two differ
    // when nothing listens: five tries, no request.
    size_t attempts;
    bool closed = false;  // aim at a port where nothing listens
  } cases[] = {
      {"a blank is encoded and the 404 is final",
       "DELETE",
       "/graph/a b",
       {{.status = 404, .body = "not found"}},
       false,
       "API response code 404: not found",
       "/v2/graph/a%20b",
       1},
      {"characters a URL cannot hold, stray and valid escapes",
       "GET",
       "/graph/\"x\"<y>{z}|^`[]\\caf\xc3\xa9%zz%41?search=a b&c=%22?",
       {{.status = 200, .body = "{}"}},
       true,
       "{}",
       "/v2/graph/%22x%22%3Cy%3E%7Bz%7D%7C%5E%60%5B%5D%5Ccaf%C3%A9%25zz%41?search=a%20b&c=%22?",
       1},
      {"no connection: even a create is sent again",
       "POST",
       "/graph",
       {},
       false,
       "~Post \"http://127.0.0.1:",
       "",
       0,
       true},
      {"a lost create answer is not sent again",
       "POST",
       "/graph",
       {Answer::dropConnection()},
       false,
       "Post \"" + url("/v2/graph") + "\": Empty reply from server" + mayExist,
       "/v2/graph",
       1},
      {"a lost read answer is retried",
       "GET",
       "/graph/1",
       {Answer::dropConnection(), {.status = 200, .body = "{}"}},
       true,
       "{}",
       "/v2/graph/1",
       2},
      {"a 404 after a lost delete answer: gone",
       "DELETE",
       "/graph/1",
       {Answer::dropConnection(), {.status = 404, .body = "gone"}},
       true,
       "",
       "/v2/graph/1",
       2},
      {"a 404 after a 503 is still an error",
       "DELETE",
       "/graph/1",
       {{.status = 503}, {.status = 404, .body = "gone"}},
       false,
       "API response code 404: gone",
       "/v2/graph/1",
       2},
      {"a stalled exchange is given up and retried",
       "GET",
       "/graph/1",
       {Answer::stall(10'000), {.status = 200, .body = "{}"}},
       true,
       "{}",
       "/v2/graph/1",
       2},
      {"a cut-off header block is no answer",
       "DELETE",
       "/graph/1",
       {{.raw = cutHeader}, {.status = 404}},
       true,
       "",
       "/v2/graph/1",
       2},
      {"cut-off header blocks to the end", "GET", "/graph/1", times(5, {.raw = cutHeader}), false,
       "Get \"" + url("/v2/graph/1") + "\": the answer ended inside its header block",
       "/v2/graph/1", 5},
      {"a malformed header line is retried",
       "GET",
       "/graph/1",
       {{.raw = badHeaderLine}, {.status = 200, .body = "{}"}},
       true,
       "{}",
       "/v2/graph/1",
       2},
      {"a broken create answer is not sent again",
       "POST",
       "/graph",
       {{.raw = cutHeader}},
       false,
       "Post \"" + url("/v2/graph") + "\": the answer ended inside its header block" + mayExist,
       "/v2/graph",
       1},
  };
  const std::string closedBase = "http://127.0.0.1:" + std::to_string(test::closedPort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    server_.enqueue(c.answers);
    // The one-second stall limit lets the stalled case give up its first exchange soon and go on
    // to the queued 200.
    auto api = client(
        {.URL = (c.closed ? closedBase : server_.url()) + "/v2", .StallLimit = base::kSecond});
    auto before = waits().size();
    auto result = c.method == "GET"      ? api->Get(c.path)
                  : c.method == "DELETE" ? api->Delete(c.path)
                                         : api->Post(c.path, "{}");
    ASSERT_EQ(result.has_value(), c.ok) << (c.ok ? result.error().text : *result);
    const std::string& got = c.ok ? *result : result.error().text;
    if (c.text.starts_with('~')) {
      EXPECT_THAT(got, StartsWith(c.text.substr(1)));
    } else {
      EXPECT_EQ(got, c.text);
    }
    auto requests = server_.requests();
    EXPECT_EQ(requests.size(), c.attempts);
    if (!requests.empty()) {
      // The target shows the encoding rules. A "%" that does not start a valid escape becomes
      // "%25", so "%zz" turns into "%25zz", while the valid "%41" stays as it is and is not
      // encoded twice. The first "?" starts the query, and a later one is kept literally.
      EXPECT_EQ(requests[0].target, c.target);
    }
    // A refused connection leaves no trace on the server, so those tries are checked through the
    // waits: five tries have four waits between them. Elsewhere, two recorded requests mean one
    // wait and a single request means none.
    const size_t tries = c.closed ? 5 : c.attempts;
    EXPECT_EQ(waits().size() - before, tries - 1);
  }
}

// Attempts made one after another on one thread, after successes and after
// failures: what each retry reports and waits for comes from its own exchange.
TEST_F(ClientTest, EachAttemptReportsItsOwnExchange) {
  // The order of the steps matters, because each could inherit something from the one before. The
  // last step sends no Retry-After and must wait 1 second, not the 3 seconds of its predecessor;
  // the second step must name its own fault and not the refused connection.
  struct Step {
    const char* name;
    std::vector<Answer> answers;
    bool closed;         // aim at a port where nothing listens
    std::string answer;  // what the first retry notice names
    double wait;         // the first retry's wait, in seconds
  } steps[] = {
      {"nothing listens", {}, true, "connection refused", 1},
      {"a cut-off header block after a refused connection",
       {{.raw = "HTTP/1.1 200 OK\r\nContent-Le"}, {.status = 200}},
       false,
       "the answer ended inside its header block",
       1},
      {"a 503 asking for a wait",
       {{.status = 503, .headers = {{"Retry-After", "3"}}}, {.status = 200}},
       false,
       "the service answered 503",
       3},
      {"a 503 asking for none after one that did",
       {{.status = 503}, {.status = 200}},
       false,
       "the service answered 503",
       1},
  };
  const std::string closedBase = "http://127.0.0.1:" + std::to_string(test::closedPort());
  // The hold that a Retry-After puts on the gate passes at once: its clock
  // moves when it sleeps.
  auto gateTime = std::make_shared<std::chrono::steady_clock::time_point>();
  // Rate 0 sets no pace, so only holds can make this gate sleep. Both lambdas share one time
  // point: sleeping moves the clock that the gate reads next. The gate is also shared by the
  // clients of all steps, so a hold that did not pass would reach into the next step.
  auto gate = std::make_shared<RequestGate>(
      0, [gateTime] { return *gateTime; },
      [gateTime](std::chrono::nanoseconds wait) { *gateTime += wait; });
  server_.setDefault({.status = 200});
  // The second round puts the first step after the last one, so the refused connection is also
  // checked after earlier exchanges.
  for (int round = 0; round < 2; ++round) {
    for (const auto& s : steps) {
      SCOPED_TRACE(s.name);
      server_.enqueue(s.answers);
      std::vector<RetryNotice> notices;
      auto api = WithRetryReport(
          client({.URL = (s.closed ? closedBase : server_.url()) + "/v2", .Gate = gate}),
          [&](const RetryNotice& n) { notices.push_back(n); });
      (void)api->Get("/graph/1");
      // Only the first notice is read. With nothing listening, the call goes on retrying with
      // longer waits and ends in failure, which is why the result of Get is not checked; the other
      // steps succeed on their second attempt.
      ASSERT_FALSE(notices.empty());
      EXPECT_EQ(notices[0].answer, s.answer);
      EXPECT_EQ(notices[0].wait, static_cast<base::Duration>(s.wait * base::kSecond));
      ASSERT_TRUE(client()->Get("/graph/2").has_value());  // a clean exchange between steps
    }
  }
}

TEST_F(ClientTest, BodySentInFullOnEveryAttempt) {
  std::string body = R"({"title":")" + std::string(5000, 'b') + R"("})";
  // The two failures differ: first a complete 503, then a connection dropped without an answer.
  // The body has to be sent from its first byte again after either one. PUT is repeated after the
  // lost answer, unlike POST.
  server_.enqueue({{.status = 503}, Answer::dropConnection(), {.status = 200, .body = "{}"}});
  auto result = client()->Put("/graph/7", body);
  ASSERT_TRUE(result.has_value()) << result.error().text;
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests)
    EXPECT_EQ(r.body, body);
}

// A body cut short is a read failure, not a success with half a record.
TEST_F(ClientTest, TruncatedBody) {
  // Promises 100 bytes, sends 8 and closes, which leaves 92 missing. The status line is left out
  // so that the same remainder can follow a 200 and a 503.
  const std::string head = "Content-Length: 100\r\nConnection: close\r\n\r\n{\"_cid\":";
  server_.enqueue({.raw = "HTTP/1.1 200 OK\r\n" + head});
  auto result = client()->Get("/graph/1");
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().text, StartsWith("reading Nivora API response: "));
  // Even a GET is not repeated here: the 200 had already arrived, so the broken body ends the call
  // after one request. A cut-off header block, in contrast, is retried.
  EXPECT_EQ(server_.requestCount(), 1u);

  // On a status that is retried, the read failure stands in for the body.
  server_.clearRequests();
  // This is set as the default and not queued, because all five attempts must meet the same broken
  // answer.
  server_.setDefault({.raw = "HTTP/1.1 503 Service Unavailable\r\n" + head});
  result = client()->Get("/graph/1");
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().text, StartsWith("- response: 503 "));
  EXPECT_THAT(result.error().text, HasSubstr("remaining"));  // libcurl counts the bytes missing
  EXPECT_EQ(server_.requestCount(), 5u);
}

TEST_F(ClientTest, LogLines) {
  auto log = std::make_shared<CapturingLogger>();
  server_.enqueue(
      {Answer::dropConnection(), {.status = 500, .body = "oops"}, {.status = 404, .body = "gone"}});
  auto result = client({.Log = log, .Debug = true})->Put("/graph/1", R"({"a":1})");
  ASSERT_FALSE(result.has_value());
  std::string u = url("/v2/graph/1");
  // ElementsAre fixes the number, order and exact ending of the lines; only some end in a newline.
  // The lost answer gives an error line and a retry line, while the 500 gives just a retry line
  // with its status. "4 left" is the five attempts less the one that failed. The error line is
  // matched by its beginning, as the transport's own wording follows.
  EXPECT_THAT(log->lines(),
              ElementsAre("[DEBUG] sending json ({\"a\":1})\n", "[DEBUG] PUT " + u,
                          StartsWith("[ERR] PUT " + u + " request failed: Put \"" + u + "\": "),
                          "[DEBUG] PUT " + u + ": retrying in 1s (4 left)",
                          "[DEBUG] PUT " + u + " (status: 500): retrying in 2s (3 left)",
                          "API response code 404: gone\n"));

  // Without Debug, only the payload line reaches the logger.
  auto quiet = std::make_shared<CapturingLogger>();
  // A retried 500 followed by a final 404 shows that neither the retry nor the failure is logged
  // without Debug. The empty parentheses below are the body of a GET.
  server_.enqueue({{.status = 500}, {.status = 404}});
  ASSERT_FALSE(client({.Log = quiet})->Get("/graph/1").has_value());
  EXPECT_THAT(quiet->lines(), ElementsAre("[DEBUG] sending json ()\n"));
}

TEST_F(ClientTest, RefusedPaths) {
  // The checks look through percent-encoding, with hex digits in either case: "%2e%2E" counts as
  // ".." and "%0a" as a line feed. The message quotes the path as the caller gave it, but real
  // control characters are written as visible escapes such as \r\n, so the error stays on one
  // line.
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {"", "invalid Nivora API URL path (empty)"},
      {"/graph/../user/current",
       R"(invalid Nivora API URL path "/graph/../user/current": contains "..")"},
      {"/graph/%2e%2E/user", R"(invalid Nivora API URL path "/graph/%2e%2E/user": contains "..")"},
      {"/graph/1#x", R"(invalid Nivora API URL path "/graph/1#x": contains "#")"},
      {"/graph/1\r\nX-Extra: 1",
       R"(invalid Nivora API URL path "/graph/1\r\nX-Extra: 1": contains a control character)"},
      {"/graph/%0a1", R"(invalid Nivora API URL path "/graph/%0a1": contains a control character)"},
  };
  auto api = client();
  for (const auto& c : cases) {
    auto result = api->Delete(c.path);
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().text, c.want);
  }
  // Nothing reached the server, so the refusal comes before the request is sent and not from an
  // answer.
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(ClientTest, UnsafeHeaderValueIsRefused) {
  // Sent as it is, the line break in the token would start another header line. The expected error
  // names the header but leaves out its value, which keeps the token out of error texts.
  auto result = client({.TokenKey = "abc\r\nX-Injected: 1"})->Get("/graph/1");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "creating Nivora API request: " + url("/v2/graph/1") +
                                     " invalid value for header \"X-Nivora-Auth-Token\"");
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(ClientTest, ConcurrentCalls) {
  // A queue would not do here, as the order of arrival is not known, so the answer is worked out
  // from the request. Echoing target and body exposes an answer handed to the wrong caller. Only
  // the failing path ends in "/3"; a path such as "/graph/3-3" ends in "-3" and gets a 200.
  server_.setResponder([](const test::RecordedRequest& r) {
    return Answer{.status = r.target.ends_with("/3") ? 503 : 200, .body = r.target + r.body};
  });
  auto api = client();
  constexpr int kThreads = 16;
  constexpr int kCalls = 8;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run. The
    // rest is captured by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        std::string path = "/graph/" + std::to_string(t) + "-" + std::to_string(i);
        // With i below 100 the number is different for each call: thread 3, call 5 sends "305".
        std::string body = std::to_string(t * 100 + i);
        auto result = api->Post(path, body);
        if (!result || *result != "/v2" + path + body) ++wrong;
      }
      // A call that keeps failing, while others succeed on the same handle.
      auto failing = api->Get("/graph/3");
      if (failing || failing.error().text != "- response: 503 /v2/graph/3") ++wrong;
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Each of the 16 threads makes 8 POSTs that succeed at once and one GET that uses up its five
  // attempts: 16 * (8 + 5) = 208.
  EXPECT_EQ(server_.requestCount(), size_t{kThreads * (kCalls + 5)});
}

// The request-level mode: one HTTP attempt per call, the call repeated with jittered waits.
TEST_F(ClientTest, RequestLevelRetries) {
  auto log = std::make_shared<CapturingLogger>();
  auto api = client({.Log = log});
  api->EnableExponentialBackoff();

  server_.setDefault({.status = 500, .body = "down"});
  auto result = api->Get("/graph/1");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "- response: 500 down");
  EXPECT_EQ(server_.requestCount(), 11u);  // the first call and ten repetitions
  auto w = waits();
  ASSERT_EQ(w.size(), 10u);
  std::vector<std::string> lines;
  // The payload lines are left out, so that lines[k] is the message that goes with the wait w[k].
  for (const auto& line : log->lines()) {
    if (!line.starts_with("[DEBUG] sending json")) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 10u);
  for (size_t k = 0; k < w.size(); ++k) {
    // The upper bound doubles as 2, 4, 8, 16, 32 and then stays at 32. The wait is a whole number
    // of seconds between half the bound and the bound: for k = 2 that is 4 to 8. The log must name
    // the same number.
    double base = k < 5 ? 2 << k : 32;
    EXPECT_GE(w[k], base / 2) << k;
    EXPECT_LE(w[k], base) << k;
    EXPECT_EQ(w[k], static_cast<int>(w[k])) << k;
    EXPECT_EQ(lines[k], "Nivora API call failed - response: 500 down, retrying in " +
                            std::to_string(static_cast<int>(w[k])) + " seconds.\n");
  }

  // A refused token ends the loop at once.
  server_.clearRequests();
  server_.enqueue({.status = 403, .body = "forbidden"});
  result = api->Get("/graph/1");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "API response code 403: forbidden");
  EXPECT_EQ(server_.requestCount(), 1u);

  server_.clearRequests();
  server_.enqueue({{.status = 429}, {.status = 200, .body = "{}"}});
  result = api->Get("/graph/1");
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(server_.requestCount(), 2u);
  // The waits start afresh with each call: this one lies between 1 and 2 seconds again, although
  // the first call had climbed to the 32-second step.
  EXPECT_GE(waits().back(), 1);
  EXPECT_LE(waits().back(), 2);

  // A create whose answer was lost is not repeated either.
  server_.clearRequests();
  server_.enqueue(Answer::dropConnection());
  result = api->Post("/graph", "{}");
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().text, HasSubstr("the object may exist on the service"));
  EXPECT_EQ(server_.requestCount(), 1u);

  // Back to the retries inside each call.
  api->DisableExponentialBackoff();
  // The 500 set as default at the start is still in force, so this one call fails after its own
  // five attempts instead of eleven.
  server_.clearRequests();
  ASSERT_FALSE(api->Get("/graph/1").has_value());
  EXPECT_EQ(server_.requestCount(), 5u);
}

}  // namespace
}  // namespace apiclient
