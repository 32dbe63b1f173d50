// The plug-in as a child process, spoken to in JSON-RPC 2.0 with one message
// per line: requests on its standard input, answers on its standard output,
// matched by id, so that many requests can be under way at once. Its
// standard error (its log) goes to GANTREL_LOG_PATH when that is set, to our
// standard error when GANTREL_LOG names a level, and nowhere otherwise; a
// level keeps only the lines at it and above. Messages are
// never logged: they carry settings and states, and with them secrets.
#ifndef HOST_PLUGIN_H_
#define HOST_PLUGIN_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "host/log_level.h"
#include "host/value.h"

namespace host {

struct PluginOptions {
  std::string path;
  std::string log_path;  // the plug-in's log is appended here when not empty
  // The least level of the plug-in's log lines that are kept; kOff: none on
  // our standard error, and every line in the log file. Our own debug lines
  // show from kDebug down.
  LogLevel level = LogLevel::kOff;
};

// Where a request comes from and where its progress goes.
struct CallOptions {
  std::string address;  // the object it is for, named in the log; empty: none
  // The plug-in's progress messages for this request ("retrying: ..."),
  // called on the reading thread while the request is under way.
  std::function<void(std::string_view message)> progress;
};

// The result of a request: its JSON text as the plug-in wrote it when the
// answer is in the compact form (see compactObjectLength), which the host
// keeps as it is; otherwise the answer is parsed and text is empty.
struct CallResult {
  std::string text;
  Json value;
  std::vector<MemberSpan> members;  // of text, when it is set
};

class Plugin {
 public:
  static base::Result<std::unique_ptr<Plugin>> start(const PluginOptions& options);
  // Ends the plug-in's input and waits for it to answer what is under way
  // and exit.
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // Sends one request and waits for its result. An error is either the
  // plug-in refusing the request (a JSON-RPC error: nothing was done), or
  // the plug-in being gone or talking garbage, after which broken() is true
  // and what the request did is unknown.
  // params is the JSON text of the params object.
  base::Result<CallResult> call(std::string_view method, std::string_view params,
                                const CallOptions& options = {});
  bool broken() const { return broken_.load(); }
  // Ends the plug-in's input, so that it exits while the caller finishes:
  // only once every request has returned and no other will be sent.
  void closeInput();

 private:
  // The place of one request under way. Its caller waits on ready until the
  // reading thread has filled it in (or the channel broke); it is then handed
  // back for the next request, and keeps the room its answer took, so that
  // answers are copied in without allocating. Slots live as long as the
  // plug-in, so a late wake-up meets a slot, not freed memory.
  struct Slot {
    int64_t id = 0;
    const std::function<void(std::string_view)>* progress = nullptr;  // null: none
    std::string answer;                                               // the answer line
    std::optional<std::string> failure;  // set instead when the channel broke
    std::atomic<uint32_t> ready = 0;     // 1 once answer or failure is set
  };

  Plugin(pid_t pid, int in, int out, bool debug, std::unique_ptr<LogRelay> log);
  // Writes a request line. One caller at a time is in write(2), without the
  // lock; lines given meanwhile are queued and go out with its next write.
  // A queued line's failure is its writer's: the channel breaks for all.
  base::Status send(std::string line);
  void readLoop();
  // Hands a line to the request it answers; the caller parses it, so that the
  // one reading thread parses nothing but the id.
  void dispatch(std::string_view line);
  // A line without an id: a notification, or garbage that breaks the channel.
  void notification(std::string_view line);
  // The result of an answer line, or the failure it stands for.
  base::Result<CallResult> resultOf(const std::string& line);
  void breakDown(const std::string& why);  // fails everything under way
  // Reaps the plug-in once it exits, waiting for that up to limit.
  void awaitExit(std::chrono::milliseconds limit);
  std::string exitDescription();

  const pid_t pid_;
  int in_;   // the plug-in's standard input
  int out_;  // its standard output
  const bool debug_;
  std::mutex write_mu_;
  bool writing_ = false;             // guarded by write_mu_: a caller is writing
  std::vector<std::string> queued_;  // guarded by write_mu_
  std::mutex mu_;
  int64_t next_id_ = 1;
  std::deque<Slot> slots_;   // guarded by mu_; a slot in use is its request's
  std::vector<Slot*> free_;  // guarded by mu_
  // The requests waiting for their answers: a handful, so a list searched
  // by id beats a map.
  std::vector<Slot*> waiting_;  // guarded by mu_
  std::string failure_;         // guarded by mu_
  std::atomic<bool> broken_ = false;
  // Set by the reader thread once the plug-in's output ended; read by the
  // destructor only after joining it.
  bool reaped_ = false;
  int status_ = 0;
  std::promise<void> reader_finished_;
  std::future<void> reader_done_ = reader_finished_.get_future();
  std::thread reader_;
  std::unique_ptr<LogRelay> log_;  // null when the log is not filtered
};

// The id of an answer line, found while parsing as little as possible:
// {"id":N, at its start (as this plug-in writes its answers) is read
// without a parser; otherwise the line is parsed up to its top-level "id".
// None when the line has no integer id there, or is no object.
std::optional<int64_t> answerId(std::string_view line);

// The plug-in to start: the flag, else GANTREL_PLUGIN, else the provider
// binary beside this one.
std::string pluginPath(const std::string& flag);

}  // namespace host

#endif  // HOST_PLUGIN_H_
