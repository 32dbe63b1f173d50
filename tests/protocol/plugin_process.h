// A plug-in started as a child process, driven over pipes as a host drives it.
#ifndef TESTS_PROTOCOL_PLUGIN_PROCESS_H_
#define TESTS_PROTOCOL_PLUGIN_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace testing_plugin {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class PluginProcess {
 public:
  // Environment changes: a value sets the variable, nullopt removes it. The
  // provider's own variables are removed unless given here, so that the
  // machine's settings cannot change a test.
  using EnvChanges = std::map<std::string, std::optional<std::string>>;

  static std::unique_ptr<PluginProcess> start(const std::string& binary,
                                              const EnvChanges& env = {});
  ~PluginProcess();

  // Writes the text as it is; false when the plug-in stopped reading.
  bool write(std::string_view bytes);
  // Writes one request line.
  bool send(const Json& request) { return write(request.dump() + "\n"); }
  // Sends {"jsonrpc":"2.0","id":id,"method":method,"params":params}.
  bool call(const Json& id, std::string_view method, const Json& params = Json::object());

  // The next line the plug-in writes, parsed; nullopt on timeout or end of
  // output. A line that is not JSON comes back as a discarded value.
  std::optional<Json> read(std::chrono::milliseconds timeout = 10s);
  // call with a fresh id, then read; a discarded value when the answer is not
  // JSON or not the answer to that id.
  std::optional<Json> request(std::string_view method, const Json& params = Json::object());

  void closeInput();
  // The exit status once the process has ended, nullopt on timeout.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = 10s);
  // Everything the plug-in wrote to standard error so far.
  std::string log() const;

  pid_t pid() const { return pid_; }

 private:
  PluginProcess() = default;

  pid_t pid_ = -1;
  int in_ = -1;   // the plug-in's standard input
  int out_ = -1;  // the plug-in's standard output
  std::string log_path_;
  std::string pending_;  // output read but not yet returned
  int next_id_ = 1000000;
  std::optional<int> status_;
};

}  // namespace testing_plugin

#endif  // TESTS_PROTOCOL_PLUGIN_PROCESS_H_
