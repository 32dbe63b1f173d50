/*
 * Runs the simulator binary as a child process and sends it HTTP requests. Both ways of running it
 * go through spawn: SimProcess::start polls for the port file and keeps the child running, while
 * runToExit waits for its end. The port is known only after a successful start, and call depends
 * on it. pid_ is 0 or more only while a child is still to be reaped, which lets stop and the
 * destructor follow each other without harm.
 */
#include "tests/sim/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// How long a start may take before the test gives up; it takes milliseconds.
constexpr auto kStartLimit = std::chrono::seconds(10);

pid_t spawn(const std::vector<std::string>& args, const std::string& out_file) {
  std::vector<char*> argv;
  std::string binary = simBinary();
  argv.push_back(binary.data());
  // execv takes writable char pointers, so they point into this copy and into binary. Neither may
  // be changed or resized once its pointers are in argv.
  std::vector<std::string> copy = args;
  for (std::string& a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the test process. The waiting
    // side sees status 127 when the binary could not be run.
    _exit(127);
  }
  return pid;
}

}  // namespace

std::string simBinary() {
  return std::string(NIVORA_BINARY_DIR) + "/sim/nivora-sim";
}

// A file that cannot be opened reads as an empty string, which start relies on while the port file
// does not exist yet.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "nivora-sim-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place. If it fails, path_ stays empty
  // and the destructor removes nothing.
  char* made = mkdtemp(pattern.data());
  path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::unique_ptr<SimProcess> SimProcess::start(const std::vector<std::string>& args) {
  std::unique_ptr<SimProcess> sim(new SimProcess());
  const std::string port_file = sim->dir_.file("port");
  std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--port-file", port_file};
  all.insert(all.end(), args.begin(), args.end());
  const auto begin = Clock::now();
  sim->pid_ = spawn(all, sim->dir_.file("stderr"));
  while (Clock::now() - begin < kStartLimit) {
    std::string text = readFile(port_file);
    // The newline marks the number as complete: "80" read halfway through writing "8080\n" is not
    // taken for the port.
    if (!text.empty() && text.back() == '\n') {
      sim->port_ = std::atoi(text.c_str());
      sim->start_seconds_ = std::chrono::duration<double>(Clock::now() - begin).count();
      return sim;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Once it returns the pid the child is
    // reaped, so pid_ is cleared to keep the destructor from signalling a number that may be
    // reused.
    if (waitpid(sim->pid_, &status, WNOHANG) == sim->pid_) {
      sim->pid_ = -1;
      ADD_FAILURE() << "nivora-sim ended at start with status " << status << ":\n" << sim->log();
      return nullptr;
    }
    // Waiting on the child process to come up, not on time passing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The log is read before returning, because destroying sim stops the child and removes the
  // folder.
  ADD_FAILURE() << "nivora-sim did not write its port file:\n" << sim->log();
  return nullptr;
}

SimProcess::~SimProcess() {
  stop();
}

int SimProcess::stop() {
  if (pid_ < 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // Death by a signal is reported the shell's way: SIGTERM, 15, gives 143. runToExit gives -1
  // instead.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string SimProcess::log() const {
  return readFile(dir_.file("stderr"));
}

Reply SimProcess::call(const std::string& method, const std::string& path, const std::string& body,
                       const char* token) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(false);
  client.set_url_encode(false);  // paths are sent exactly as the test writes them
  httplib::Headers headers = {{"Accept", "application/json"}};
  if (token != nullptr) headers.emplace("X-Nivora-Auth-Token", token);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = headers;
  req.body = body;
  httplib::Result res = client.send(req);
  if (!res) return {};
  return {res->status, res->body};
}

Exit runToExit(const std::vector<std::string>& args) {
  TempDir dir;
  std::string out = dir.file("out");
  pid_t pid = spawn(args, out);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out)};
}

}  // namespace simtest
