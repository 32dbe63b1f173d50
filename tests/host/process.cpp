/*
 * Starts a child program with its three standard streams on pipes, feeds its input from a second
 * thread and gathers its output and exit status. run() does this in one call, while Running lets
 * the caller read standard output line by line before wait() collects the rest. Both read the
 * pipes to their ends before waitpid, since a child blocked on a full pipe would not exit.
 */
#include "tests/host/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace testing_host {
namespace {

// Merging through a map makes a name in extra replace the inherited value instead of appearing
// twice.
std::vector<std::string> environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra)
    all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all)
    out.push_back(k + "=" + v);
  return out;
}

pid_t spawn(const RunSpec& spec, int& in, int& out, int& err) {
  int pin[2], pout[2], perr[2];
  // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
  // input open and never see it end. The copies dup2 makes on 0, 1 and 2 lack the flag and
  // survive.
  if (pipe2(pin, O_CLOEXEC) != 0 || pipe2(pout, O_CLOEXEC) != 0 || pipe2(perr, O_CLOEXEC) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pin[0], 0);
  posix_spawn_file_actions_adddup2(&actions, pout[1], 1);
  posix_spawn_file_actions_adddup2(&actions, perr[1], 2);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
  std::vector<std::string> args = {spec.program};
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = environment(spec.env);
  std::vector<char*> envp;
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  // A pipe reports its end only once no write end is open, so the parent must give up the child's
  // ends here or drain() would wait forever.
  close(pin[0]);
  close(pout[1]);
  close(perr[1]);
  in = pin[1];
  out = pout[0];
  err = perr[0];
  return pid;
}

void feed(int fd, std::string input) {
  // A child may exit without reading its input; the write then fails and ends the loop instead of
  // killing the test. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(fd, input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// Reads both pipes to their ends.
void drain(int out, int err, std::string& outText, std::string& errText) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        // poll passes over a negative descriptor, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? outText : errText).append(buffer, static_cast<size_t>(n));
      }
    }
  }
}

void collectExit(pid_t pid, RunResult& result) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

RunResult run(const RunSpec& spec) {
  int in, out, err;
  pid_t pid = spawn(spec, in, out, err);
  // Writing from this thread could deadlock: a large input fills its pipe while the child waits
  // for someone to read its output.
  std::thread writer(feed, in, spec.input);
  RunResult result;
  drain(out, err, result.out, result.err);
  writer.join();
  collectExit(pid, result);
  return result;
}

Running::Running(const RunSpec& spec) {
  int in;
  pid_ = spawn(spec, in, out_, err_);
  std::thread(feed, in, spec.input).detach();
}

Running::~Running() {
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

bool Running::readLine(std::string& line) {
  while (true) {
    const size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      line = buffer_.substr(0, newline);
      // Lines handed out are kept with their newlines, so that wait() can return the whole output.
      seen_ += buffer_.substr(0, newline + 1);
      buffer_.erase(0, newline + 1);
      return true;
    }
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void Running::kill(int signal) {
  ::kill(pid_, signal);
}

RunResult Running::wait() {
  RunResult result;
  std::string rest;
  drain(out_, err_, rest, result.err);
  result.out = seen_ + buffer_ + rest;
  collectExit(pid_, result);
  waited_ = true;
  return result;
}

}  // namespace testing_host
