// The round trip between gantrel-lite's plug-in client and a plug-in: 10
// threads send small requests that the protocol tests' fake plug-in answers
// at once, so that what is measured is the channel (pipes, wake-ups, the
// reading threads, the workers) and not the work of a request. Prints the
// calls per second, the wall time of one call, and per call the CPU time and
// context switches of the host side and of the plug-in.
//
//   roundtrip-bench [--calls N (20000)] [--threads T (10)] [--plugin PATH]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin.h"

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 20000, threads = 10;
  std::string path = FAKE_PLUGIN;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--calls") calls = std::atoi(argv[i + 1]);
    if (arg == "--threads") threads = std::atoi(argv[i + 1]);
    if (arg == "--plugin") path = argv[i + 1];
  }
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  double wall = 0;
  {
    host::PluginOptions options;
    options.path = path;
    auto plugin = host::Plugin::start(options);
    if (!plugin) {
      std::fprintf(stderr, "roundtrip-bench: %s\n", plugin.error().text.c_str());
      return 1;
    }
    const std::string params = R"({"type":"fake_item","config":{"name":"bench"}})";
    std::atomic<int> next = 0, failed = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        while (next++ < calls) {
          if (!(*plugin)->call("ValidateResourceConfig", params)) ++failed;
        }
      });
    }
    for (auto& t : pool)
      t.join();
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed > 0) std::fprintf(stderr, "roundtrip-bench: %d calls failed\n", failed.load());
  }  // the plug-in has exited and been reaped here
  rusage self{}, child{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &child);
  const double n = calls;
  std::printf("%d calls from %d threads: %.0f calls/s, %.1f us per call\n", calls, threads,
              n / wall, wall / n * threads * 1e6);
  std::printf("  host CPU %.1f us per call, %.2f voluntary + %.2f other context switches\n",
              (seconds(self.ru_utime) + seconds(self.ru_stime) - seconds(before.ru_utime) -
               seconds(before.ru_stime)) /
                  n * 1e6,
              static_cast<double>(self.ru_nvcsw - before.ru_nvcsw) / n,
              static_cast<double>(self.ru_nivcsw - before.ru_nivcsw) / n);
  std::printf("  plug-in CPU %.1f us per call, %.2f voluntary + %.2f other context switches\n",
              (seconds(child.ru_utime) + seconds(child.ru_stime)) / n * 1e6,
              static_cast<double>(child.ru_nvcsw) / n, static_cast<double>(child.ru_nivcsw) / n);
  return 0;
}
