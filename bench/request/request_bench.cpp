// Reading one request line of a stored state, as a host sends it for a
// refresh: in one pass straight into values (what the plug-in does for the
// host's lines), and as a JSON document decoded afterwards (what it does for
// lines in any other form).
#include <benchmark/benchmark.h>

#include <string>

#include "sdk/protocol_json.h"
#include "sdk/protocol_request.h"

namespace sdk {
namespace {

// A ReadResource line with a state of 40 attributes of the usual shapes.
std::string stateLine() {
  Json state = Json::object();
  for (int i = 0; i < 40; ++i) {
    const std::string name = "attribute_" + std::to_string(i);
    switch (i % 4) {
      case 0:
        state[name] = Json::array({"tag:value-" + std::to_string(i), "env:prod", "x"});
        break;
      case 1:
        state[name] = i * 1234;
        break;
      case 2:
        state[name] = Json::array({{{"name", "metric_" + std::to_string(i)},
                                    {"type", "numeric"},
                                    {"active", true},
                                    {"units", nullptr}}});
        break;
      default:
        state[name] = "https://www.example.com/health?attribute=" + std::to_string(i);
    }
  }
  state["id"] = "/check_bundle/12345";
  return Json{{"id", 17},
              {"jsonrpc", "2.0"},
              {"method", "ReadResource"},
              {"params", {{"type", "nivora_check"}, {"state", std::move(state)}}}}
      .dump();
}

void BM_ReadRequestLine(benchmark::State& state) {
  const std::string line = stateLine();
  for (auto _ : state)
    benchmark::DoNotOptimize(readRequestLine(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ReadRequestLine);

void BM_DecodeRequestDocument(benchmark::State& state) {
  const std::string line = stateLine();
  for (auto _ : state) {
    Json request = Json::parse(line);
    Diagnostics problems;
    benchmark::DoNotOptimize(decodeState(Schema{}, request["params"]["state"], problems));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_DecodeRequestDocument);

}  // namespace
}  // namespace sdk
