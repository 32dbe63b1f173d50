// The apply benchmark: N http checks applied by gantrel-lite with
// -parallelism 10 against nivora-sim, then planned again, next to the floor:
// apply-floor sending the same requests (the POST and GET per check the apply
// sent, the GETs the plan sent) with 10 workers and one new connection per
// request, against the same simulator in the same run; and the plug-in alone,
// driven over its pipes without a host. For each size (1,000 and 5,000 checks
// unless --checks says otherwise) it prints the times and their ratios, the
// plug-in's CPU per check (its own work and libcurl's, the latter taken as the
// floor client's CPU per request), the peak memory of the host process alone
// and of the plug-in, and start-up plus the first schema answer.
//
//   apply-bench [--checks N[,N...]] [--parallelism P] [--repeat R] [--keep]
//               [--plugin PATH] [--host PATH]
// Each of R rounds runs host, floor and plug-in alone in turn; the best of
// each figure counts. --plugin runs another build of the plug-in, for
// comparing two builds in runs taken one after the other; --host likewise
// another build of gantrel-lite.
//
//   apply-bench --rate N [--checks N] [--parallelism P]
// instead applies once against a simulator that allows N requests per second,
// with requests_per_second set to N, and compares the time with the ideal
// (the requests sent divided by N).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/wake.h"

extern char** environ;

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const std::string kBuild = NIVORA_BINARY_DIR;
constexpr const char* kToken = "bench-token";

// The host that is measured: --host sets APPLY_BENCH_HOST.
std::string hostPath() {
  const char* env = std::getenv("APPLY_BENCH_HOST");
  return env != nullptr && *env != '\0' ? env : kBuild + "/gantrel-lite";
}

// The plug-in the host and the runs without a host start.
std::string pluginPath() {
  const char* env = std::getenv("GANTREL_PLUGIN");
  return env != nullptr && *env != '\0' ? env : kBuild + "/gantrel-provider-nivora";
}

struct Outcome {
  int status = -1;
  double seconds = 0;
  double cpu_seconds = 0;  // user plus system, of the program and the children it waited for
  long peak_kb = 0;        // the program's own peak resident size
  long child_peak_kb = 0;  // the largest peak of its children (the host's plug-in)
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A field of /proc/<pid>/status in kB ("VmHWM"); 0 once the process is gone.
long statusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::istringstream in(
      slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  std::vector<pid_t> out;
  for (pid_t child; in >> child;)
    out.push_back(child);
  return out;
}

// Samples the peak resident size of a running process and of its children
// every millisecond until stopped. The kernel keeps each process's own high
// water mark, so a sample misses only what grows after the last one; the
// rusage of wait4 cannot tell the host from its plug-in (it gives the larger).
class PeakSampler {
 public:
  explicit PeakSampler(pid_t pid)
      : thread_([this, pid] {
          while (!done_) {
            sample(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  void stop() {
    done_ = true;
    thread_.join();
  }
  long peakKb() const { return peak_; }
  long childPeakKb() const { return child_peak_; }

 private:
  void sample(pid_t pid) {
    peak_ = std::max(peak_.load(), statusKb(pid, "VmHWM"));
    for (pid_t child : childrenOf(pid))
      child_peak_ = std::max(child_peak_.load(), statusKb(child, "VmHWM"));
  }

  std::atomic<bool> done_ = false;
  std::atomic<long> peak_ = 0, child_peak_ = 0;
  std::thread thread_;
};

// Runs a program to its end with its output in files; measures wall time,
// CPU time and peak memory.
Outcome runProgram(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return outcome;
  posix_spawn_file_actions_destroy(&actions);
  PeakSampler sampler(pid);
  int status = 0;
  // Waited for without reaping, so that the sampler reads the process to its end.
  siginfo_t info{};
  waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
  sampler.stop();
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  outcome.peak_kb = sampler.peakKb();
  outcome.child_peak_kb = sampler.childPeakKb();
  return outcome;
}

// CPU seconds a process has used so far (from /proc).
double cpuSeconds(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Json declaration(int checks) {
  Json resources = Json::object();
  for (int i = 0; i < checks; ++i) {
    resources["c" + std::to_string(i)] = {
        {"name", "bench check " + std::to_string(i)},
        {"period", "60s"},
        {"collector", {{"id", "/broker/1"}}},
        {"http", {{"url", "https://host" + std::to_string(i) + ".example.com/health"}}},
        {"metric",
         {{{"name", "code"}, {"type", "text"}},
          {{"name", "duration"}, {"type", "numeric"}, {"unit", "seconds"}}}},
        {"tags", {"env:bench"}}};
  }
  return {{"provider", {{"nivora", Json::object()}}}, {"resource", {{"nivora_check", resources}}}};
}

class Sim {
 public:
  Sim(const std::string& dir, int journal, double rate_limit = 0) {
    const std::string portFile = dir + "/sim.port";
    std::vector<std::string> args = {kBuild + "/sim/nivora-sim",
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--port-file",
                                     portFile,
                                     "--token",
                                     kToken,
                                     "--journal-limit",
                                     std::to_string(journal),
                                     "--rate-limit",
                                     std::to_string(rate_limit)};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/sim.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 1000 && port_ == 0 && pid_ > 0; ++i) {
      const std::string text = slurp(portFile);
      if (!text.empty() && text.back() == '\n') port_ = std::atoi(text.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~Sim() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  Json admin(const std::string& method, const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    auto res = method == "GET"    ? client.Get(path)
               : method == "POST" ? client.Post(path)
                                  : client.Delete(path);
    if (!res || res->status / 100 != 2) return Json();
    return Json::parse(res->body, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The raw text of a member of the JSON object that starts at text[at]
// (empty when it has none), found without parsing: strings are skipped by
// their quotes and escapes, nested values by their brackets.
std::string_view memberText(std::string_view text, size_t at, std::string_view key) {
  // The end of the string that starts at text[i], past its closing quote.
  const auto skipString = [&](size_t i) {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return text.size();
  };
  // The end of the value that starts at text[i].
  const auto skipValue = [&](size_t i) {
    int depth = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        i = skipString(i) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return i;
        --depth;
      } else if (c == ',' && depth == 0) {
        return i;
      }
      if (depth == 0 && (c == '"' || c == '}' || c == ']')) return i + 1;
    }
    return i;
  };
  if (at >= text.size() || text[at] != '{') return {};
  size_t i = at + 1;
  while (i < text.size() && text[i] == '"') {
    const size_t name_end = skipString(i);
    const std::string_view name = text.substr(i + 1, name_end - i - 2);
    const size_t value = name_end + 1;  // past the colon: the plug-in writes compact text
    const size_t end = skipValue(value);
    if (name == key) return text.substr(value, end - value);
    i = end + 1;  // past the comma
  }
  return {};
}

// The raw text of result.MEMBER of an answer line; "null" when it has none.
std::string resultMember(std::string_view answer, std::string_view member) {
  const std::string_view result = memberText(answer, 0, "result");
  if (result.empty()) return "null";
  const std::string_view value = memberText(result, 0, member);
  return value.empty() ? "null" : std::string(value);
}

// The plug-in alone: the requests a host sends for each check, from the
// same number of workers over the plug-in's pipes, without a host. What the
// host adds is its time less this. It is kept cheap so that its figure is
// the plug-in's: requests are built from texts, answers handed over as
// lines (the reading thread reads only the id; each caller takes from its
// own answer the member it passes on), and each caller is woken alone.
class DirectPlugin {
 public:
  DirectPlugin() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = pluginPath();
    char* argv[] = {path.data(), nullptr};
    posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    reader_ = std::thread([this] { readLoop(); });
  }
  ~DirectPlugin() {
    close(in_);
    reader_.join();
    close(out_);
    waitpid(pid_, nullptr, 0);
  }
  // The answer line to a request; empty when the plug-in is gone.
  std::string call(std::string_view method, std::string_view params) {
    Waiter waiter;
    {
      std::lock_guard lock(mu_);
      waiter.id = next_++;
      if (ended_) return "";
      waiting_.push_back(&waiter);
    }
    std::string line =
        "{\"id\":" + std::to_string(waiter.id) + ",\"jsonrpc\":\"2.0\",\"method\":\"";
    line += method;
    line += "\",\"params\":";
    line += params;
    line += "}\n";
    bool sent = true;
    {
      std::lock_guard lock(write_mu_);
      for (std::string_view rest = line; sent && !rest.empty();) {
        const ssize_t n = write(in_, rest.data(), rest.size());
        sent = n > 0;
        if (sent) rest.remove_prefix(static_cast<size_t>(n));
      }
    }
    if (!sent) {
      std::lock_guard lock(mu_);
      std::erase(waiting_, &waiter);
      return "";
    }
    base::waitWhile(waiter.ready, 0);
    return std::move(waiter.answer);
  }
  pid_t pid() const { return pid_; }

 private:
  struct Waiter {
    int64_t id = 0;
    std::string answer;
    std::atomic<uint32_t> ready = 0;
  };

  // The id of an answer: {"id":N, as the plug-in writes it, else parsed.
  static int64_t idOf(std::string_view line) {
    constexpr std::string_view head = "{\"id\":";
    if (line.starts_with(head)) return std::atoll(line.data() + head.size());
    return Json::parse(line, nullptr, false).value("id", int64_t{0});
  }

  void readLoop() {
    std::string buffer;
    char chunk[65536];
    while (true) {
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t newline; (newline = buffer.find('\n', start)) != std::string::npos;
           start = newline + 1) {
        const std::string_view line(buffer.data() + start, newline - start);
        hand(idOf(line), line);
      }
      buffer.erase(0, start);
    }
    // The plug-in is gone: whoever still waits gets an empty answer.
    std::lock_guard lock(mu_);
    ended_ = true;
    for (Waiter* w : waiting_) {
      w->ready.store(1, std::memory_order_release);
      base::wake(w->ready);
    }
    waiting_.clear();
  }

  void hand(int64_t id, std::string_view line) {
    Waiter* waiter = nullptr;
    {
      std::lock_guard lock(mu_);
      auto it = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const Waiter* w) { return w->id == id; });
      if (it == waiting_.end()) return;  // a notification
      waiter = *it;
      waiting_.erase(it);
    }
    waiter->answer.assign(line);
    waiter->ready.store(1, std::memory_order_release);
    base::wake(waiter->ready);
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::thread reader_;
  std::mutex mu_, write_mu_;
  std::vector<Waiter*> waiting_;  // guarded by mu_
  int64_t next_ = 1;              // guarded by mu_
  bool ended_ = false;            // guarded by mu_
};

struct DirectRun {
  double seconds = 0;
  double cpu_seconds = 0;  // the plug-in's, over the timed requests
  long peak_kb = 0;        // the plug-in's peak resident size at the end
};

// The params of a request, members in the order a dumped document gives them.
std::string params(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += value;
  }
  return out + "}";
}

// The plug-in alone planning and reading back (plan) or planning and
// creating (apply) every check, with this many requests at once.
DirectRun direct(const std::vector<std::pair<Json, Json>>& checks, bool creating, int workers) {
  // The texts sent, ready before the clock starts.
  std::vector<std::pair<std::string, std::string>> texts;
  texts.reserve(checks.size());
  for (const auto& [config, state] : checks)
    texts.emplace_back(config.dump(), state.dump());
  const std::string type = "\"nivora_check\"";
  DirectPlugin plugin;
  plugin.call("GetSchema", "{}");
  plugin.call("ConfigureProvider", R"({"config":{}})");
  std::atomic<size_t> next = 0, missing = 0;
  const double cpu = cpuSeconds(plugin.pid());
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < texts.size();) {
        const auto& [config, state] = texts[i];
        if (creating) {
          const std::string plan =
              plugin.call("PlanResourceChange",
                          params({{"config", config}, {"prior_state", "null"}, {"type", type}}));
          const std::string planned = resultMember(plan, "planned_state");
          missing += planned == "null";
          const std::string applied =
              plugin.call("ApplyResourceChange", params({{"config", config},
                                                         {"planned_state", planned},
                                                         {"prior_state", "null"},
                                                         {"type", type}}));
          missing += resultMember(applied, "new_state") == "null";
        } else {
          const std::string read =
              plugin.call("ReadResource", params({{"state", state}, {"type", type}}));
          const std::string fresh = resultMember(read, "new_state");
          missing += fresh == "null";
          const std::string plan =
              plugin.call("PlanResourceChange",
                          params({{"config", config}, {"prior_state", fresh}, {"type", type}}));
          missing += resultMember(plan, "planned_state") == "null";
        }
      }
    });
  }
  for (auto& t : pool)
    t.join();
  DirectRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_seconds = cpuSeconds(plugin.pid()) - cpu;
  run.peak_kb = statusKb(plugin.pid(), "VmHWM");
  if (missing > 0) {
    std::fprintf(stderr, "apply-bench: %zu answers of the plug-in alone held no state\n",
                 missing.load());
    std::exit(1);
  }
  return run;
}

// Milliseconds from starting the plug-in to reading its first GetSchema
// answer: the median of this many starts.
double startupMs(int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    DirectPlugin plugin;
    if (memberText(plugin.call("GetSchema", "{}"), 0, "result").empty()) return -1;
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string loadAverage() {
  std::istringstream in(slurp("/proc/loadavg"));
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void fail(const std::string& what, const std::string& log) {
  std::fprintf(stderr, "apply-bench: %s\n%s\n", what.c_str(), log.c_str());
  std::exit(1);
}

// The requests of one method that the journal holds, as the floor replays them.
std::vector<std::string> journal(const Sim& sim, const std::string& method, bool bodies) {
  std::vector<std::string> out;
  const Json entries = sim.admin("GET", "/_sim/journal");
  if (!entries.is_array()) fail("cannot read the simulator's journal", "");
  for (const auto& e : entries) {
    if (e.value("method", "") != method) continue;
    out.push_back(bodies ? e.value("body", "") : e.value("path", ""));
  }
  return out;
}

void writeLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const auto& l : lines)
    out << l << "\n";
}

double floorSeconds(const std::string& output) {
  Json result = Json::parse(output, nullptr, false);
  if (!result.is_object() || result.value("failures", 1) != 0) return -1;
  return result.value("seconds", -1.0);
}

}  // namespace

// One apply with the client-side rate at the simulator's own limit: how
// close it comes to the ideal, and whether the service ever refused.
int rateRun(const std::string& dir, int checks, int parallelism, double rate) {
  Sim sim(dir, 4 * checks + 1000, rate);
  if (sim.port() == 0) fail("nivora-sim did not start", slurp(dir + "/sim.log"));
  setenv("NIVORA_API_URL", (sim.url() + "/v2").c_str(), 1);
  setenv("NIVORA_API_TOKEN", kToken, 1);
  setenv("NIVORA_REQUESTS_PER_SECOND", std::to_string(rate).c_str(), 1);
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  const std::string work = dir + "/rate";
  fs::create_directories(work);
  std::ofstream(work + "/gantrel.json") << declaration(checks).dump(1);
  Outcome apply = runProgram(
      {hostPath(), "apply", "-auto-approve", "-parallelism", std::to_string(parallelism)}, work,
      dir + "/apply.out", dir + "/apply.err");
  if (apply.status != 0) fail("the apply failed", slurp(dir + "/apply.err"));
  const Json entries = sim.admin("GET", "/_sim/journal");
  size_t refused = 0;
  for (const auto& e : entries)
    refused += e.value("status", 0) == 429;
  const double ideal = static_cast<double>(entries.size()) / rate;
  std::printf("apply-bench --rate: %d http checks, -parallelism %d, %.0f requests per second\n",
              checks, parallelism, rate);
  std::printf("  %zu requests (%zu answered 429) in %.3fs; ideal %.3fs; ratio %.2fx\n",
              entries.size(), refused, apply.seconds, ideal, apply.seconds / ideal);
  fs::remove_all(dir);
  return 0;
}

namespace {

struct Round {
  Outcome apply, plan, floor_apply, floor_plan;
  double floor_apply_seconds = 0, floor_plan_seconds = 0;
  DirectRun direct_apply, direct_plan;
  double sim_apply_cpu = 0, sim_floor_cpu = 0;
  size_t posts = 0, gets = 0;
};

// The figures of one size: host, floor and plug-in alone, best of the rounds.
struct SizeFigures {
  int checks = 0;
  double host_apply = 0, host_plan = 0, floor_apply = 0, floor_plan = 0;
  double apply_ratio = 0, plan_ratio = 0;
};

template <typename F>
double best(const std::vector<Round>& rounds, F field) {
  double out = 1e300;
  for (const Round& r : rounds)
    out = std::min(out, field(r));
  return out;
}

SizeFigures runSize(const Sim& sim, const std::string& dir, int checks, int parallelism, int repeat,
                    long base_peak_kb) {
  const std::string lite = hostPath();
  const std::string par = std::to_string(parallelism);
  std::vector<Round> rounds;
  for (int r = 0; r < repeat; ++r) {
    Round round;
    sim.admin("POST", "/_sim/reset");
    const std::string work = dir + "/work" + std::to_string(checks) + "-" + std::to_string(r);
    fs::create_directories(work);
    std::ofstream(work + "/gantrel.json") << declaration(checks).dump(1);
    double simCpu = cpuSeconds(sim.pid());
    round.apply = runProgram({lite, "apply", "-auto-approve", "-parallelism", par}, work,
                             dir + "/apply.out", dir + "/apply.err");
    round.sim_apply_cpu = cpuSeconds(sim.pid()) - simCpu;
    if (round.apply.status != 0) fail("the apply failed", slurp(dir + "/apply.err"));
    const auto posts = journal(sim, "POST", true);
    sim.admin("DELETE", "/_sim/journal");
    round.plan = runProgram({lite, "plan", "-detailed-exitcode", "-parallelism", par}, work,
                            dir + "/plan.out", dir + "/plan.err");
    if (round.plan.status != 0)
      fail("the plan after apply was not empty", slurp(dir + "/plan.out"));
    const auto gets = journal(sim, "GET", false);
    round.posts = posts.size();
    round.gets = gets.size();
    writeLines(dir + "/posts", posts);
    writeLines(dir + "/gets", gets);

    // The floor: the same requests on a simulator emptied of the host's
    // objects (its numbering restarts, so the plan's paths name the floor's).
    sim.admin("POST", "/_sim/reset");
    const std::string floorProgram = kBuild + "/bench/apply/apply-floor";
    simCpu = cpuSeconds(sim.pid());
    round.floor_apply = runProgram({floorProgram, "--url", sim.url(), "--token", kToken,
                                    "--workers", par, "--posts", dir + "/posts"},
                                   "", dir + "/floor-apply.out", dir + "/floor-apply.err");
    round.sim_floor_cpu = cpuSeconds(sim.pid()) - simCpu;
    round.floor_plan = runProgram({floorProgram, "--url", sim.url(), "--token", kToken, "--workers",
                                   par, "--gets", dir + "/gets"},
                                  "", dir + "/floor-plan.out", dir + "/floor-plan.err");
    round.floor_apply_seconds = floorSeconds(slurp(dir + "/floor-apply.out"));
    round.floor_plan_seconds = floorSeconds(slurp(dir + "/floor-plan.out"));
    if (round.floor_apply_seconds <= 0 || round.floor_plan_seconds <= 0) {
      fail("the floor failed", slurp(dir + "/floor-apply.out") + slurp(dir + "/floor-plan.out"));
    }
    // The plug-in alone, on the floor's objects (they carry the host's CIDs).
    std::vector<std::pair<Json, Json>> pairs;
    const Json declared = declaration(checks)["resource"]["nivora_check"];
    const Json recorded = Json::parse(slurp(work + "/gantrel.state.json"));
    for (const auto& res : recorded["resources"]) {
      pairs.emplace_back(declared[res["name"].get<std::string>()], res["attributes"]);
    }
    round.direct_plan = direct(pairs, false, parallelism);
    round.direct_apply = direct(pairs, true, parallelism);
    rounds.push_back(round);
    fs::remove_all(work);
  }

  SizeFigures f;
  f.checks = checks;
  f.host_apply = best(rounds, [](const Round& r) { return r.apply.seconds; });
  f.host_plan = best(rounds, [](const Round& r) { return r.plan.seconds; });
  f.floor_apply = best(rounds, [](const Round& r) { return r.floor_apply_seconds; });
  f.floor_plan = best(rounds, [](const Round& r) { return r.floor_plan_seconds; });
  f.apply_ratio = f.host_apply / f.floor_apply;
  f.plan_ratio = f.host_plan / f.floor_plan;
  const Round& last = rounds.back();
  const double n = checks;
  const double directApply = best(rounds, [](const Round& r) { return r.direct_apply.seconds; });
  const double directPlan = best(rounds, [](const Round& r) { return r.direct_plan.seconds; });

  // CPU per check of the plug-in alone; libcurl's part is what the floor
  // client spends on the same requests.
  const double applyRequests = 2.0 * static_cast<double>(last.posts);
  const double planRequests = static_cast<double>(last.gets);
  const double pluginApply =
      best(rounds, [](const Round& r) { return r.direct_apply.cpu_seconds; });
  const double pluginPlan = best(rounds, [](const Round& r) { return r.direct_plan.cpu_seconds; });
  const double floorApplyCpu =
      best(rounds, [](const Round& r) { return r.floor_apply.cpu_seconds; });
  const double floorPlanCpu = best(rounds, [](const Round& r) { return r.floor_plan.cpu_seconds; });
  // The floor sent the same requests, so its CPU per check is libcurl's share.
  const double curlApply = floorApplyCpu / n;
  const double curlPlan = floorPlanCpu / n;

  const double hostApplyPeak = best(rounds, [](const Round& r) { return double(r.apply.peak_kb); });
  const double hostPlanPeak = best(rounds, [](const Round& r) { return double(r.plan.peak_kb); });
  double pluginPeak = 0, directPeak = 0;
  for (const Round& r : rounds) {
    pluginPeak =
        std::max({pluginPeak, double(r.apply.child_peak_kb), double(r.plan.child_peak_kb)});
    directPeak =
        std::max({directPeak, double(r.direct_apply.peak_kb), double(r.direct_plan.peak_kb)});
  }
  const auto perResource = [&](double peak) {
    return (peak - static_cast<double>(base_peak_kb)) / (n - 10);
  };

  std::printf("\n%d checks: apply %zu POST + %zu GET, plan %zu GET\n", checks, last.posts,
              last.posts, last.gets);
  std::printf("  %-16s %9s %9s %7s %15s\n", "", "host", "floor", "ratio", "plug-in alone");
  std::printf("  %-16s %8.3fs %8.3fs %6.2fx %14.3fs   (target: ratio at most 1.3x)\n", "apply",
              f.host_apply, f.floor_apply, f.apply_ratio, directApply);
  std::printf("  %-16s %8.3fs %8.3fs %6.2fx %14.3fs   (target: ratio at most 1.3x)\n",
              "plan, no change", f.host_plan, f.floor_plan, f.plan_ratio, directPlan);
  std::printf(
      "  plug-in CPU per check, alone: apply %.3f ms (libcurl %.3f, own %.3f); plan %.3f ms "
      "(libcurl %.3f, own %.3f)   (target: own at most 0.15 ms)\n",
      pluginApply / n * 1e3, curlApply * 1e3, (pluginApply / n - curlApply) * 1e3,
      pluginPlan / n * 1e3, curlPlan * 1e3, (pluginPlan / n - curlPlan) * 1e3);
  std::printf("  floor client CPU per request: apply %.3f ms, plan %.3f ms\n",
              floorApplyCpu / applyRequests * 1e3, floorPlanCpu / planRequests * 1e3);
  std::printf(
      "  host process peak memory: apply %.1f MB, plan %.1f MB; per resource %.1f KB, %.1f KB   "
      "(target under 10 KB)\n",
      hostApplyPeak / 1024, hostPlanPeak / 1024, perResource(hostApplyPeak),
      perResource(hostPlanPeak));
  std::printf(
      "  plug-in peak memory: %.1f MB under the host, %.1f MB alone   (target under 20 MB)\n",
      pluginPeak / 1024, directPeak / 1024);
  std::printf("  simulator CPU: %.2f cores busy during the host's apply, %.2f during the floor's\n",
              last.sim_apply_cpu / last.apply.seconds,
              last.sim_floor_cpu / last.floor_apply_seconds);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000, 5000};
  int parallelism = 10, repeat = 3;
  double rate = 0;
  bool keep = false;
  std::string plugin;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--checks" && i + 1 < argc) {
      sizes.clear();
      std::istringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');)
        sizes.push_back(std::max(11, std::atoi(n.c_str())));
    } else if (arg == "--parallelism" && i + 1 < argc) {
      parallelism = std::atoi(argv[++i]);
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--plugin" && i + 1 < argc) {
      plugin = argv[++i];
    } else if (arg == "--host" && i + 1 < argc) {
      setenv("APPLY_BENCH_HOST", argv[++i], 1);
    } else if (arg == "--rate" && i + 1 < argc) {
      rate = std::atof(argv[++i]);
    } else {
      std::printf(
          "usage: apply-bench [--checks N[,N...] (1000,5000)] [--parallelism P (10)] "
          "[--repeat R (3)] [--keep] [--plugin PATH] [--host PATH] [--rate N]\n");
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  if (sizes.empty()) sizes = {1000};
  std::string pattern = (fs::temp_directory_path() / "apply-bench-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  if (plugin.empty()) {
    unsetenv("GANTREL_PLUGIN");
  } else {
    setenv("GANTREL_PLUGIN", plugin.c_str(), 1);
  }
  if (rate > 0) return rateRun(dir, sizes.front(), parallelism, rate);
  const std::string loadBefore = loadAverage();
  Sim sim(dir, 4 * *std::max_element(sizes.begin(), sizes.end()) + 1000);
  if (sim.port() == 0) fail("nivora-sim did not start", slurp(dir + "/sim.log"));
  setenv("NIVORA_API_URL", (sim.url() + "/v2").c_str(), 1);
  setenv("NIVORA_API_TOKEN", kToken, 1);
  setenv("no_proxy", "127.0.0.1,localhost", 1);

  // A small run first: the host's memory that does not grow with the checks.
  const std::string small = dir + "/small";
  fs::create_directories(small);
  std::ofstream(small + "/gantrel.json") << declaration(10).dump(1);
  Outcome base = runProgram(
      {hostPath(), "apply", "-auto-approve", "-parallelism", std::to_string(parallelism)}, small,
      small + "/out", small + "/err");
  if (base.status != 0) fail("the small apply failed", slurp(small + "/err"));

  std::printf("apply-bench: http checks, -parallelism %d, nivora-sim on 127.0.0.1:%d, best of %d\n",
              parallelism, sim.port(), repeat);
  std::printf("  plug-in %s\n", pluginPath().c_str());
  std::printf("  host process peak memory with 10 checks: %.1f MB\n", base.peak_kb / 1024.0);
  std::vector<SizeFigures> figures;
  for (int checks : sizes)
    figures.push_back(runSize(sim, dir, checks, parallelism, repeat, base.peak_kb));

  std::printf("\n");
  if (figures.size() > 1) {
    std::printf("apply ratio at %d checks against %d: %.2fx against %.2fx   (target: no worse)\n",
                figures.back().checks, figures.front().checks, figures.back().apply_ratio,
                figures.front().apply_ratio);
  }
  std::printf(
      "start-up plus the first GetSchema answer: %.2f ms (median of 21)   (target under 5 ms)\n",
      startupMs(21));
  std::printf("load average: %s at the start, %s at the end (%u cores)\n", loadBefore.c_str(),
              loadAverage().c_str(), std::thread::hardware_concurrency());
  if (keep) {
    std::printf("files kept in %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
  return 0;
}
