// The transport of the request engine: one HTTP attempt in, its outcome out.
// libcurl is the default; tests hand the client an in-memory one.
#ifndef APICLIENT_CLIENT_TRANSPORT_H_
#define APICLIENT_CLIENT_TRANSPORT_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/client.h"
#include "base/error.h"

namespace apiclient {

struct HttpRequest {
  std::string_view method;           // "GET", "POST", "PUT" or "DELETE"
  std::string url;                   // as sent
  std::vector<std::string> headers;  // "Name: value", sent in this order
  std::string_view body;
  bool send_body = false;  // POST and PUT send the body, even an empty one
  // Trust settings for https; both null means the system's trust store.
  const TLSSettings* tls_config = nullptr;  // takes precedence over ca_cert
  const CertPool* ca_cert = nullptr;
  // An exchange that sends and receives nothing for this long is given up
  // (kNoResponse); an answer that keeps flowing has no time limit.
  std::chrono::seconds stall_limit{300};
};

struct HttpAttempt {
  enum class Kind {
    kResponse,    // a whole header block arrived; error set when the body could not be read
    kNoResponse,  // connection, TLS, time-out or protocol failure, or a broken header block
    kFailed,      // the attempt could not be made at all (such as a URL that cannot be sent)
  };
  Kind kind = Kind::kFailed;
  long status = 0;
  std::string body{};
  std::optional<base::Error> error;
  // kNoResponse: the cause in a few words ("connection refused"), for the
  // progress of a request that is retried; empty: the error's text.
  std::string reason{};
  std::string retry_after{};  // the answer's Retry-After header value, if any
  // kNoResponse: false only when the request surely never reached the
  // service (no connection was made), so that even a create may be sent again.
  bool maybe_received = true;
};

// Makes one attempt: no retries, no interpretation of the status. The client
// handle is shared between threads, so perform may be called concurrently.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual HttpAttempt perform(const HttpRequest& request) = 0;
};

// The libcurl transport: a fresh connection for each attempt, on a handle
// that each thread keeps (reset) between attempts that end cleanly. One
// instance serves every client.
std::shared_ptr<Transport> curlTransport();

}  // namespace apiclient

#endif  // APICLIENT_CLIENT_TRANSPORT_H_
