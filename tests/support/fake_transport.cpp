/*
 * Answers the API client's requests from memory. perform() records the request, then looks for an
 * answer in the route's queue, then from the responder, then in the default, and turns what it
 * finds into the attempt result the client expects. One mutex guards the scripts, the responder,
 * the default and the record, so a test may change or read them while requests run. The helpers at
 * the end build a client, and a provider context around it, on such a transport.
 */
#include "tests/support/fake_transport.h"

#include <algorithm>
#include <cctype>

namespace test {
namespace {

bool equalFold(std::string_view a, std::string_view b) {
  // Ranges of different length compare unequal, so a name does not match a mere prefix of another.
  // The casts matter because tolower is undefined for negative char values.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The URL below the base URL; the whole URL when it lies elsewhere.
std::string pathOf(std::string_view url) {
  if (url.starts_with(FakeTransport::kBaseURL)) url.remove_prefix(FakeTransport::kBaseURL.size());
  return std::string(url);
}

// "Get", "Post", ...: as the client names the operation in a transport error.
std::string operationName(std::string_view method) {
  std::string op(method);
  // Starting at 1 keeps the first letter as it is, so "DELETE" gives "Delete"; an empty method
  // passes through unchanged.
  for (size_t i = 1; i < op.size(); ++i)
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  return op;
}

apiclient::HttpAttempt toAttempt(const FakeAnswer& answer, const FakeRequest& request) {
  // A missing response takes precedence: the answer's status, body and retry_after are then
  // ignored.
  if (answer.no_response) {
    return apiclient::HttpAttempt{
        .kind = apiclient::HttpAttempt::Kind::kNoResponse,
        .error = base::errorf("%s %q: %s", operationName(request.method), request.url,
                              answer.no_response_text),
        .reason = answer.no_response_text,
        .maybe_received = answer.received,
    };
  }
  return apiclient::HttpAttempt{.kind = apiclient::HttpAttempt::Kind::kResponse,
                                .status = answer.status,
                                .body = answer.body,
                                .error = std::nullopt,
                                .retry_after = answer.retry_after};
}

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const std::string& line : headers) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !equalFold(std::string_view(line).substr(0, colon), name))
      continue;
    std::string_view value = std::string_view(line).substr(colon + 1);
    // Leading spaces alone are removed. A header with nothing after its colon gives an empty
    // string, which differs from the nullopt of an absent header.
    while (value.starts_with(' '))
      value.remove_prefix(1);
    return std::string(value);
  }
  return std::nullopt;
}

void FakeTransport::script(std::string_view route, FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  // The map's transparent comparator allows a lookup by string_view; a string key is built only
  // when the route is new.
  auto it = scripted_.find(route);
  if (it == scripted_.end())
    it = scripted_.emplace(std::string(route), std::deque<FakeAnswer>{}).first;
  it->second.push_back(std::move(answer));
}

void FakeTransport::setResponder(FakeResponder responder) {
  std::lock_guard<std::mutex> lock(mu_);
  responder_ = std::move(responder);
}

void FakeTransport::setDefault(FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  default_ = std::move(answer);
}

std::vector<FakeRequest> FakeTransport::requests() const {
  // The caller gets a copy made under the lock, so later requests do not change it.
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<std::string> FakeTransport::routes() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const FakeRequest& r : requests_)
    out.push_back(r.route());
  return out;
}

void FakeTransport::clearRequests() {
  std::lock_guard<std::mutex> lock(mu_);
  // Scripted answers, the responder and the default stay in force, and queues already partly used
  // do not start over.
  requests_.clear();
}

apiclient::HttpAttempt FakeTransport::perform(const apiclient::HttpRequest& request) {
  FakeRequest recorded{
      .method = std::string(request.method),
      .url = request.url,
      .path = pathOf(request.url),
      .headers = request.headers,
      .body = std::string(request.body),
      .send_body = request.send_body,
  };
  FakeResponder responder;
  std::optional<FakeAnswer> answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recording comes before the choice of an answer, so a responder that calls requests() already
    // finds the current one there.
    requests_.push_back(recorded);
    if (auto it = scripted_.find(recorded.route()); it != scripted_.end() && !it->second.empty()) {
      answer = it->second.front();
      // The last answer is left in place: a queue of 503 and 200 answers 503, 200, 200 and so on.
      if (it->second.size() > 1) it->second.pop_front();
    }
    // Copying the responder lets it run without the lock, even if setResponder() replaces it
    // meanwhile.
    responder = responder_;
  }
  // The responder runs outside the lock, so that it may script further answers.
  if (!answer && responder) answer = responder(recorded);
  if (!answer) {
    // The lock is taken again only now, so a default set by the responder during its call already
    // counts.
    std::lock_guard<std::mutex> lock(mu_);
    answer = default_.value_or(
        FakeAnswer{.status = 404, .body = "no scripted answer for " + recorded.route()});
  }
  return toAttempt(*answer, recorded);
}

std::shared_ptr<apiclient::API> fakeClient(std::shared_ptr<FakeTransport> transport) {
  apiclient::Config config{
      .URL = std::string(FakeTransport::kBaseURL),
      .TokenKey = "fake-token",
      .Transport = std::move(transport),
  };
  auto api = apiclient::New(&config);
  if (!api) return nullptr;  // cannot happen for this configuration
  (*api)->setSleeper([](std::chrono::nanoseconds) {});
  return *api;
}

nivora::providerContext fakeProviderContextValue(std::shared_ptr<FakeTransport> transport,
                                                 bool auto_tag) {
  return nivora::providerContext{
      .client = fakeClient(std::move(transport)),
      .autoTag = auto_tag,
      .defaultTag = nivora::nivoraTag{"author:gantrel"},
  };
}

}  // namespace test
