// What the host says to the operator: whole lines on standard output
// (progress, plans) and standard error (errors, warnings), safe to call
// from many threads, and a prompt.
#ifndef HOST_CONSOLE_H_
#define HOST_CONSOLE_H_

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace host {

class Console {
 public:
  using Sink = std::function<void(std::string_view text)>;
  using Reader = std::function<bool(std::string& line)>;  // false at end of input

  // Standard output, standard error and standard input.
  Console();
  Console(Sink out, Sink err, Reader in);

  void out(std::string_view text);    // a newline is added
  void write(std::string_view text);  // as it is
  void err(std::string_view text);
  void error(std::string_view text) { err("Error: " + std::string(text)); }
  void warning(std::string_view text) { err("Warning: " + std::string(text)); }
  // From now on progress (out, write) goes to standard error, so that
  // standard output holds only what result() writes (a -json document).
  void progressToErr();
  void result(std::string_view text);  // a newline is added
  // Shows the question and reads one line; false at end of input.
  bool ask(std::string_view question, std::string& answer);

 private:
  std::mutex mu_;
  Sink out_, err_;
  bool progress_to_err_ = false;
  Reader in_;
};

// "0.2s" under a minute, "1m5s" above.
std::string elapsedText(double seconds);

}  // namespace host

#endif  // HOST_CONSOLE_H_
