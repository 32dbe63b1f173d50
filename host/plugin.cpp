#include "host/plugin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/format.h"
#include "base/log.h"
#include "base/wake.h"
#include "base/write_lines.h"

extern char** environ;

namespace host {
namespace {

// An answer larger than this is not a plug-in answer but a runaway.
constexpr size_t kMaxLine = 256u << 20;
constexpr size_t kReadChunk = 64u << 10;

// Finds the top-level "id" of an answer while parsing as little as possible:
// a plug-in that writes it first is read no further. Stops at the first
// value of it, or at the first sign that the line is no answer object.
class IdFinder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return other(); }
  bool boolean(bool) { return other(); }
  bool number_integer(number_integer_t v) { return integer(v); }
  bool number_unsigned(number_unsigned_t v) { return integer(static_cast<int64_t>(v)); }
  bool number_float(number_float_t, const string_t&) { return other(); }
  bool string(string_t&) { return other(); }
  bool binary(binary_t&) { return other(); }
  bool start_object(size_t) {
    other();
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(size_t) {
    if (depth_ == 0) return false;
    other();
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(string_t& k) {
    expecting_id_ = depth_ == 1 && k == "id";
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<int64_t> id() const { return id_; }

 private:
  bool integer(int64_t v) {
    if (expecting_id_ && depth_ == 1) {
      id_ = v;
      return false;  // found: stop parsing
    }
    return other();
  }
  bool other() {
    expecting_id_ = false;
    return true;
  }

  int depth_ = 0;
  bool expecting_id_ = false;
  std::optional<int64_t> id_;
};

}  // namespace

std::string pluginPath(const std::string& flag) {
  if (!flag.empty()) return flag;
  if (const char* env = std::getenv("GANTREL_PLUGIN"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "gantrel-provider-nivora";
  return (self.parent_path() / "gantrel-provider-nivora").string();
}

base::Result<std::unique_ptr<Plugin>> Plugin::start(const PluginOptions& options) {
  struct stat info {};
  if (::stat(options.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(options.path.c_str(), X_OK) != 0) {
    return base::fail(base::format(
        "the plug-in %s cannot be run (%s); name it with -plugin PATH or GANTREL_PLUGIN",
        options.path, errno != 0 ? std::strerror(errno) : "not a program"));
  }
  // With no level, a log file takes every line, as it always has.
  const bool shown = options.level != LogLevel::kOff;
  const LogLevel threshold = shown ? options.level : LogLevel::kTrace;
  int log_fd = -1;  // the file, or nothing: our standard error
  if (!options.log_path.empty()) {
    log_fd = ::open(options.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log_fd < 0) {
      return base::fail(base::format("cannot open the log file %s (GANTREL_LOG_PATH): %s",
                                     options.log_path, std::strerror(errno)));
    }
  }
  // The plug-in's standard error: /dev/null, the log itself when every line
  // is kept, or a pipe to a relay that keeps the lines of the level.
  int child_err = -1;
  int relay[2] = {-1, -1};
  if (log_fd < 0 && !shown) {
    child_err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  } else if (threshold == LogLevel::kTrace) {
    child_err = log_fd;
  } else if (::pipe2(relay, O_CLOEXEC) == 0) {
    child_err = relay[1];
  } else {
    child_err = log_fd;  // no pipe to be had: the whole log rather than none
  }
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return base::fail(std::strerror(errno));
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return base::fail(std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  if (child_err >= 0) posix_spawn_file_actions_adddup2(&actions, child_err, 2);
  // Its own process group, so that Ctrl-C at the terminal reaches only us and
  // we can let the plug-in finish what it has started; default signal
  // handling and an empty mask, whatever ours are.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(options.path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, options.path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (child_err >= 0 && child_err != log_fd) ::close(child_err);
  std::unique_ptr<LogRelay> log;
  if (relay[0] >= 0) {
    log = std::make_unique<LogRelay>(relay[0], log_fd, threshold);  // takes both
  } else if (log_fd >= 0) {
    ::close(log_fd);
  }
  if (rc != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return base::fail(
        base::format("cannot start the plug-in %s: %s", options.path, std::strerror(rc)));
  }
  const bool debug = options.level <= LogLevel::kDebug;
  if (debug) base::logf("[DEBUG] started the plug-in %s (process %d)", options.path, pid);
  return std::unique_ptr<Plugin>(
      new Plugin(pid, to_child[1], from_child[0], debug, std::move(log)));
}

Plugin::Plugin(pid_t pid, int in, int out, bool debug, std::unique_ptr<LogRelay> log)
    : pid_(pid), in_(in), out_(out), debug_(debug), log_(std::move(log)) {
  reader_ = std::thread([this] { readLoop(); });
}

void Plugin::closeInput() {
  std::lock_guard lock(write_mu_);
  if (in_ < 0) return;
  ::close(in_);
  in_ = -1;
}

Plugin::~Plugin() {
  closeInput();
  // The plug-in answers what is under way and exits at the end of its
  // input. Nothing it does can be cancelled, so it gets time; one that hangs
  // for good is killed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  if (reader_done_.wait_until(deadline) != std::future_status::ready) ::kill(pid_, SIGKILL);
  reader_.join();
  while (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(out_);
  log_.reset();  // the plug-in is gone, so its log has ended
}

namespace {

// A slot keeps the room of answers up to this size for the next request;
// the room of a larger one (a schema) is let go.
constexpr size_t kKeptAnswerRoom = 64 << 10;

// The method as a JSON string: the host's method names need no escaping.
void appendMethod(std::string& out, std::string_view method) {
  const bool plain = std::all_of(method.begin(), method.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!plain) {
    out += compact(Json(method));
    return;
  }
  out += '"';
  out += method;
  out += '"';
}

}  // namespace

base::Result<CallResult> Plugin::call(std::string_view method, std::string_view params,
                                      const CallOptions& options) {
  Slot* slot;
  {
    std::lock_guard lock(mu_);
    if (broken_) return base::fail(failure_);
    if (free_.empty()) free_.push_back(&slots_.emplace_back());
    slot = free_.back();
    free_.pop_back();
    slot->id = next_id_++;
    slot->progress = options.progress ? &options.progress : nullptr;
    slot->failure.reset();
    slot->ready.store(0, std::memory_order_relaxed);
    waiting_.push_back(slot);
  }
  const int64_t id = slot->id;
  const std::string who = options.address.empty() ? "" : options.address + ": ";
  const auto started = std::chrono::steady_clock::now();
  if (debug_) base::logf("[DEBUG] %splug-in request %d: %s", who, id, method);
  // {"jsonrpc":"2.0","id":N,"method":M,"params":P}, as one line.
  std::string line;
  line.reserve(params.size() + method.size() + 64);
  line += R"({"jsonrpc":"2.0","id":)";
  line += std::to_string(id);
  line += R"(,"method":)";
  appendMethod(line, method);
  line += R"(,"params":)";
  line += params;
  line += "}\n";
  const base::Status sent = send(std::move(line));
  if (!sent) {
    breakDown(base::format("the plug-in stopped reading its input (%s)", sent.error().text));
  }
  base::waitWhile(slot->ready, 0);
  base::Result<CallResult> result =
      slot->failure ? base::Result<CallResult>(base::fail(std::move(*slot->failure)))
                    : resultOf(slot->answer);
  if (slot->answer.capacity() > kKeptAnswerRoom) slot->answer = std::string();
  {
    std::lock_guard lock(mu_);
    free_.push_back(slot);
  }
  if (debug_) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    base::logf("[DEBUG] %splug-in answer %d: %s after %.1fms%s", who, id, method, ms,
               result ? "" : " (failed)");
  }
  return result;
}

base::Status Plugin::send(std::string line) {
  std::unique_lock lock(write_mu_);
  if (in_ < 0) return base::fail("closed");
  queued_.push_back(std::move(line));
  if (writing_) return {};  // the thread that writes takes it along
  writing_ = true;
  const int fd = in_;  // closed only once every call has returned
  std::vector<std::string> batch;
  int error = 0;
  while (!queued_.empty() && error == 0) {
    batch.swap(queued_);
    lock.unlock();
    error = base::writeLines(fd, batch);
    batch.clear();
    lock.lock();
  }
  // Lines queued behind a failed write are lost with the channel: their
  // requests fail when the caller of this one breaks it down.
  queued_.clear();
  writing_ = false;
  if (error != 0) return base::fail(std::strerror(error));
  return {};
}

void Plugin::readLoop() {
  // Lines are read straight into one buffer that grows only for a line
  // longer than it; the unread rest moves to its front after each read.
  std::vector<char> buffer(kReadChunk);
  size_t used = 0;
  bool overlong = false;
  while (true) {
    // Growing doubles, and stops just past the cap, which ends the channel
    // below; the step that would reach the cap goes past it at once, so
    // that a runaway is copied once less.
    if (used == buffer.size()) {
      const size_t doubled = buffer.size() * 2;
      buffer.resize(doubled >= kMaxLine ? kMaxLine + kReadChunk : doubled);
    }
    ssize_t n = ::read(out_, buffer.data() + used, buffer.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t scanned = used;
    used += static_cast<size_t>(n);
    const char* data = buffer.data();
    size_t start = 0;
    for (size_t from = scanned; from < used;) {
      const void* found = std::memchr(data + from, '\n', used - from);
      if (found == nullptr) break;
      const size_t newline = static_cast<size_t>(static_cast<const char*>(found) - data);
      dispatch(std::string_view(data + start, newline - start));
      start = from = newline + 1;
    }
    if (start > 0) {
      std::memmove(buffer.data(), data + start, used - start);
      used -= start;
    }
    if (used > kMaxLine && !overlong) {
      overlong = true;
      breakDown("the plug-in sent a message larger than 256 MiB");
    }
    if (overlong) used = 0;
  }
  // End of output: the plug-in exited, or is about to.
  awaitExit(std::chrono::milliseconds(500));
  breakDown("the plug-in ended unexpectedly" + exitDescription());
  reader_finished_.set_value();
}

void Plugin::awaitExit(std::chrono::milliseconds limit) {
  // Woken by the exit itself where the kernel gives the process a descriptor
  // to wait on; polled otherwise. (The C library's own declaration of the
  // call lacks C linkage for C++ in some versions.)
  if (const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)); exited >= 0) {
    pollfd wait{exited, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&wait, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(exited);
    reaped_ = ready > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_;
    return;
  }
  for (auto waited = std::chrono::milliseconds(0); waited < limit;
       waited += std::chrono::milliseconds(2)) {
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      reaped_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string Plugin::exitDescription() {
  if (!reaped_) return "";
  if (WIFEXITED(status_)) return base::format(" (exit status %d)", WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) {
    return base::format(" (killed by signal %d, %s)", WTERMSIG(status_),
                        ::strsignal(WTERMSIG(status_)));
  }
  return "";
}

namespace {

// The message's text is never shown: it may hold secrets.
std::string malformed(const char* why, size_t bytes) {
  return base::format("the plug-in sent a malformed answer (%s, %d bytes)", why, bytes);
}

// What is wrong with a line that is no answer: the first of these that holds.
const char* wrongWith(const Json& message) {
  if (message.is_discarded()) return "not JSON";
  if (!message.is_object()) return "not an object";
  return "no request id";
}

}  // namespace

std::optional<int64_t> answerId(std::string_view line) {
  constexpr std::string_view kHead = R"({"id":)";
  if (line.starts_with(kHead)) {
    // Up to 18 digits cannot overflow; a leading zero is no JSON number.
    const size_t first = kHead.size();
    size_t end = first;
    int64_t id = 0;
    while (end < line.size() && end - first < 18 && line[end] >= '0' && line[end] <= '9') {
      id = id * 10 + (line[end] - '0');
      ++end;
    }
    const bool digits = end > first && (line[first] != '0' || end == first + 1);
    if (digits && end < line.size() && (line[end] == ',' || line[end] == '}')) return id;
  }
  IdFinder finder;
  Json::sax_parse(line.begin(), line.end(), &finder, Json::input_format_t::json, false);
  return finder.id();
}

void Plugin::dispatch(std::string_view line) {
  if (line.empty() || broken_) return;
  const std::optional<int64_t> id = answerId(line);
  if (!id) return notification(line);
  Slot* slot = nullptr;
  {
    std::lock_guard lock(mu_);
    auto it =
        std::find_if(waiting_.begin(), waiting_.end(), [&](const Slot* s) { return s->id == *id; });
    if (it != waiting_.end()) {
      slot = *it;
      *it = waiting_.back();
      waiting_.pop_back();
    }
  }
  if (slot == nullptr) {
    return breakDown(malformed("an answer to no request under way", line.size()));
  }
  // Off the list, the slot is this thread's alone to fill in; its caller
  // waits for ready.
  slot->answer.assign(line);
  slot->ready.store(1, std::memory_order_release);
  base::wake(slot->ready);
}

void Plugin::notification(std::string_view line) {
  const Json message = Json::parse(line, nullptr, false);
  auto method = message.is_object() ? message.find("method") : message.end();
  if (method == message.end() || !method->is_string() || message.contains("id")) {
    return breakDown(malformed(wrongWith(message), line.size()));
  }
  // Notifications this host does not know are passed over, so that a newer
  // plug-in can send more; so is progress that comes too late.
  if (*method != "Progress") return;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  auto id = params->find("id");
  auto text = params->find("message");
  if (id == params->end() || !id->is_number_integer() || text == params->end() ||
      !text->is_string()) {
    return;
  }
  // Copied while the request waits (its caller cannot leave meanwhile), and
  // called outside the lock.
  std::function<void(std::string_view)> progress;
  {
    std::lock_guard lock(mu_);
    const int64_t of = id->get<int64_t>();
    auto it =
        std::find_if(waiting_.begin(), waiting_.end(), [&](const Slot* s) { return s->id == of; });
    if (it == waiting_.end() || (*it)->progress == nullptr) return;
    progress = *(*it)->progress;
  }
  progress(text->get_ref<const std::string&>());
}

namespace {

// The result of an answer written as the plug-in writes it,
// {"id":N,"jsonrpc":"2.0","result":{...}}, when the result is in the compact
// form: it needs no parse. nullopt for any other answer, which is parsed.
std::optional<std::string_view> compactResult(std::string_view line,
                                              std::vector<MemberSpan>& members) {
  constexpr std::string_view kHead = R"({"id":)";
  constexpr std::string_view kMiddle = R"(,"jsonrpc":"2.0","result":)";
  if (!line.starts_with(kHead) || !line.ends_with('}')) return std::nullopt;
  // The id: an integer as the library writes it, so that it is the one the
  // reading thread matched.
  size_t at = kHead.size();
  if (at < line.size() && line[at] == '-') ++at;
  const size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9')
    ++at;
  const size_t n = at - digits;
  if (n == 0 || n > 18 || (line[digits] == '0' && n > 1)) return std::nullopt;
  if (line.compare(at, kMiddle.size(), kMiddle) != 0) return std::nullopt;
  const size_t start = at + kMiddle.size();
  // The result is checked whole, and nothing follows it.
  if (compactObjectLength(line, start, members) != line.size() - 1 - start) return std::nullopt;
  return line.substr(start, line.size() - 1 - start);
}

}  // namespace

base::Result<CallResult> Plugin::resultOf(const std::string& line) {
  std::vector<MemberSpan> members;
  if (auto result = compactResult(line, members)) {
    return CallResult{std::string(*result), Json(), std::move(members)};
  }
  Json message = Json::parse(line, nullptr, false);
  auto id = message.is_object() ? message.find("id") : message.end();
  if (!message.is_object() || id == message.end() || !id->is_number_integer()) {
    breakDown(malformed(wrongWith(message), line.size()));
    std::lock_guard lock(mu_);
    return base::fail(failure_);
  }
  if (auto error = message.find("error"); error != message.end()) {
    std::string text = "malformed error";
    int64_t code = 0;
    if (error->is_object()) {
      if (auto m = error->find("message"); m != error->end() && m->is_string())
        text = m->get<std::string>();
      if (auto c = error->find("code"); c != error->end() && c->is_number_integer())
        code = c->get<int64_t>();
    }
    return base::fail(base::format("the plug-in refused the request: %s (code %d)", text, code));
  }
  auto result = message.find("result");
  if (result == message.end() || !result->is_object()) {
    return base::fail("the plug-in's answer has no result");
  }
  return CallResult{std::string(), std::move(*result), {}};
}

void Plugin::breakDown(const std::string& why) {
  std::lock_guard lock(mu_);
  if (!broken_) failure_ = why;
  broken_ = true;
  for (Slot* slot : waiting_) {
    slot->failure = failure_;
    slot->ready.store(1, std::memory_order_release);
    base::wake(slot->ready);
  }
  waiting_.clear();
}

}  // namespace host
