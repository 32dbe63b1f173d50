// The client's transport seam: a transport set in the configuration carries
// every attempt, and the request engine's interpretation stays the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "apiclient/client.h"
#include "tests/support/fake_transport.h"

namespace apiclient {
namespace {

using test::FakeAnswer;
using test::FakeTransport;
using testing::ElementsAre;

// Follows one POST from configuration to recorded request and back, so a change to how the client
// builds the URL, the headers or the body shows up here first.
TEST(Transport, ConfiguredTransportCarriesTheRequest) {
  auto fake = std::make_shared<FakeTransport>();
  fake->script("POST /graph", {.status = 200, .body = R"({"_cid":"/graph/1"})"});
  // The base URL already carries the version segment: joined with "/graph" it gives the recorded
  // url ending in /v2/graph, while the fake's path field holds only "/graph", the part that
  // scripted routes are matched on.
  Config config{.URL = std::string(FakeTransport::kBaseURL),
                .TokenKey = "tok",
                .TokenApp = "app",
                .TokenAccountID = "12",
                .Transport = fake};
  auto api = New(&config);
  ASSERT_TRUE(api.has_value());

  auto body = (*api)->Post("/graph", R"({"title":"t"})");
  ASSERT_TRUE(body.has_value()) << body.error().text;
  EXPECT_EQ(*body, R"({"_cid":"/graph/1"})");

  auto requests = fake->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://api.nivora.test/v2/graph");
  EXPECT_EQ(requests[0].path, "/graph");
  // ElementsAre fixes the order and the count as well as the text, so an extra or moved header
  // fails. The lookup below uses lower case to show that header() ignores case.
  EXPECT_THAT(requests[0].headers,
              ElementsAre("Accept: application/json", "X-Nivora-Auth-Token: tok",
                          "X-Nivora-App-Name: app", "X-Nivora-Account-ID: 12"));
  EXPECT_EQ(requests[0].header("x-nivora-auth-token"), "tok");
  EXPECT_EQ(requests[0].body, R"({"title":"t"})");
  EXPECT_TRUE(requests[0].send_body);
}

TEST(Transport, OutcomesThroughTheRequestEngine) {
  struct Case {
    std::string name;
    // A list may be shorter than the attempts made: the single 500 answers all five attempts of
    // its case, so the last scripted answer keeps being served.
    std::vector<FakeAnswer> answers;  // for "GET /graph/1", in order
    std::string want;                 // body, or the error text
    // Shows which outcomes are retried: a 404 ends after 1 attempt, a 503 followed by a 200 takes
    // 2, and a lasting 500 or a missing response stops at 5.
    size_t attempts;
  } cases[] = {
      {"ok", {{.status = 200, .body = "{}"}}, "{}", 1},
      {"client error", {{.status = 404, .body = "gone"}}, "API response code 404: gone", 1},
      {"server error retried",
       {{.status = 503, .body = "busy"}, {.status = 200, .body = "{}"}},
       "{}",
       2},
      {"retries run out", {{.status = 500, .body = " down\n"}}, "- response: 500 down", 5},
      {"no response",
       {FakeAnswer::noResponse("reset")},
       "Get \"https://api.nivora.test/v2/graph/1\": reset",
       5},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeTransport>();
    for (const FakeAnswer& a : c.answers)
      fake->script("GET /graph/1", a);
    auto api = test::fakeClient(fake);
    auto got = api->Get("/graph/1");
    // Picks the body or the error text, so a wrong outcome appears as a text mismatch instead of
    // reading a value that is absent.
    EXPECT_EQ(got ? *got : got.error().text, c.want) << c.name;
    EXPECT_EQ(fake->requests().size(), c.attempts) << c.name;
  }
}

TEST(Transport, UnscriptedRoutes) {
  auto fake = std::make_shared<FakeTransport>();
  auto api = test::fakeClient(fake);
  EXPECT_EQ(api->Delete("/graph/9").error().text,
            "API response code 404: no scripted answer for DELETE /graph/9");

  // The responder is asked before the default answer. Returning nullopt passes the request on, so
  // the PUT is echoed while the later GET gets the default 403.
  fake->setResponder([](const test::FakeRequest& r) -> std::optional<FakeAnswer> {
    if (r.method != "PUT") return std::nullopt;
    return FakeAnswer{.status = 200, .body = r.body};
  });
  fake->setDefault({.status = 403, .body = "no"});
  EXPECT_EQ(api->Put("/graph/9", "echo").value_or(""), "echo");
  EXPECT_EQ(api->Get("/graph/9").error().text, "API response code 403: no");
  EXPECT_THAT(fake->routes(), ElementsAre("DELETE /graph/9", "PUT /graph/9", "GET /graph/9"));
}

// 8 threads making 25 calls each give 200 records. Every answer is a 200, so no retry can add to
// that number.
TEST(Transport, ConcurrentRequestsAreAllRecorded) {
  auto fake = std::make_shared<FakeTransport>();
  fake->setDefault({.status = 200, .body = "{}"});
  auto api = test::fakeClient(fake);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while earlier threads run; api by
    // reference is fine since the joins below come before its end of life.
    threads.emplace_back([&api, t] {
      for (int i = 0; i < 25; ++i)
        (void)api->Get(base::format("/graph/%d", t));
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(fake->requests().size(), 200u);
}

TEST(Transport, RetriesAreReportedToTheOperationThatWaits) {
  auto fake = std::make_shared<FakeTransport>();
  fake->script("GET /graph/1", FakeAnswer::noResponse("connection refused"));
  fake->script("GET /graph/1", FakeAnswer::noResponse("connection refused"));
  fake->script("GET /graph/1", {.status = 503, .body = "a long page that echoes the request"});
  fake->script("GET /graph/1", {.status = 200, .body = "{}"});
  fake->script("POST /graph", FakeAnswer::lostAnswer());
  auto shared = test::fakeClient(fake);
  std::vector<std::string> reported;
  // The callback holds reported by reference, so the vector is declared before the handle and
  // outlives it.
  auto operation = WithRetryReport(
      shared, [&](const RetryNotice& notice) { reported.push_back(retryNoticeText(notice)); });

  ASSERT_TRUE(operation->Get("/graph/1").has_value());
  // A notice names the attempt about to start, not the one that failed, and the wait doubles from
  // 1s to 2s to 4s. For the 503 only the status is reported, not the page in its body.
  EXPECT_THAT(reported, ElementsAre("retrying: connection refused (attempt 2 of 5) in 1s",
                                    "retrying: connection refused (attempt 3 of 5) in 2s",
                                    "retrying: the service answered 503 (attempt 4 of 5) in 4s"));

  // A create whose answer was lost is not sent again, so nothing waits.
  reported.clear();
  EXPECT_FALSE(operation->Post("/graph", "{}").has_value());
  EXPECT_THAT(reported, ElementsAre());

  // The shared handle and other operations' handles report nothing here.
  fake->script("GET /graph/2", {.status = 500});
  fake->script("GET /graph/2", {.status = 200, .body = "{}"});
  // This handle has its own callback that drops notices. Both it and the shared handle go through
  // a retry below, which would add to reported if callbacks leaked between handles.
  auto other = WithRetryReport(shared, [](const RetryNotice&) {});
  ASSERT_TRUE(shared->Get("/graph/2").has_value());
  fake->script("GET /graph/3", {.status = 429});
  fake->script("GET /graph/3", {.status = 200, .body = "{}"});
  ASSERT_TRUE(other->Get("/graph/3").has_value());
  EXPECT_THAT(reported, ElementsAre());

  // The request-level mode repeats the whole call; each repetition is reported.
  fake->script("GET /graph/4", {.status = 502});
  fake->script("GET /graph/4", {.status = 200, .body = "{}"});
  // After this call the limit shown in the notice is 11 instead of 5, and the wait varies, hence
  // the pattern that accepts 1s or 2s.
  operation->EnableExponentialBackoff();
  ASSERT_TRUE(operation->Get("/graph/4").has_value());
  // The size must be asserted first, because the next check indexes the vector.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_THAT(
      reported[0],
      testing::MatchesRegex(R"(retrying: the service answered 502 \(attempt 2 of 11\) in [12]s)"));
}

}  // namespace
}  // namespace apiclient
