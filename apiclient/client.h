// The client handle of the Nivora REST API: construction from a Config, and
// the request engine (Get, Post, Put, Delete) with its retry policy.
#ifndef APICLIENT_CLIENT_H_
#define APICLIENT_CLIENT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "base/format.h"
#include "base/url.h"

namespace apiclient {

using TokenKeyType = std::string;
using TokenAppType = std::string;
using TokenAccountIDType = std::string;

// Where the client writes its log lines.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Printf(std::string_view format, std::span<const base::FmtValue> args) = 0;
  // True for a logger that writes nothing: printf then skips even the copies
  // of its arguments (a request body, say) that Printf would be given.
  virtual bool discards() const { return false; }

  template <typename... Args>
  void printf(std::string_view format, const Args&... args) {
    if (discards()) return;
    const std::array<base::FmtValue, sizeof...(Args)> values{base::FmtValue(args)...};
    Printf(format, values);
  }
};

// PEM text of trusted CA certificates, used for https when no TLSConfig is given.
struct CertPool {
  std::string pem{};
};

// TLS client settings, used unchanged for https; they take precedence over CACert.
struct TLSSettings {
  std::string ca_file{};  // file of trusted CA certificates (PEM); empty: system store
  std::string ca_pem{};   // trusted CA certificates as PEM text
  bool insecure_skip_verify = false;
};

class Transport;    // client_transport.h
class RequestGate;  // request_gate.h

inline constexpr base::Duration kDefaultStallLimit = 5 * base::kMinute;

struct Config {
  std::string URL{};
  TokenKeyType TokenKey{};
  TokenAppType TokenApp{};
  TokenAccountIDType TokenAccountID{};
  std::shared_ptr<const CertPool> CACert{};
  std::shared_ptr<const TLSSettings> TLSConfig{};
  std::shared_ptr<Logger> Log{};
  bool Debug = false;
  // Carries every attempt of the request engine; null means libcurl.
  std::shared_ptr<::apiclient::Transport> Transport{};
  // A client-side limit on requests per second over every request of the
  // handle (0: none); waiting for it is not an attempt.
  double RequestsPerSecond = 0;
  // The gate every attempt passes (rate and Retry-After holds); null: one
  // made from RequestsPerSecond with the real clock.
  std::shared_ptr<RequestGate> Gate{};
  // An exchange that sends and receives nothing for this long fails as an
  // attempt without an answer; an answer that keeps flowing has no limit.
  // Whole seconds (rounded up); zero or less means the default.
  base::Duration StallLimit = kDefaultStallLimit;
};

// Waits between attempts go through this, so that tests need not sleep.
using Sleeper = std::function<void(std::chrono::nanoseconds)>;

// A request about to be tried again, as the operation that made it reports
// it to the operator.
struct RetryNotice {
  int attempt = 0;   // the attempt about to be made: 2 for the first retry
  int attempts = 0;  // the most that will be made
  std::string
      answer;  // what the last attempt met: "connection refused", "the service answered 503"
  base::Duration wait = 0;  // before that attempt
};
using RetryReport = std::function<void(const RetryNotice&)>;

// "retrying: connection refused (attempt 2 of 5) in 1s".
std::string retryNoticeText(const RetryNotice& notice);

// What earlier attempts of one request have shown (client.cpp).
struct RequestHistory;
struct HttpAttempt;  // client_transport.h

class API {
 public:
  // Request engine. Each returns the body of a 2xx answer or an error. A path
  // whose path part holds "..", or that holds "#" or a control character, is
  // refused before anything is sent: identifiers from imports reach it. Other
  // characters that a URL cannot hold as they stand are percent-encoded.
  //
  // A create (Post) is sent again after an attempt without an answer only
  // when no connection was made; when the service may have received it, the
  // call fails with an error ending in "the object may exist on the service",
  // since a second create would make a second object. A Delete that meets a
  // 404 after an unanswered attempt succeeds: the object is gone.
  base::Result<std::string> Get(std::string_view path);
  base::Result<std::string> Delete(std::string_view path);
  base::Result<std::string> Post(std::string_view path, std::string_view body);
  base::Result<std::string> Put(std::string_view path, std::string_view body);

  void EnableExponentialBackoff();
  void DisableExponentialBackoff();

  const base::Url& apiURL() const { return apiURL_; }
  const TokenKeyType& key() const { return key_; }
  const TokenAppType& app() const { return app_; }
  const TokenAccountIDType& accountID() const { return accountID_; }

  // Replaces the sleeper of the retry waits (tests inject a recorder). Set it
  // before the handle is shared between threads.
  void setSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

  bool Debug = false;
  std::shared_ptr<Logger> Log;  // never null after construction

 private:
  friend base::Result<std::shared_ptr<API>> New(const Config* config);
  friend std::shared_ptr<API> WithRetryReport(const std::shared_ptr<API>& api, RetryReport report);
  API() = default;
  void retrying(const RetryNotice& notice) const;

  bool exponentialBackoff();  // reads the flag under its lock
  void sleep(std::chrono::nanoseconds wait);

  base::Result<std::string> apiRequest(std::string_view method, std::string_view path,
                                       std::string_view body);
  base::Result<std::string> apiCall(std::string_view method, std::string_view path,
                                    std::string_view body, RequestHistory& history);
  // The outcome of the attempt that ended the call with an answer.
  base::Result<std::string> answerOf(HttpAttempt attempt, std::string_view method,
                                     const RequestHistory& history);

  base::Url apiURL_;
  std::string apiURLText_;  // apiURL_ as text, the start of every request URL
  TokenKeyType key_;
  TokenAppType app_;
  TokenAccountIDType accountID_;
  std::shared_ptr<const CertPool> caCert_;
  std::shared_ptr<const TLSSettings> tlsConfig_;
  bool useExponentialBackoff_ = false;
  std::mutex useExponentialBackoffmu_;
  Sleeper sleeper_;
  std::shared_ptr<Transport> transport_;  // never null after construction
  std::shared_ptr<RequestGate> gate_;     // never null after construction
  base::Duration stallLimit_ = kDefaultStallLimit;
  RetryReport retryReport_;      // empty: retries are only logged
  std::shared_ptr<API> parent_;  // the handle a derived one shares its gate with
};

// Builds a handle. Errors: "invalid Nivora API configuration (nil)",
// "Nivora API Token is required", "parsing Nivora API URL: <parser message>".
base::Result<std::shared_ptr<API>> New(const Config* config);
inline base::Result<std::shared_ptr<API>> NewAPI(const Config* config) {
  return New(config);
}

// A handle for one operation: it shares everything with api (transport,
// rate gate, settings, sleeper) and reports each retry of its requests to
// report, so that the operation that waits can say why. No state is shared
// between operations beyond what api already shares.
std::shared_ptr<API> WithRetryReport(const std::shared_ptr<API>& api, RetryReport report);

}  // namespace apiclient

#endif  // APICLIENT_CLIENT_H_
