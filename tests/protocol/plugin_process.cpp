/*
 * Runs a plug-in binary as a child process and exchanges JSON with it, one message per line, over
 * pipes on its standard input and output; its standard error goes to a temporary log. A request is
 * written whole, then the next line to arrive must carry its id. Bytes read past a newline wait in
 * pending_ for the next read. Closing the input tells the child to finish, and its exit status is
 * collected once and kept in status_.
 */
#include "tests/protocol/plugin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace testing_plugin {

std::unique_ptr<PluginProcess> PluginProcess::start(const std::string& binary,
                                                    const EnvChanges& env) {
  // Both variables are dropped unless env sets them, because the caller's changes are applied on
  // top. A nullopt removes a variable.
  EnvChanges changes = {{"NIVORA_API_TOKEN", std::nullopt}, {"NIVORA_API_URL", std::nullopt}};
  for (const auto& [name, value] : env)
    changes[name] = value;
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (!changes.contains(std::string(entry.substr(0, entry.find('='))))) {
      env_texts.emplace_back(entry);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) env_texts.push_back(name + "=" + *value);
  }
  // The pointers lead into env_texts, which must not change until the spawn is done.
  std::vector<char*> envp;
  for (std::string& e : env_texts)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::unique_ptr<PluginProcess> p(new PluginProcess());
  char log_template[] = "/tmp/plugin-log-XXXXXX";
  int log_fd = ::mkstemp(log_template);
  if (log_fd < 0) return nullptr;
  p->log_path_ = log_template;

  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 at 0, 1
  // and 2 do not carry the flag and stay open.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  std::string path = binary;
  char* argv[] = {path.data(), nullptr};
  int rc = ::posix_spawn(&p->pid_, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(log_fd);
  // Stored before rc is checked, so the destructor closes both ends even if the spawn failed.
  p->in_ = in_pipe[1];
  p->out_ = out_pipe[0];
  if (rc != 0) {
    // With -1 the destructor neither waits for nor signals a process that was never started.
    p->pid_ = -1;
    return nullptr;
  }
  return p;
}

PluginProcess::~PluginProcess() {
  // The input is closed before the wait, since a child still waiting for requests would otherwise
  // use up the five seconds and be killed.
  closeInput();
  if (pid_ > 0 && !status_ && !waitExit(5s)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (!log_path_.empty()) ::unlink(log_path_.c_str());
}

bool PluginProcess::write(std::string_view bytes) {
  // A plug-in that has gone away must fail the write, not end the test run.
  static const bool ignore_sigpipe = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignore_sigpipe;
  while (!bytes.empty()) {
    // A pipe may take only part of the bytes, so the loop goes on with the rest.
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool PluginProcess::call(const Json& id, std::string_view method, const Json& params) {
  return send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

std::optional<Json> PluginProcess::read(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      // A malformed line comes back as a discarded value, while nullopt means a time-out, the end
      // of output or a read error.
      return Json::parse(line, nullptr, false);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[65536];
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<Json> PluginProcess::request(std::string_view method, const Json& params) {
  const int id = next_id_++;
  if (!call(id, method, params)) return std::nullopt;
  std::optional<Json> answer = read();
  // The kind is checked before ["id"], which throws on a value that is not an object. A missing id
  // reads as null and does not match.
  if (answer && (answer->is_discarded() || !answer->is_object() || (*answer)["id"] != id)) {
    return Json(Json::value_t::discarded);
  }
  return answer;
}

void PluginProcess::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

std::optional<int> PluginProcess::waitExit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  // A pidfd turns "wait for exit, with a timeout" into one poll.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd fd{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    if (ready <= 0) return std::nullopt;
  }
  int status = 0;
  // Without a pidfd there is no timed wait, just one immediate check that gives nullopt while the
  // child runs.
  if (::waitpid(pid_, &status, pidfd >= 0 ? 0 : WNOHANG) != pid_) return std::nullopt;
  // Death by a signal is reported as 128 plus its number, so SIGKILL, 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string PluginProcess::log() const {
  std::ifstream in(log_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_plugin
