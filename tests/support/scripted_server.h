// A local HTTP test server whose answers a test scripts and which records
// every request it receives. It listens on 127.0.0.1 on an ephemeral port and
// answers one request per connection ("Connection: close").
//
//   test::ScriptedServer server;
//   server.enqueue({.status = 503, .body = "busy"});
//   server.enqueue({.status = 200, .body = "{}"});
//   ... call server.url() ...
//   EXPECT_EQ(server.requests().size(), 2u);
#ifndef TESTS_SUPPORT_SCRIPTED_SERVER_H_
#define TESTS_SUPPORT_SCRIPTED_SERVER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One answer of the server.
struct Answer {
  int status = 200;
  std::string body{};
  HeaderList headers{};  // extra response headers
  bool drop = false;     // close the connection without answering at all
  // When not empty: these bytes are the whole answer, sent as they stand,
  // then the connection closes (for malformed or truncated answers).
  std::string raw{};
  // When positive: hold the connection this long without sending anything
  // (or until the server stops), then close it, for clients' stall limits.
  int stall_ms = 0;

  static Answer dropConnection() { return Answer{.drop = true}; }
  static Answer stall(int ms) { return Answer{.stall_ms = ms}; }
};

// One request as it arrived.
struct RecordedRequest {
  std::string method;
  std::string target;  // path with query, exactly as sent
  HeaderList headers;  // in the order sent (plain mode; see Options::tls)
  std::string body{};

  // The value of the first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  // The header names in order, without the ones in `skip` (case-insensitive).
  std::vector<std::string> headerNames(const std::vector<std::string>& skip = {}) const;
};

using Responder = std::function<Answer(const RecordedRequest&)>;

class ScriptedServer {
 public:
  struct Options {
    // Serve https with this certificate and key (PEM). The TLS mode records
    // headers sorted by name, not in wire order, and can neither drop
    // connections, nor stall, nor send raw answers.
    bool tls = false;
    std::string cert_pem;
    std::string key_pem;
  };

  ScriptedServer();
  explicit ScriptedServer(const Options& options);
  ~ScriptedServer();  // stops the server
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" (or https).
  std::string url() const;

  // Answers are used in the order queued, one per request. When the queue is
  // empty, the responder answers; without one, the default answer does (404
  // "no scripted answer" unless set).
  void enqueue(Answer answer);
  void enqueue(std::vector<Answer> answers);
  void setResponder(Responder responder);
  void setDefault(Answer answer);

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  void clearRequests();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
int closedPort();

}  // namespace test

#endif  // TESTS_SUPPORT_SCRIPTED_SERVER_H_
