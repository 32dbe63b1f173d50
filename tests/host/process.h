// Runs a program for a test: arguments, extra environment, working folder
// and standard input; collects standard output, standard error and the
// exit status.
#ifndef TESTS_HOST_PROCESS_H_
#define TESTS_HOST_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_host {

struct RunResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out, err;
};

struct RunSpec {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to (or replacing in) ours
  std::string cwd;
  std::string input;  // standard input; closed after it
};

RunResult run(const RunSpec& spec);

// A program running in the background; its standard output is read line by
// line by the caller.
class Running {
 public:
  explicit Running(const RunSpec& spec);
  ~Running();
  // The next line of standard output; false at its end.
  bool readLine(std::string& line);
  void kill(int signal);
  // Waits for the exit, collecting the rest of both outputs.
  RunResult wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string buffer_, seen_;
  bool waited_ = false;
};

}  // namespace testing_host

#endif  // TESTS_HOST_PROCESS_H_
