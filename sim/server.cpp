#include "sim/server.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "base/duration.h"
#include "base/format.h"
#include "base/log.h"
#include "sim/account.h"
#include "sim/admin.h"
#include "sim/api.h"
#include "sim/collectors.h"
#include "sim/drop.h"
#include "sim/faults.h"
#include "sim/journal.h"
#include "sim/kinds.h"
#include "sim/rate_limit.h"
#include "sim/state_file.h"
#include "sim/store.h"

namespace sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kJson = "application/json";

bool isApiPath(std::string_view path) {
  return path.starts_with("/v2") && (path.size() == 3 || path[3] == '/');
}

// The server library files the connection's addresses among the headers.
bool isServerNote(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

std::string_view queryOf(std::string_view target) {
  size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

void sleepFor(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The log line of one request, written once: a dropped connection is logged
// before it is dropped, since the client goes on at once.
class RequestLog {
 public:
  explicit RequestLog(const httplib::Request& req) : req_(req), start_(SteadyClock::now()) {}
  // status 0: dropped before serving; answer_dropped: served, answer not sent.
  void write(int status, bool answer_dropped = false) {
    if (written_) return;
    written_ = true;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start_);
    std::string outcome = status == 0 ? std::string("dropped") : std::to_string(status);
    if (answer_dropped) outcome += " answer dropped";
    base::logf("[INFO] %s %s %s %s", req_.method, req_.target, outcome,
               base::formatDuration(elapsed.count()));
  }

 private:
  const httplib::Request& req_;
  SteadyClock::time_point start_;
  bool written_ = false;
};

// Everything one server run shares between its request threads.
struct Simulator {
  const Options& options;
  Store& store;
  Api api;
  Journal journal;
  Faults faults;
  RateLimit rate_limit;

  Simulator(const Options& o, Store& s, std::vector<std::string> tokens)
      : options(o),
        store(s),
        api(s, std::move(tokens)),
        journal(o.journal_limit),
        rate_limit(o.rate_limit) {}

  // Answers one API request; status 0 means the connection was dropped.
  int serveApi(const httplib::Request& req, httplib::Response& res, RequestLog& log) {
    JournalEntry entry;
    entry.method = req.method;
    entry.target = req.target;
    entry.body = req.body;
    for (const auto& [name, value] : req.headers) {
      if (!isServerNote(name)) entry.headers.emplace_back(name, value);
    }

    FaultOutcome fault = faults.apply(req.method, req.path);
    sleepFor(fault.delay_ms + options.latency_ms);
    if (fault.drop) {
      journal.add(std::move(entry));
      log.write(0);
      if (dropConnection(req)) return 0;
      base::logf("[WARN] nivora-sim: cannot find the connection of %s %s to drop it", req.method,
                 req.target);
      res.status = 500;
      res.set_content(errorBody(500, "the scripted drop of this connection failed"), kJson);
      return 500;
    }
    ApiReply reply;
    int retry_after = 0;
    if (fault.status != 0) {
      reply = {fault.status, fault.body};
    } else if ((retry_after = rate_limit.admit(req.get_header_value(std::string(kTokenHeader)))) >
               0) {
      reply = {429, errorBody(429, base::format("rate limit of %v requests per second exceeded",
                                                rate_limit.perSecond()))};
      res.set_header("Retry-After", std::to_string(retry_after));
    } else if (!api.tokenAccepted(req.get_header_value(std::string(kTokenHeader)))) {
      reply = {403, errorBody(403, base::format("missing or invalid %s header", kTokenHeader))};
    } else {
      QueryParams params = parseQuery(queryOf(req.target));
      ApiRequest request{req.method, std::string_view(req.path).substr(3), &params, req.body};
      reply = api.serve(request);
    }
    entry.status = reply.status;
    entry.answer_dropped = fault.drop_answer;
    journal.add(std::move(entry));
    if (fault.drop_answer) {
      // The request took effect (a create stored its object); only the answer is lost.
      log.write(reply.status, true);
      if (dropConnection(req)) return 0;
      base::logf("[WARN] nivora-sim: cannot find the connection of %s %s to drop its answer",
                 req.method, req.target);
    }
    res.status = reply.status;
    if (reply.status != 204) res.set_content(std::move(reply.body), kJson);
    return reply.status;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RequestLog log(req);
    int status;
    if (isAdminPath(req.path)) {
      AdminReply reply = serveAdmin(AdminRequest{req.method, req.path, req.remote_addr, req.body},
                                    AdminState{store, journal, faults});
      status = reply.status;
      res.status = status;
      if (status != 204) res.set_content(std::move(reply.body), kJson);
    } else if (isApiPath(req.path)) {
      status = serveApi(req, res, log);
    } else {
      status = 404;
      res.status = status;
      res.set_content(
          errorBody(404, base::format("no such path %q; the API is under /v2", req.path)), kJson);
    }
    log.write(status);
  }
};

base::Result<std::unique_ptr<httplib::Server>> makeServer(const Options& options) {
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    return base::fail("--tls-cert and --tls-key must be given together");
  }
  if (options.tls_cert.empty()) return std::make_unique<httplib::Server>();
  for (const std::string* file : {&options.tls_cert, &options.tls_key}) {
    if (::access(file->c_str(), R_OK) != 0) {
      return base::fail(base::format("cannot read TLS file %q", *file));
    }
  }
  auto server =
      std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
  if (!server->is_valid()) {
    return base::fail(base::format("cannot load the TLS certificate %q with the key %q",
                                   options.tls_cert, options.tls_key));
  }
  return std::unique_ptr<httplib::Server>(std::move(server));
}

// The server library listens with a backlog of 5, too short for many clients
// connecting at once (their connections stall for a second and fail).
// listen() on the bound socket again widens it; the socket is reached through
// a member pointer named in a derived class, which the language allows.
struct ListenSocket : httplib::Server {
  static void widenBacklog(httplib::Server& server) {
    ::listen((server.*(&ListenSocket::svr_sock_)).load(), SOMAXCONN);
  }
};

size_t workerCount(const Options& options) {
  if (options.threads > 0) return options.threads;
  return std::max<size_t>(32, 4 * std::max(1u, std::thread::hardware_concurrency()));
}

// Stops the server on SIGINT or SIGTERM. The signals are blocked in every
// thread and taken here, so no handler runs inside the server's code.
std::thread watchSignals(httplib::Server& server, sigset_t signals) {
  return std::thread([&server, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig == SIGUSR1) return;  // the server ended on its own
    base::logf("[INFO] nivora-sim stopping (signal %d)", sig);
    server.stop();
  });
}

}  // namespace

int run(const Options& options) {
  auto fail = [](const base::Error& err) {
    base::logf("[ERROR] nivora-sim: %s", err.text);
    return 1;
  };
  auto address = parseListenAddress(options.listen);
  if (!address) return fail(address.error());
  if (options.latency_ms < 0) return fail(base::Error("--latency must not be negative"));
  if (options.tokens.empty() && !isLoopbackAddress(address->host)) {
    // Without --token every token is accepted, which is only for this machine's own clients.
    return fail(base::errorf("listening on %s needs --token: without it any token is accepted",
                             options.listen));
  }

  Store store(serviceKinds(), options.state_file, kUserCid);
  // The read-only objects: built in, or read from the file a flag names.
  struct Served {
    const char* path;
    const std::string& file;
    std::vector<nlohmann::json> (*builtIn)();
    base::Result<std::vector<nlohmann::json>> (*load)(const std::string& path);
  };
  const Served served[] = {
      {kBrokerPath, options.collectors_file, defaultCollectors, loadCollectors},
      {kUserPath, options.users_file, defaultUsers, loadUsers},
  };
  for (const Served& s : served) {
    base::Result<std::vector<nlohmann::json>> records =
        s.file.empty() ? base::Result<std::vector<nlohmann::json>>(s.builtIn()) : s.load(s.file);
    if (!records) return fail(records.error());
    if (auto added = store.addFixed(*store.kind(s.path), *records); !added) {
      return fail(added.error());
    }
  }
  if (auto loaded = store.load(); !loaded) return fail(loaded.error());

  auto server = makeServer(options);
  if (!server) return fail(server.error());
  httplib::Server& http = **server;

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  Simulator sim(options, store, options.tokens);
  const size_t workers = workerCount(options);
  http.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  http.set_payload_max_length(options.max_body_bytes);
  http.set_keep_alive_max_count(1000);
  http.set_tcp_nodelay(true);
  auto handler = [&sim](const httplib::Request& req, httplib::Response& res) {
    sim.handle(req, res);
  };
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Delete(".*", handler);
  http.Patch(".*", handler);
  http.Options(".*", handler);

  // SO_REUSEADDR alone: a restart may bind while old connections linger, but a
  // second simulator on a port in use is refused. The library's default also
  // sets SO_REUSEPORT, which lets both listen and splits requests between them.
  http.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  int port = address->port;
  errno = 0;
  if (port == 0) {
    port = http.bind_to_any_port(address->host);
    if (port < 0) port = 0;
  } else if (!http.bind_to_port(address->host, port)) {
    port = 0;
  }
  if (port == 0) {
    const int why = errno;
    if (why == 0) return fail(base::errorf("cannot listen on %s", options.listen));
    return fail(base::errorf("cannot listen on %s: %s", options.listen, std::strerror(why)));
  }
  ListenSocket::widenBacklog(http);
  const bool tls = !options.tls_cert.empty();
  std::string host =
      address->host.find(':') != std::string::npos ? "[" + address->host + "]" : address->host;
  base::logf("[INFO] nivora-sim listening on %s://%s:%d/v2 (%d workers; state: %s; tokens: %s)",
             tls ? "https" : "http", host, port, workers,
             options.state_file.empty() ? std::string("memory only") : options.state_file,
             options.tokens.empty() ? std::string("any non-empty")
                                    : std::to_string(options.tokens.size()) + " accepted");

  if (!options.port_file.empty()) {
    if (auto written = writeFileAtomically(options.port_file, std::to_string(port) + "\n");
        !written) {
      return fail(written.error());
    }
  }
  std::thread watcher = watchSignals(http, signals);
  bool ok = http.listen_after_bind();
  kill(getpid(), SIGUSR1);  // ends the watcher when the server stopped by itself
  watcher.join();
  return ok ? 0 : 1;
}

}  // namespace sim
