// Encoding and decoding of the two largest records the provider exchanges: a
// check bundle with 50 metrics and a graph with 20 datapoints.
#include <benchmark/benchmark.h>

#include <string>

#include "apiclient/check_bundle.h"
#include "apiclient/graph.h"
#include "apiclient/record_codec.h"

namespace apiclient {
namespace {

// Each value is a constant or comes from the loop index, so each call builds an equal record and
// runs can be compared.
CheckBundle bundleWith50Metrics() {
  CheckBundle b;
  b.Brokers = {"/broker/1", "/broker/2"};
  b.CID = "/check_bundle/1234";
  b.Checks = {"/check/1", "/check/2"};
  b.CheckUUIDs = {"0a1b2c3d-0000-4000-8000-000000000001", "0a1b2c3d-0000-4000-8000-000000000002"};
  b.Config = {{"url", "https://www.example.com/health?full=1&x=<y>"},
              {"http_version", "1.1"},
              {"method", "GET"},
              {"read_limit", "0"},
              {"header_Accept", "application/json"},
              {"port", "443"}};
  b.DisplayName = "www.example.com health";
  b.MetricLimit = -1;
  b.Period = 60;
  b.Status = "active";
  b.Tags = {"env:prod", "team:web", "service:www"};
  b.Target = "www.example.com";
  b.Timeout = 10;
  b.Type = "http";
  // Metrics is an optional list: it has to hold a vector before the loop pushes through the arrow.
  b.Metrics.emplace();
  for (int i = 0; i < 50; ++i) {
    CheckBundleMetric m;
    m.Name = "metric_" + std::to_string(i) + "`duration";
    m.Status = "active";
    // The second tag cycles through five groups, so each group gets ten of the 50 metrics; metric
    // 7 gets group:2.
    m.Tags = std::vector<std::string>{"unit:ms", "group:" + std::to_string(i % 5)};
    // Multiples of 7 from 0 to 49 are text, which makes 8 text metrics and 42 numeric ones.
    m.Type = i % 7 == 0 ? "text" : "numeric";
    m.Units = "ms";
    b.Metrics->push_back(std::move(m));
  }
  return b;
}

Graph graphWith20Datapoints() {
  Graph g;
  g.CID = "/graph/0a1b2c3d-0000-4000-8000-000000000001";
  g.Title = "Latency & errors";
  g.Description = "p50 and p99 latency across the fleet";
  g.LineStyle = "stepped";
  g.Style = "line";
  g.MinLeftY = 0;
  g.MaxLeftY = 2500.5;
  g.LogLeftY = 10;
  g.Tags = {"env:prod", "team:web"};
  for (int i = 0; i < 20; ++i) {
    GraphDatapoint d;
    d.Axis = i % 2 ? "r" : "l";
    d.CheckID = 1000 + i;
    d.Color = "#4a00e3";
    d.DataFormula = "=VAL*1000";
    // Derive holds either a string or a boolean. Both arms are wrapped in json because the
    // conditional operator needs one common type. Indexes 0, 3, up to 18 give false (7
    // datapoints), the other 13 give "gauge".
    d.Derive = i % 3 ? nlohmann::json("gauge") : nlohmann::json(false);
    d.LegendFormula = "=round(VAL,2)";
    d.MetricName = "latency_" + std::to_string(i);
    d.MetricType = "numeric";
    d.Name = "Latency " + std::to_string(i);
    // Cycles through 0 to 3, so each stack value occurs on five datapoints.
    d.Stack = i % 4;
    g.Datapoints.push_back(std::move(d));
  }
  return g;
}

// Times encode alone, as the caller has already built the record. Throughput counts the JSON bytes
// produced, summed over the iterations.
template <typename R>
void encodeBench(benchmark::State& state, const R& record) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto json = encode(record);
    bytes += json->size();
    // Keeps the compiler from dropping a result that is otherwise used only for its size.
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // One more encode after the timed loop gives the size of a single record, since bytes holds the
  // total.
  state.counters["json_bytes"] = static_cast<double>(encode(record)->size());
}

template <typename R>
void decodeBench(benchmark::State& state, const R& record) {
  // Encoded once before the loop, so the timing covers decoding only and each iteration reads the
  // same text.
  const std::string json = *encode(record);
  for (auto _ : state) {
    // R is spelled out because the string argument says nothing about the record type.
    auto back = decode<R>(json);
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<int64_t>(json.size() * state.iterations()));
  state.counters["json_bytes"] = static_cast<double>(json.size());
}

// The record is built as the argument, before the timed loop starts, and the temporary lives until
// encodeBench returns.
void BM_EncodeCheckBundle50Metrics(benchmark::State& state) {
  encodeBench(state, bundleWith50Metrics());
}
void BM_DecodeCheckBundle50Metrics(benchmark::State& state) {
  decodeBench(state, bundleWith50Metrics());
}
void BM_EncodeGraph20Datapoints(benchmark::State& state) {
  encodeBench(state, graphWith20Datapoints());
}
void BM_DecodeGraph20Datapoints(benchmark::State& state) {
  decodeBench(state, graphWith20Datapoints());
}

BENCHMARK(BM_EncodeCheckBundle50Metrics);
BENCHMARK(BM_DecodeCheckBundle50Metrics);
BENCHMARK(BM_EncodeGraph20Datapoints);
BENCHMARK(BM_DecodeGraph20Datapoints);

}  // namespace
}  // namespace apiclient
