// An in-memory transport for the API client: answers scripted by
// "METHOD path", every request recorded in order, nothing sent anywhere.
// Safe for concurrent use.
//
//   auto fake = std::make_shared<test::FakeTransport>();
//   fake->script("GET /check_bundle/3", {.status = 200, .body = R"({"_cid":"/check_bundle/3"})"});
//   fake->script("DELETE /check_bundle/3", test::FakeAnswer::noResponse());
//   sdk::Context meta = test::fakeProviderContext(fake);
//   ... run an operation with meta ...
//   EXPECT_EQ(fake->requests().at(0).route(), "GET /check_bundle/3");
//
// Paths are those below the client's base URL (FakeTransport::kBaseURL, which
// ends in "/v2"), with the query if any.
#ifndef TESTS_SUPPORT_FAKE_TRANSPORT_H_
#define TESTS_SUPPORT_FAKE_TRANSPORT_H_

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/client_transport.h"
#include "nivora/provider_context.h"
#include "sdk/schema.h"

namespace test {

// One scripted outcome of an attempt.
struct FakeAnswer {
  long status = 200;
  std::string body{};
  // No status line at all: the client sees
  // "<Method> \"<url>\": <no_response_text>".
  bool no_response = false;
  std::string no_response_text = "connection refused";
  std::string retry_after{};  // a Retry-After header on the answer
  // With no_response: a connection was made, so the service may have
  // received the request (and carried it out); false is a refused connection.
  bool received = false;

  static FakeAnswer noResponse(std::string text = "connection refused") {
    return FakeAnswer{.no_response = true, .no_response_text = std::move(text)};
  }
  // The request went out, but its answer was lost.
  static FakeAnswer lostAnswer(std::string text = "Empty reply from server") {
    return FakeAnswer{.no_response = true, .no_response_text = std::move(text), .received = true};
  }
};

// One request as the client handed it over.
struct FakeRequest {
  std::string method;
  std::string url;                   // the full URL
  std::string path;                  // the URL below the base URL, with the query
  std::vector<std::string> headers;  // "Name: value", in the order sent
  std::string body;
  bool send_body = false;

  // "METHOD path", the key answers are scripted by.
  std::string route() const { return method + " " + path; }
  // The value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

using FakeResponder = std::function<std::optional<FakeAnswer>(const FakeRequest&)>;

class FakeTransport final : public apiclient::Transport {
 public:
  static constexpr std::string_view kBaseURL = "https://api.nivora.test/v2";

  // Queues an answer for a route ("GET /check_bundle/3"). A route's answers
  // are used in the order queued; the last one keeps answering.
  void script(std::string_view route, FakeAnswer answer);
  // Asked for routes without a scripted answer; an empty result, or no
  // responder, gives the default answer.
  void setResponder(FakeResponder responder);
  // Unscripted routes: 404 "no scripted answer for <route>" unless set.
  void setDefault(FakeAnswer answer);

  std::vector<FakeRequest> requests() const;
  // The routes of the requests so far, in order.
  std::vector<std::string> routes() const;
  void clearRequests();

  apiclient::HttpAttempt perform(const apiclient::HttpRequest& request) override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::deque<FakeAnswer>, std::less<>> scripted_;
  FakeResponder responder_;
  std::optional<FakeAnswer> default_;
  std::vector<FakeRequest> requests_;
};

// A client on `transport` with base URL FakeTransport::kBaseURL and token
// "fake-token"; retry waits return at once.
std::shared_ptr<apiclient::API> fakeClient(std::shared_ptr<FakeTransport> transport);

// What the provider's configuration would return, with the client on
// `transport`, for unit tests of resource operations.
nivora::providerContext fakeProviderContextValue(std::shared_ptr<FakeTransport> transport,
                                                 bool auto_tag = false);
inline sdk::Context fakeProviderContext(std::shared_ptr<FakeTransport> transport,
                                        bool auto_tag = false) {
  return sdk::Context(fakeProviderContextValue(std::move(transport), auto_tag));
}

}  // namespace test

namespace testsupport = test;

#endif  // TESTS_SUPPORT_FAKE_TRANSPORT_H_
