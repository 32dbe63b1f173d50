#include "apiclient/client_transport.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apiclient/curl_library.h"
#include "base/format.h"

namespace apiclient {
namespace {

constexpr long kConnectTimeoutMs = 30'000;
constexpr long kKeepAliveSeconds = 30;

size_t appendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// "Get", "Post", ...: how the method names the operation in a transport error.
std::string operationName(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  }
  return op;
}

// "connection refused": the system's word for the cause when there is one,
// else libcurl's, with a small first letter as it stands inside a sentence.
std::string briefReason(const CurlLibrary& curl, CURL* h, CURLcode rc) {
  long os_error = 0;
  curl.easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
  std::string text = os_error != 0    ? std::strerror(static_cast<int>(os_error))
                     : rc != CURLE_OK ? curl.easy_strerror(rc)
                                      : "the answer ended inside its header block";
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

void setBlob(const CurlLibrary& curl, CURL* h, const std::string& pem) {
  curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  curl.easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
}

// The roots given replace the system store entirely, so the built-in
// certificate directory is switched off along with the bundle file.
void setTrust(const CurlLibrary& curl, CURL* h, const HttpRequest& req) {
  if (req.tls_config != nullptr) {
    const TLSSettings& tls = *req.tls_config;
    if (!tls.ca_pem.empty()) {
      setBlob(curl, h, tls.ca_pem);
      curl.easy_setopt(h, CURLOPT_CAPATH, nullptr);
    } else if (!tls.ca_file.empty()) {
      curl.easy_setopt(h, CURLOPT_CAINFO, tls.ca_file.c_str());
      curl.easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    if (tls.insecure_skip_verify) {
      curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
      curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    }
  } else if (req.ca_cert != nullptr) {
    setBlob(curl, h, req.ca_cert->pem);
    curl.easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
}

// What libcurl shows of an exchange while it runs.
struct ExchangeTrace {
  bool request_started = false;  // connected (and through TLS); the request about to go out
  bool header_complete = false;  // the last header block ended with its blank line
};

int onRequestStart(void* trace, char*, char*, int, int) {
  static_cast<ExchangeTrace*>(trace)->request_started = true;
  return CURL_PREREQFUNC_OK;
}

// Called with each header line of the answer, the status line and the blank
// line that ends the block included (once per block, 1xx blocks too).
size_t onHeaderLine(char* data, size_t size, size_t count, void* trace) {
  std::string_view line(data, size * count);
  auto* t = static_cast<ExchangeTrace*>(trace);
  if (line.starts_with("HTTP/")) {
    t->header_complete = false;
  } else if (line == "\r\n" || line == "\n") {
    t->header_complete = true;
  }
  return size * count;
}

struct HandleCloser {
  const CurlLibrary* curl;
  void operator()(CURL* h) const { curl->easy_cleanup(h); }
};

// What a thread keeps of libcurl between its attempts. Making a handle and
// cleaning it up (with the multi handle that curl_easy_perform makes for it)
// cost more than setting every option again, so the handle of an attempt that
// ended cleanly is reset to its initial state and kept for the thread's next
// attempt; after anything else it is cleaned up and the next attempt makes a
// new one, so that nothing a failure left in the handle (the system's error
// number of a refused connect, say) can reach another attempt. The header
// list is kept while the thread's requests carry the same headers.
struct ThreadCurl {
  const CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;  // in its initial state, as curl_easy_init gives it
  curl_slist* list = nullptr;
  std::vector<std::string> listed;  // the headers list holds, before the two blank ones

  ThreadCurl() = default;
  ThreadCurl(const ThreadCurl&) = delete;
  ThreadCurl& operator=(const ThreadCurl&) = delete;
  ~ThreadCurl() {
    if (handle != nullptr) curl->easy_cleanup(handle);
    if (list != nullptr) curl->slist_free_all(list);
  }

  curl_slist* headers(const std::vector<std::string>& wanted) {
    if (list != nullptr && listed == wanted) return list;
    if (list != nullptr) curl->slist_free_all(list);
    list = nullptr;
    listed.clear();
    for (const auto& header : wanted)
      list = curl->slist_append(list, header.c_str());
    // Blank values stop libcurl from adding headers of its own (a form
    // Content-Type for bodies, "Expect: 100-continue" for large ones).
    list = curl->slist_append(list, "Content-Type:");
    list = curl->slist_append(list, "Expect:");
    if (list != nullptr) listed = wanted;
    return list;
  }
};

// One attempt on h, a handle in its initial state. clean: the exchange ended
// with a whole answer and no error of any kind, so the handle may be kept.
HttpAttempt exchange(const CurlLibrary& curl, CURL* h, const HttpRequest& req, curl_slist* list,
                     bool& clean) {
  HttpAttempt out;
  ExchangeTrace trace;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl.easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl.easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  // A kept handle keeps its name and TLS session caches across a reset;
  // with both off, every attempt resolves the name and negotiates TLS anew,
  // as on a handle of its own.
  curl.easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl.easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  curl.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, list);
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &out.body);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &trace);
  curl.easy_setopt(h, CURLOPT_PREREQFUNCTION, onRequestStart);
  curl.easy_setopt(h, CURLOPT_PREREQDATA, &trace);
  // Less than a byte a second, in either direction, for the whole limit: a stall.
  curl.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.stall_limit.count()));
  if (req.send_body) {
    // Never a null pointer: libcurl would then read the body from standard input.
    curl.easy_setopt(h, CURLOPT_POSTFIELDS, req.body.empty() ? "" : req.body.data());
    curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  if (req.method != "GET" && req.method != "POST") {
    curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(req.method).c_str());
  }
  setTrust(curl, h, req);

  CURLcode rc = curl.easy_perform(h);
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  curl_header* retry_after = nullptr;
  if (curl.easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK) {
    out.retry_after = retry_after->value;
  }
  if (rc == CURLE_OK && out.status != 0 && trace.header_complete) {
    long os_error = 0;
    curl.easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
    clean = os_error == 0;
    out.kind = HttpAttempt::Kind::kResponse;
    return out;
  }
  std::string text;
  if (rc != CURLE_OK) {
    text = errbuf[0] != '\0' ? errbuf : curl.easy_strerror(rc);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
      text.pop_back();
  }
  auto failure = [&](std::string_view why) {
    return base::errorf("%s %q: %s", operationName(req.method), req.url, why);
  };
  if (rc == CURLE_URL_MALFORMAT) {
    out.kind = HttpAttempt::Kind::kFailed;  // the request's own fault: nothing was sent
    out.error = failure(text);
    return out;
  }
  if (out.status != 0 && trace.header_complete) {
    out.kind = HttpAttempt::Kind::kResponse;
    out.error = base::Error(std::move(text));  // the body was cut short
    return out;
  }
  // No status line, or a header block cut off or malformed: nothing usable.
  if (rc == CURLE_OK) text = "the answer ended inside its header block";
  out.kind = HttpAttempt::Kind::kNoResponse;
  out.status = 0;
  out.body.clear();
  out.maybe_received = trace.request_started;
  out.error = failure(text);
  out.reason = briefReason(curl, h, rc);
  return out;
}

HttpAttempt performCurl(const HttpRequest& req) {
  base::Result<const CurlLibrary*> library = curlLibrary();
  if (!library) return {.error = library.error()};  // nothing was sent
  const CurlLibrary& curl = **library;
  thread_local ThreadCurl kept;
  kept.curl = &curl;
  std::unique_ptr<CURL, HandleCloser> handle(
      kept.handle != nullptr ? std::exchange(kept.handle, nullptr) : curl.easy_init(),
      HandleCloser{&curl});
  if (!handle) return {.error = base::Error("cannot create a libcurl transfer")};

  bool clean = false;
  HttpAttempt out = exchange(curl, handle.get(), req, kept.headers(req.headers), clean);
  if (clean) {
    curl.easy_reset(handle.get());
    kept.handle = handle.release();
  }
  return out;
}

class CurlTransport final : public Transport {
 public:
  HttpAttempt perform(const HttpRequest& request) override { return performCurl(request); }
};

}  // namespace

std::shared_ptr<Transport> curlTransport() {
  static const std::shared_ptr<Transport> transport = std::make_shared<CurlTransport>();
  return transport;
}

}  // namespace apiclient
