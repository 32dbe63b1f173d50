// The request gate (client-side rate and Retry-After holds) with an injected
// clock, and the engine's use of the service's Retry-After hint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/request_gate.h"
#include "tests/support/fake_transport.h"

namespace apiclient {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using test::FakeTransport;
using testing::ElementsAre;

// A clock that moves only when the gate sleeps.
struct FakeTime {
  std::atomic<int64_t> ns{0};
  std::mutex mu;
  std::vector<nanoseconds> sleeps;

  RequestGate::Clock clock() {
    return [this] { return steady_clock::time_point(nanoseconds(ns.load())); };
  }
  RequestGate::Sleep sleeper() {
    return [this](nanoseconds wait) {
      std::lock_guard<std::mutex> lock(mu);
      sleeps.push_back(wait);
      ns += wait.count();
    };
  }
  double seconds() const { return static_cast<double>(ns.load()) / 1e9; }
};

TEST(RequestGate, BurstThenTheRate) {
  FakeTime t;
  RequestGate gate(4, t.clock(), t.sleeper());
  for (int i = 0; i < 4; ++i)
    gate.acquire();  // the burst goes at once
  EXPECT_TRUE(t.sleeps.empty());
  for (int i = 0; i < 8; ++i)
    gate.acquire();  // then one every quarter second
  EXPECT_NEAR(t.seconds(), 2.0, 1e-6);
}

TEST(RequestGate, NoRateMeansNoWaitButHoldsStillApply) {
  FakeTime t;
  RequestGate gate(0, t.clock(), t.sleeper());
  for (int i = 0; i < 1000; ++i)
    gate.acquire();
  EXPECT_TRUE(t.sleeps.empty());
  gate.holdFor(3s);
  gate.holdFor(1s);  // a shorter hold does not shorten the longer one
  gate.acquire();
  EXPECT_NEAR(t.seconds(), 3.0, 1e-6);
}

TEST(RequestGate, SharedAcrossThreadsNeverExceedsBurstPlusRate) {
  FakeTime t;
  RequestGate gate(50, t.clock(), t.sleeper());
  std::atomic<int> granted{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        gate.acquire();
        ++granted;
      }
    });
  }
  for (auto& w : workers)
    w.join();
  EXPECT_EQ(granted.load(), 400);
  // 400 requests at 50 per second after a burst of 50 take at least 7 s.
  EXPECT_GE(t.seconds(), (400.0 - 50.0) / 50.0 - 1e-6);
}

TEST(RetryAfter, SecondsAndDatesAndRubbish) {
  const std::time_t now = 1'700'000'000;  // Tue, 14 Nov 2023 22:13:20 GMT
  struct Case {
    const char* value;
    std::optional<std::chrono::seconds> want;
  } cases[] = {
      {"120", 120s},
      {" 7 ", 7s},
      {"0", 0s},
      {"Tue, 14 Nov 2023 22:13:50 GMT", 30s},
      {"Tuesday, 14-Nov-23 22:14:20 GMT", 60s},
      {"Tue Nov 14 22:13:25 2023", 5s},
      {"Tue, 14 Nov 2023 22:00:00 GMT", 0s},  // already past
      {"99999999999999999999999", 24h},       // capped, not wrapped
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"soon", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retryAfterWait(c.value, now), c.want) << c.value;
  }
}

// A client on the fake transport whose engine waits are recorded.
struct Recorded {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  FakeTime gate_time;
  std::shared_ptr<RequestGate> gate =
      std::make_shared<RequestGate>(0, gate_time.clock(), gate_time.sleeper());
  std::vector<nanoseconds> engine_waits;
  std::shared_ptr<API> api;

  Recorded() {
    Config config{.URL = std::string(FakeTransport::kBaseURL),
                  .TokenKey = "tok",
                  .Transport = fake,
                  .Gate = gate};
    api = *New(&config);
    api->setSleeper([this](nanoseconds wait) { engine_waits.push_back(wait); });
  }
};

TEST(RetryAfter, TheLongerWaitCappedAndOnlyOn429And503) {
  struct Case {
    const char* name;
    long status;
    const char* retry_after;
    nanoseconds want;
  } cases[] = {
      {"hint longer than the engine's wait", 429, "3", 3s},
      {"hint shorter: the engine's own wait", 429, "0", 1s},
      {"unreadable hint ignored", 429, "later", 1s},
      {"capped at a minute", 503, "600", 60s},
      {"503 honoured", 503, "2", 2s},
      {"other statuses ignore it", 500, "9", 1s},
  };
  for (const Case& c : cases) {
    Recorded r;
    r.fake->script("GET /graph/1",
                   {.status = c.status, .body = "busy", .retry_after = c.retry_after});
    r.fake->script("GET /graph/1", {.status = 200, .body = "{}"});
    auto body = r.api->Get("/graph/1");
    ASSERT_TRUE(body.has_value()) << c.name << ": " << body.error().text;
    EXPECT_THAT(r.engine_waits, ElementsAre(c.want)) << c.name;
    EXPECT_EQ(r.fake->routes().size(), 2u) << c.name;  // the attempts are unchanged
  }
}

TEST(RetryAfter, AHintHoldsBackEveryRequestOfTheClient) {
  Recorded r;
  r.fake->script("GET /graph/1", {.status = 429, .body = "slow down", .retry_after = "5"});
  r.fake->script("GET /graph/1", {.status = 200, .body = "{}"});
  ASSERT_TRUE(r.api->Get("/graph/1").has_value());
  // The engine's own sleeper did not move the gate's clock, so the second
  // attempt found the gate held for the five seconds the service asked for.
  EXPECT_THAT(r.gate_time.sleeps, ElementsAre(nanoseconds(5s)));
}

}  // namespace
}  // namespace apiclient
