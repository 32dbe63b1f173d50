// Runs the built nivora-sim binary for a test: on 127.0.0.1, port 0, with a
// port file, its standard error kept in a file of a private temporary folder.
#ifndef TESTS_SIM_SIM_PROCESS_H_
#define TESTS_SIM_SIM_PROCESS_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

namespace simtest {

inline constexpr const char* kToken = "sim-test-token-5f2a";

// A private temporary folder, removed with its files at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Reply {
  int status = 0;  // 0: no answer (the connection failed)
  std::string body;
};

class SimProcess {
 public:
  // Starts the binary with these arguments after the listen and port file
  // ones; fails the calling test (and returns null) when it does not come up.
  static std::unique_ptr<SimProcess> start(const std::vector<std::string>& args = {"--token",
                                                                                   kToken});
  ~SimProcess();  // stops it

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  double startSeconds() const { return start_seconds_; }

  // One request; the token header is sent unless token is null.
  Reply call(const std::string& method, const std::string& path, const std::string& body = "",
             const char* token = kToken) const;

  // SIGTERM and wait; returns the exit status.
  int stop();
  // What it wrote to standard error so far.
  std::string log() const;

 private:
  SimProcess() = default;

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  double start_seconds_ = 0;
};

struct Exit {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs the binary with these arguments to its end.
Exit runToExit(const std::vector<std::string>& args);

std::string simBinary();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

}  // namespace simtest

#endif  // TESTS_SIM_SIM_PROCESS_H_
