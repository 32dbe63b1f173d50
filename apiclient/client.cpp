#include "apiclient/client.h"

#include <optional>
#include <thread>

#include "apiclient/client_logger.h"
#include "apiclient/client_retry.h"
#include "apiclient/client_transport.h"
#include "apiclient/request_gate.h"
#include "base/duration.h"

namespace apiclient {
namespace {

constexpr std::string_view kDefaultAPIURL = "https://" NIVORA_PUBLIC_API_HOST "/v2";
constexpr std::string_view kDefaultAppName = "nivora-restclient";

// Retry settings of one logical call: the provider's (flag false) and the
// single attempt of the request-level mode.
struct RetrySettings {
  int max_retries;
  base::Duration min_wait;
  base::Duration max_wait;
};
constexpr RetrySettings kAttemptRetries{4, 1 * base::kSecond, 15 * base::kSecond};
constexpr RetrySettings kSingleAttempt{0, 1 * base::kNanosecond, 2 * base::kNanosecond};

// The request-level mode would repeat a permanent failure without end; it
// gives up after this many repetitions of the call.
constexpr int kMaxRequestRepetitions = 10;

bool isControl(char c) {
  auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

bool hasControl(std::string_view s) {
  for (char c : s) {
    if (isControl(c)) return true;
  }
  return false;
}

// Header values may hold a horizontal tab but no other control character.
bool validHeaderValue(std::string_view s) {
  for (char c : s) {
    if (isControl(c) && c != '\t') return false;
  }
  return true;
}

// Refuses request paths that could address something other than what the
// caller named: identifiers from imports end up in them.
base::Status checkRequestPath(std::string_view path) {
  auto refuse = [&](std::string_view why) {
    return base::fail(base::format("invalid Nivora API URL path %q: %s", path, why));
  };
  if (hasControl(path)) return refuse("contains a control character");
  if (path.find('#') != std::string_view::npos) return refuse("contains \"#\"");
  // What the service reads: an escaped dot ("%2e") becomes a plain one. The
  // path is decoded as it goes out, with every stray "%" escaped.
  std::string_view portion = path.substr(0, path.find('?'));
  auto plain = base::percentDecode(base::escapeRequestTarget(portion));
  if (!plain) return refuse("cannot be decoded");  // cannot happen: every "%" begins an escape
  if (plain->find("..") != std::string::npos) return refuse("contains \"..\"");
  if (hasControl(*plain)) return refuse("contains a control character");
  return {};
}

// White space as the usual trimming functions know it: ASCII blanks and the
// Unicode space characters. Returns the length of the space at s[i], or 0.
size_t spaceAt(std::string_view s, size_t i, bool backwards) {
  static constexpr std::string_view kUnicodeSpaces[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
      "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
      "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  char c = backwards ? s[i - 1] : s[i];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  std::string_view rest = backwards ? s.substr(0, i) : s.substr(i);
  for (std::string_view sp : kUnicodeSpaces) {
    if (backwards ? rest.ends_with(sp) : rest.starts_with(sp)) return sp.size();
  }
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  size_t n;
  while (!s.empty() && (n = spaceAt(s, 0, false)) > 0)
    s.remove_prefix(n);
  while (!s.empty() && (n = spaceAt(s, s.size(), true)) > 0)
    s.remove_suffix(n);
  return s;
}

// The request URL: the base URL, then the path, encoded as a URL needs it; a
// leading "/v2" of the path is dropped, since the base URL carries it.
std::string requestURL(std::string_view api_url, std::string_view path) {
  std::string url(api_url);
  if (!path.starts_with('/')) url += '/';
  url += base::escapeRequestTarget(path.starts_with("/v2") ? path.substr(3) : path);
  return url;
}

// The wait that an overloaded service asks for with Retry-After on a 429 or
// 503 answer, capped; 0 when it asks for none or the value is unreadable.
constexpr base::Duration kLongestServiceWait = 60 * base::kSecond;

base::Duration serviceWait(const HttpAttempt& attempt) {
  if (attempt.kind != HttpAttempt::Kind::kResponse) return 0;
  if (attempt.status != 429 && attempt.status != 503) return 0;
  auto asked = retryAfterWait(attempt.retry_after, std::time(nullptr));
  if (!asked) return 0;
  return std::min(kLongestServiceWait, asked->count() * base::kSecond);
}

// Ends the text of every error after which a create may have been carried
// out without the client learning of it. The host looks for it.
constexpr std::string_view kObjectMayExist = "the object may exist on the service";

base::Error unansweredCreate(const base::Error& cause) {
  return base::errorf(
      "%s; no answer came after the request was sent, so it was not sent again and %s", cause.text,
      kObjectMayExist);
}

bool retriedStatus(long status) {
  return status == 429 || status >= 500;
}

// Whole seconds, at least one: the resolution of the transport's stall check.
std::chrono::seconds stallSeconds(base::Duration limit) {
  if (limit <= 0) limit = kDefaultStallLimit;
  return std::chrono::seconds((limit + base::kSecond - 1) / base::kSecond);
}

}  // namespace

// What the attempts of one request have shown so far. The request-level loop
// carries it over its repetitions of the call.
struct RequestHistory {
  // An attempt may have reached the service but brought back no usable answer.
  bool unanswered = false;
  // The error is not to be repeated: the request itself is at fault, or a
  // create may have been carried out.
  bool final = false;
  // What the last failed attempt met, in a few words.
  std::string last_answer;
};

namespace {

// What a failed attempt met, in a few words: no answer body, which may be
// long or echo what was sent.
std::string briefAnswer(const HttpAttempt& attempt) {
  if (attempt.kind == HttpAttempt::Kind::kResponse) {
    return base::format("the service answered %d", attempt.status);
  }
  if (!attempt.reason.empty()) return attempt.reason;
  return attempt.error ? attempt.error->text : std::string("no answer");
}

}  // namespace

std::string retryNoticeText(const RetryNotice& notice) {
  return base::format("retrying: %s (attempt %d of %d) in %s", notice.answer, notice.attempt,
                      notice.attempts, base::formatDuration(notice.wait));
}

std::shared_ptr<API> WithRetryReport(const std::shared_ptr<API>& api, RetryReport report) {
  std::shared_ptr<API> derived(new API());
  derived->apiURL_ = api->apiURL_;
  derived->apiURLText_ = api->apiURLText_;
  derived->key_ = api->key_;
  derived->app_ = api->app_;
  derived->accountID_ = api->accountID_;
  derived->caCert_ = api->caCert_;
  derived->tlsConfig_ = api->tlsConfig_;
  derived->useExponentialBackoff_ = api->exponentialBackoff();
  derived->sleeper_ = api->sleeper_;
  derived->transport_ = api->transport_;
  derived->gate_ = api->gate_;
  derived->stallLimit_ = api->stallLimit_;
  derived->Debug = api->Debug;
  derived->Log = api->Log;
  derived->retryReport_ = std::move(report);
  derived->parent_ = api;  // the gate made by New sleeps through its handle
  return derived;
}

void API::retrying(const RetryNotice& notice) const {
  if (retryReport_) retryReport_(notice);
}

base::Result<std::shared_ptr<API>> New(const Config* config) {
  if (config == nullptr) return base::fail("invalid Nivora API configuration (nil)");
  if (config->TokenKey.empty()) return base::fail("Nivora API Token is required");

  std::string text = config->URL.empty() ? std::string(kDefaultAPIURL) : config->URL;
  if (text.find('/') == std::string::npos) {
    text = base::format("https://%s/v2", config->URL);  // a bare host, with or without port
  }
  if (text.ends_with('/')) text.pop_back();
  auto url = base::parseUrl(text);
  if (!url) return base::fail(base::wrap("parsing Nivora API URL", url.error()));

  std::shared_ptr<API> api(new API());
  api->apiURL_ = std::move(*url);
  api->apiURLText_ = api->apiURL_.toString();
  api->key_ = config->TokenKey;
  api->app_ = config->TokenApp.empty() ? std::string(kDefaultAppName) : config->TokenApp;
  api->accountID_ = config->TokenAccountID;
  api->caCert_ = config->CACert;
  api->tlsConfig_ = config->TLSConfig;
  api->Debug = config->Debug;
  api->Log = config->Log;
  api->transport_ = config->Transport ? config->Transport : curlTransport();
  api->gate_ = config->Gate;
  if (!api->gate_) {
    // The handle owns its gate, so the raw pointer outlives every use.
    API* self = api.get();
    api->gate_ =
        std::make_shared<RequestGate>(config->RequestsPerSecond, RequestGate::Clock{},
                                      [self](std::chrono::nanoseconds wait) { self->sleep(wait); });
  }
  api->stallLimit_ = config->StallLimit;
  if (api->Debug && !api->Log) api->Log = newStdoutLogger();
  if (!api->Log) api->Log = newDiscardLogger();
  return api;
}

void API::EnableExponentialBackoff() {
  std::lock_guard<std::mutex> lock(useExponentialBackoffmu_);
  useExponentialBackoff_ = true;
}

void API::DisableExponentialBackoff() {
  std::lock_guard<std::mutex> lock(useExponentialBackoffmu_);
  useExponentialBackoff_ = false;
}

bool API::exponentialBackoff() {
  std::lock_guard<std::mutex> lock(useExponentialBackoffmu_);
  return useExponentialBackoff_;
}

void API::sleep(std::chrono::nanoseconds wait) {
  if (sleeper_) {
    sleeper_(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

base::Result<std::string> API::Get(std::string_view path) {
  return apiRequest("GET", path, {});
}

base::Result<std::string> API::Delete(std::string_view path) {
  return apiRequest("DELETE", path, {});
}

base::Result<std::string> API::Post(std::string_view path, std::string_view body) {
  return apiRequest("POST", path, body);
}

base::Result<std::string> API::Put(std::string_view path, std::string_view body) {
  return apiRequest("PUT", path, body);
}

base::Result<std::string> API::apiRequest(std::string_view method, std::string_view path,
                                          std::string_view body) {
  if (auto ok = checkRequestPath(path); !ok) return std::unexpected(ok.error());
  RequestHistory history;
  if (!exponentialBackoff()) return apiCall(method, path, body, history);

  for (int k = 1;; ++k) {
    auto result = apiCall(method, path, body, history);
    if (result) return result;
    const std::string& text = result.error().text;
    if (history.final || text.find("code 403") != std::string::npos || k > kMaxRequestRepetitions) {
      return result;
    }
    int wait = requestBackoffSeconds(k, jitterFraction());
    Log->printf("Nivora API call failed %s, retrying in %d seconds.\n", text, wait);
    retrying(RetryNotice{.attempt = k + 1,
                         .attempts = kMaxRequestRepetitions + 1,
                         .answer = history.last_answer.empty() ? text : history.last_answer,
                         .wait = wait * base::kSecond});
    sleep(std::chrono::seconds(wait));
  }
}

base::Result<std::string> API::apiCall(std::string_view method, std::string_view path,
                                       std::string_view body, RequestHistory& history) {
  // Errors of the request's own making: no repetition can mend them.
  auto refuse = [&](std::string text) {
    history.final = true;
    return base::fail(std::move(text));
  };
  if (path.empty()) return refuse("invalid Nivora API URL path (empty)");
  const std::string reqURL = requestURL(apiURLText_, path);

  Log->printf("[DEBUG] sending json (%s)\n", body);

  auto parsed = base::parseUrl(reqURL);
  if (!parsed) {
    return refuse(base::format("creating Nivora API request: %s %+v", reqURL, parsed.error()));
  }
  // A line break in a header value would start a header of its own.
  for (auto [name, value] : {std::pair{"X-Nivora-Auth-Token", std::string_view(key_)},
                             std::pair{"X-Nivora-App-Name", std::string_view(app_)},
                             std::pair{"X-Nivora-Account-ID", std::string_view(accountID_)}}) {
    if (!validHeaderValue(value)) {
      return refuse(base::format("creating Nivora API request: %s invalid value for header %q",
                                 reqURL, name));
    }
  }

  HttpRequest request;
  request.method = method;
  request.url = parsed->toString();
  request.headers = {"Accept: application/json", "X-Nivora-Auth-Token: " + key_,
                     "X-Nivora-App-Name: " + app_};
  if (!accountID_.empty()) request.headers.push_back("X-Nivora-Account-ID: " + accountID_);
  request.body = body;
  request.send_body = method == "POST" || method == "PUT";
  if (apiURL_.scheme == "https") {
    request.tls_config = tlsConfig_.get();
    if (request.tls_config == nullptr) request.ca_cert = caCert_.get();
  }
  request.stall_limit = stallSeconds(stallLimit_);

  const RetrySettings retry = exponentialBackoff() ? kSingleAttempt : kAttemptRetries;
  Logger* retryLog = Debug ? Log.get() : nullptr;
  if (retryLog) retryLog->printf("[DEBUG] %s %s", method, request.url);

  // The last failed attempt, as the call reports it when retries run out.
  std::optional<base::Error> lastHTTPError;
  for (int i = 0;; ++i) {
    gate_->acquire();
    HttpAttempt attempt = transport_->perform(request);
    if (attempt.kind == HttpAttempt::Kind::kFailed) {
      return refuse(base::format("Nivora API call - %s: %+v", reqURL, *attempt.error));
    }
    if (attempt.kind == HttpAttempt::Kind::kResponse && !retriedStatus(attempt.status)) {
      // The few words of the answer serve only what follows a failure.
      const bool success = attempt.status >= 200 && attempt.status <= 299 && !attempt.error;
      if (!success) history.last_answer = briefAnswer(attempt);
      return answerOf(std::move(attempt), method, history);
    }
    history.last_answer = briefAnswer(attempt);
    if (attempt.kind == HttpAttempt::Kind::kNoResponse) {
      if (retryLog) {
        retryLog->printf("[ERR] %s %s request failed: %v", method, request.url, *attempt.error);
      }
      lastHTTPError = *attempt.error;
      if (attempt.maybe_received) {
        history.unanswered = true;
        // Sent again, a create that the service carried out makes a second object.
        if (method == "POST") {
          history.final = true;
          return base::fail(unansweredCreate(*attempt.error));
        }
      }
    } else {
      lastHTTPError = base::errorf("- response: %d %s", attempt.status,
                                   attempt.error ? attempt.error->text : trimSpace(attempt.body));
    }

    int remain = retry.max_retries - i;
    if (remain <= 0) return base::fail(*lastHTTPError);
    base::Duration wait = attemptBackoff(retry.min_wait, retry.max_wait, i);
    // The service's own hint lengthens the wait, and holds back the other
    // requests of the handle for as long.
    if (base::Duration asked = serviceWait(attempt); asked > 0) {
      wait = std::max(wait, asked);
      gate_->holdFor(std::chrono::nanoseconds(wait));
    }
    if (retryLog) {
      std::string desc = base::format("%s %s", method, request.url);
      if (attempt.kind == HttpAttempt::Kind::kResponse) {
        desc += base::format(" (status: %d)", attempt.status);
      }
      retryLog->printf("[DEBUG] %s: retrying in %s (%d left)", desc, base::formatDuration(wait),
                       remain);
    }
    retrying(RetryNotice{.attempt = i + 2,
                         .attempts = retry.max_retries + 1,
                         .answer = history.last_answer,
                         .wait = wait});
    sleep(std::chrono::nanoseconds(wait));
  }
}

base::Result<std::string> API::answerOf(HttpAttempt attempt, std::string_view method,
                                        const RequestHistory& history) {
  const bool success = attempt.status >= 200 && attempt.status <= 299;
  if (attempt.error) {
    base::Error read = base::wrap("reading Nivora API response", *attempt.error);
    // The service took the create but its record was cut short.
    if (method == "POST" && success) read.text += base::format("; %s", kObjectMayExist);
    return base::fail(std::move(read));
  }
  if (success) return std::move(attempt.body);
  // An earlier attempt went unanswered, and the object is gone: that attempt deleted it.
  if (method == "DELETE" && attempt.status == 404 && history.unanswered) return std::string();

  std::string text = base::format("API response code %d: %s", attempt.status, attempt.body);
  if (Debug) Log->printf("%s\n", text);
  return base::fail(std::move(text));
}

}  // namespace apiclient
