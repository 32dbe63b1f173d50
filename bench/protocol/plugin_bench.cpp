// Figures of the plug-in seen from a host: start-up to the first GetSchema
// answer, resident memory of an idle configured plug-in, and the time of one
// plan through the protocol. See docs/performance.md.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "tests/protocol/plugin_process.h"
#include "tests/sim/sim_process.h"

namespace {

using testing_plugin::Json;
using testing_plugin::PluginProcess;

bool answered(PluginProcess& plugin) {
  std::optional<Json> answer = plugin.read();
  return answer && !answer->is_discarded() && answer->contains("result");
}

// A field of /proc/<pid>/status, such as "VmRSS", in kB.
long statusKB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// User plus system CPU time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i)
    fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_StartupToFirstSchema(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto plugin = PluginProcess::start(PLUGIN);
    if (!plugin || !plugin->call(1, "GetSchema") || !answered(*plugin)) {
      state.SkipWithError("no schema");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    plugin->closeInput();
    plugin->waitExit();
  }
}
BENCHMARK(BM_StartupToFirstSchema)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleConfiguredMemory(benchmark::State& state) {
  for (auto _ : state) {
    auto plugin = PluginProcess::start(PLUGIN);
    if (!plugin || !plugin->call(1, "GetSchema") || !answered(*plugin) ||
        !plugin->call(2, "ConfigureProvider", {{"config", {{"key", "bench-token"}}}}) ||
        !answered(*plugin)) {
      state.SkipWithError("not configured");
      return;
    }
    state.counters["rss_MiB"] = static_cast<double>(statusKB(plugin->pid(), "VmRSS")) / 1024;
    state.counters["peak_rss_MiB"] = static_cast<double>(statusKB(plugin->pid(), "VmHWM")) / 1024;
    state.counters["threads"] = static_cast<double>(statusKB(plugin->pid(), "Threads"));
  }
}
BENCHMARK(BM_IdleConfiguredMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sends one request line over and over and reports the plug-in's CPU time
// per answer besides the round trip the host sees.
void planLoop(benchmark::State& state, PluginProcess& plugin, const Json& params) {
  const std::string line =
      Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "PlanResourceChange"}, {"params", params}}
          .dump() +
      "\n";
  const double cpu_before = cpuSeconds(plugin.pid());
  for (auto _ : state) {
    if (!plugin.write(line) || !answered(plugin)) {
      state.SkipWithError("no plan");
      return;
    }
  }
  const double cpu = cpuSeconds(plugin.pid()) - cpu_before;
  state.counters["plugin_cpu_us_per_plan"] = cpu * 1e6 / static_cast<double>(state.iterations());
}

// The create plan of a check with an http block, a collector and two metrics.
// The plan looks the collector up once (then it is cached), so the provider
// is configured against the simulator, never the public service.
void BM_PlanOneCheck(benchmark::State& state) {
  auto sim = simtest::SimProcess::start();
  auto plugin = PluginProcess::start(PLUGIN);
  if (!sim || !plugin ||
      !plugin->call(1, "ConfigureProvider",
                    {{"config", {{"key", simtest::kToken}, {"api_url", sim->url() + "/v2"}}}}) ||
      !answered(*plugin)) {
    state.SkipWithError("not configured");
    return;
  }
  const Json config = {
      {"name", "web"},
      {"period", "60s"},
      {"timeout", "10s"},
      {"tags", {"env:prod", "team:web"}},
      {"collector", {{{"id", "/broker/1"}}}},
      {"http", {{"url", "https://www.example.com/health"}, {"code", "^200$"}}},
      {"metric",
       {{{"name", "duration"}, {"type", "numeric"}, {"unit", "ms"}},
        {{"name", "code"}, {"type", "text"}}}},
  };
  planLoop(state, *plugin,
           {{"type", "nivora_check"}, {"prior_state", nullptr}, {"config", config}});
}
BENCHMARK(BM_PlanOneCheck)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// An update plan of the fake plug-in's resource: a prior state with a set,
// a map and a block, and a configuration that changes one attribute; the
// layer's cost on a small resource.
void BM_PlanFakeResource(benchmark::State& state) {
  auto plugin = PluginProcess::start(FAKE_PLUGIN);
  if (!plugin || !plugin->call(1, "ConfigureProvider", {{"config", Json::object()}}) ||
      !answered(*plugin)) {
    state.SkipWithError("not configured");
    return;
  }
  const Json config = {{"name", "web"},
                       {"note", "changed"},
                       {"tags", {"env:prod", "team:web", "tier:1"}},
                       {"labels", {{"owner", "ops"}}},
                       {"rule", {{{"metric", "latency"}, {"tags", {"unit:ms"}}}}}};
  Json prior = config;
  prior["id"] = "fake/web";
  prior["note"] = "before";
  prior["serial"] = "s-1";
  planLoop(state, *plugin, {{"type", "fake_item"}, {"prior_state", prior}, {"config", config}});
}
BENCHMARK(BM_PlanFakeResource)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
