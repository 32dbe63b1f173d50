/*
 * Runs an httplib server on a background thread and lets a test choose its answers. In plain mode
 * each connection goes through a CaptureStream; the handler runs on the same thread and reaches it
 * through current_stream, to rebuild the request head from the raw bytes and to cut the
 * connection. In TLS mode current_stream is null and the parsed header map is used instead.
 * State::answer() records the request and picks the answer under a mutex shared with the test's
 * own calls. The destructor wakes stalled handlers before it joins the thread.
 */
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test {
namespace {

// The limit applies to each single wait for the socket, not to a whole request, so a slow client
// that keeps sending is not cut off by it.
constexpr int kIoTimeoutMs = 5000;

bool equalFold(std::string_view a, std::string_view b) {
  // The sizes are compared first because strncasecmp looks at no more than a.size() characters:
  // without that check "Host" would match "Host-Name", and a shorter b could be read past its end.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A socket stream that keeps every byte it hands to the HTTP parser, so that
// the request line and the headers can be recovered in wire order (the
// parser keeps headers in a sorted map).
class CaptureStream : public httplib::Stream {
 public:
  explicit CaptureStream(int sock) : sock_(sock) {}

  // Bytes already moved into buf_ must count as readable, since poll() no longer reports them for
  // the socket.
  bool is_readable() const override { return off_ < buf_.size() || waitFor(POLLIN); }
  bool is_writable() const override { return !drop && waitFor(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    // The socket is read only when the buffer is used up, so one recv() can serve many small reads
    // by the parser.
    if (off_ == buf_.size()) {
      if (!waitFor(POLLIN)) return -1;
      char chunk[4096];
      ssize_t n = ::recv(sock_, chunk, sizeof(chunk), 0);
      // Zero means the peer closed its side and a negative value is an error; both go to the
      // parser unchanged.
      if (n <= 0) return n;
      buf_.assign(chunk, static_cast<size_t>(n));
      off_ = 0;
    }
    size_t n = std::min(size, buf_.size() - off_);
    std::memcpy(ptr, buf_.data() + off_, n);
    // Only bytes actually handed over are added, so anything still waiting in buf_ is not part of
    // the record.
    consumed.append(buf_, off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (drop) return -1;  // a dropped connection sends nothing
    size_t done = 0;
    while (done < size) {
      if (!waitFor(POLLOUT)) return -1;
      // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error return instead of a SIGPIPE that would end the test
      // process.
      ssize_t n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

  std::string consumed;  // bytes handed to the parser so far
  bool drop = false;     // set by the handler: close without answering

 private:
  bool waitFor(short events) const {
    pollfd p{sock_, events, 0};
    // A timeout makes poll() return 0 and so counts as not ready. A hang-up counts as ready, so
    // that read() goes on to recv() and sees the end of the stream.
    return ::poll(&p, 1, kIoTimeoutMs) > 0 && (p.revents & (events | POLLHUP)) != 0;
  }

  template <typename F>
  void address(F get, std::string& ip, int& port) const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    // On failure ip and port keep the values the caller gave them.
    if (get(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    ip = text;
    port = ntohs(addr.sin_port);
  }

  // Not owned: the server closes the socket after the stream is gone.
  int sock_;
  std::string buf_;
  size_t off_ = 0;
};

// The stream of the request that the current worker thread is serving.
thread_local CaptureStream* current_stream = nullptr;

// The library listens with a backlog of a handful of connections; many
// clients at once would then wait for a SYN retransmission (a second).
template <typename Base>
class WideBacklog : public Base {
 public:
  using Base::Base;
  // A second listen() on a socket that already listens changes its backlog, so this must be called
  // after the bind, when svr_sock_ exists.
  void widenBacklog() { ::listen(this->svr_sock_, SOMAXCONN); }
};

// A plain server that serves each connection through a CaptureStream.
class RecordingServer : public WideBacklog<httplib::Server> {
 private:
  bool process_and_close_socket(socket_t sock) override {
    bool served;
    {
      CaptureStream stream(sock);
      // Set before the request is processed, because the handler runs inside process_request() on
      // this thread.
      current_stream = &stream;
      bool closed = false;
      // Closing after one request also means that consumed holds the bytes of a single request.
      served = process_request(stream, /*close_connection=*/true, closed, nullptr);
      // Cleared before the stream is destroyed; otherwise the pointer would dangle when this
      // worker thread goes on to other work.
      current_stream = nullptr;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }
};

// Request line and headers, in order, from the raw bytes of one request.
void parseHead(std::string_view raw, RecordedRequest& out) {
  size_t end = raw.find("\r\n\r\n");
  // The two extra characters keep the line end of the last header and cut off the blank line and
  // the body. Without a blank line, all of the bytes are parsed.
  if (end != std::string_view::npos) raw = raw.substr(0, end + 2);
  size_t eol = raw.find("\r\n");
  if (eol == std::string_view::npos) return;
  std::string_view line = raw.substr(0, eol);
  size_t sp1 = line.find(' ');
  // The target lies between the first and the last space: "GET /v2/graph?size=1 HTTP/1.1" gives
  // "/v2/graph?size=1". With fewer than two spaces the target stays empty.
  size_t sp2 = line.rfind(' ');
  if (sp1 != std::string_view::npos && sp2 > sp1) {
    out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  }
  raw.remove_prefix(eol + 2);
  while (!raw.empty()) {
    eol = raw.find("\r\n");
    std::string_view h = raw.substr(0, eol);
    // A last line without a line end takes up the rest, so the loop is sure to finish.
    raw.remove_prefix(eol == std::string_view::npos ? raw.size() : eol + 2);
    size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    out.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
  }
}

// The parser's additions to the header map, which were never on the wire.
bool isSyntheticHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.body = req.body;
  // The body above comes from the parser in both modes; only the target and headers depend on the
  // captured bytes.
  if (current_stream != nullptr) {
    parseHead(current_stream->consumed, r);
  } else {
    r.target = req.target;
    for (const auto& [name, value] : req.headers) {
      if (!isSyntheticHeader(name)) r.headers.emplace_back(name, value);
    }
  }
  return r;
}

// Parses PEM texts into the certificate and key objects the TLS server needs.
std::unique_ptr<WideBacklog<httplib::SSLServer>> makeTlsServer(
    const ScriptedServer::Options& options) {
  BIO* cert_bio =
      BIO_new_mem_buf(options.cert_pem.data(), static_cast<int>(options.cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(options.key_pem.data(), static_cast<int>(options.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  // One of the two may have been parsed even when the other failed. Both free functions accept
  // null, so both are called before the throw.
  if (cert == nullptr || key == nullptr) {
    X509_free(cert);
    EVP_PKEY_free(key);
    throw std::runtime_error("ScriptedServer: unreadable certificate or key");
  }
  // The server context takes its own references.
  auto server = std::make_unique<WideBacklog<httplib::SSLServer>>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return server;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalFold(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerNames(const std::vector<std::string>& skip) const {
  std::vector<std::string> names;
  for (const auto& [n, v] : headers) {
    bool skipped = false;
    for (const auto& s : skip)
      skipped = skipped || equalFold(n, s);
    // The name keeps its spelling as received, and a header sent twice is listed twice.
    if (!skipped) names.push_back(n);
  }
  return names;
}

// The mutex guards the queue, the responder, the fallback, the requests and the stopped flag. The
// port and tls values are set before the server thread starts and do not change afterwards, so
// they are read without it. The finished flag is atomic because the server thread sets it while
// the constructor polls it.
struct ScriptedServer::State {
  mutable std::mutex mu;
  std::deque<Answer> queue;
  Responder responder;
  Answer fallback{.status = 404, .body = "no scripted answer"};
  std::vector<RecordedRequest> requests;
  std::condition_variable stopping;  // wakes stalled answers when the server stops
  bool stopped = false;

  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;
  std::atomic<bool> finished{false};

  Answer answer(const RecordedRequest& r) {
    std::unique_lock<std::mutex> lock(mu);
    // Recorded before an answer is chosen, so requests that end in a drop or a stall are counted
    // too.
    requests.push_back(r);
    if (!queue.empty()) {
      Answer a = std::move(queue.front());
      queue.pop_front();
      return a;
    }
    if (responder) {
      Responder respond = responder;
      // The responder runs on a copy and without the lock, so it may call enqueue() or requests();
      // with the lock held, that would deadlock on this non-recursive mutex.
      lock.unlock();
      return respond(r);
    }
    return fallback;
  }
};

ScriptedServer::ScriptedServer() : ScriptedServer(Options{}) {}

ScriptedServer::ScriptedServer(const Options& options) : state_(std::make_shared<State>()) {
  State* s = state_.get();
  s->tls = options.tls;
  // The server is stored as its httplib base, which has no widenBacklog(). The callback keeps the
  // concrete pointer, which stays valid because the move into s->server passes on ownership of the
  // same object.
  std::function<void()> widen_backlog;
  if (options.tls) {
    auto tls = makeTlsServer(options);
    widen_backlog = [p = tls.get()] { p->widenBacklog(); };
    s->server = std::move(tls);
  } else {
    auto plain = std::make_unique<RecordingServer>();
    widen_backlog = [p = plain.get()] { p->widenBacklog(); };
    s->server = std::move(plain);
  }
  // The raw State pointer is enough here, because the destructor joins the server thread before it
  // gives up the state.
  httplib::Server::Handler handler = [s](const httplib::Request& req, httplib::Response& res) {
    Answer a = s->answer(record(req));
    // A stall takes precedence over drop, raw and the normal fields of the answer.
    if (a.stall_ms > 0 && current_stream != nullptr) {
      std::unique_lock<std::mutex> lock(s->mu);
      // The wait releases the mutex, so other requests are served meanwhile. The predicate ignores
      // spurious wake-ups and ends the wait at once if the server has already stopped.
      s->stopping.wait_for(lock, std::chrono::milliseconds(a.stall_ms), [s] { return s->stopped; });
      current_stream->drop = true;
      return;
    }
    if ((a.drop || !a.raw.empty()) && current_stream != nullptr) {
      // The raw bytes must go out before drop is set, since write() refuses everything after that.
      if (!a.raw.empty()) current_stream->write(a.raw.data(), a.raw.size());
      current_stream->drop = true;  // nothing more goes out
      return;
    }
    res.status = a.status;
    bool typed = false;
    for (const auto& [name, value] : a.headers) {
      res.set_header(name, value);
      typed = typed || equalFold(name, "Content-Type");
    }
    if (!a.body.empty()) {
      // A body without a scripted Content-Type goes out as JSON; a scripted type in any letter
      // case is kept.
      res.set_content(a.body, typed ? res.get_header_value("Content-Type") : "application/json");
    }
  };
  s->server->Get(".*", handler);
  s->server->Post(".*", handler);
  s->server->Put(".*", handler);
  s->server->Patch(".*", handler);
  s->server->Delete(".*", handler);
  s->server->Options(".*", handler);
  s->port = s->server->bind_to_any_port("127.0.0.1");
  // Thrown before the thread exists, so there is nothing to join.
  if (s->port <= 0) throw std::runtime_error("ScriptedServer: cannot bind 127.0.0.1");
  widen_backlog();
  // The socket listens already, so connections made before the loop starts wait in the backlog.
  s->thread = std::thread([s] {
    s->server->listen_after_bind();
    // Set also when the loop ends at once with a failure, so the constructor's wait cannot spin
    // forever.
    s->finished = true;
  });
  // stop() is lost on a server whose loop has not begun, so wait for the loop.
  while (!s->server->is_running() && !s->finished)
    std::this_thread::yield();
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Changed under the mutex so that a handler between its check and its sleep cannot miss the
    // notification. Without this step the join below could last as long as the longest stall.
    state_->stopped = true;
  }
  state_->stopping.notify_all();
  state_->server->stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int ScriptedServer::port() const {
  return state_->port;
}

std::string ScriptedServer::url() const {
  return (state_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(state_->port);
}

void ScriptedServer::enqueue(Answer answer) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->queue.push_back(std::move(answer));
}

void ScriptedServer::enqueue(std::vector<Answer> answers) {
  // One lock covers the whole batch, so no request and no other enqueue() comes between its
  // answers.
  std::lock_guard<std::mutex> lock(state_->mu);
  for (auto& a : answers)
    state_->queue.push_back(std::move(a));
}

void ScriptedServer::setResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->responder = std::move(responder);
}

void ScriptedServer::setDefault(Answer answer) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->fallback = std::move(answer);
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests;
}

std::size_t ScriptedServer::requestCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests.size();
}

void ScriptedServer::clearRequests() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->requests.clear();
}

int closedPort() {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = 0;
  // The port in addr is still 0, which asks the system for a free one, and getsockname() reads
  // back its choice. The socket never listens, and if either call fails the result is 0.
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(sock);
  return port;
}

}  // namespace test
