// A client handle aimed at a scripted local server, with the retry waits
// recorded instead of slept and the log lines captured.
#ifndef TESTS_APICLIENT_CLIENT_CLIENT_FIXTURE_H_
#define TESTS_APICLIENT_CLIENT_CLIENT_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "tests/support/scripted_server.h"

namespace apiclient {

class CapturingLogger : public Logger {
 public:
  void Printf(std::string_view format, std::span<const base::FmtValue> args) override {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(base::formatArgs(format, args));
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class ClientTest : public testing::Test {
 protected:
  // A handle for `config`; an empty URL aims it at server_ with path "/v2".
  std::shared_ptr<API> client(Config config = {}) {
    if (config.URL.empty()) config.URL = server_.url() + "/v2";
    if (config.TokenKey.empty()) config.TokenKey = "token-1";
    auto api = New(&config);
    EXPECT_TRUE(api.has_value()) << api.error().text;
    (*api)->setSleeper([this](std::chrono::nanoseconds wait) {
      std::lock_guard<std::mutex> lock(mu_);
      waits_.push_back(std::chrono::duration<double>(wait).count());
    });
    return *api;
  }

  // The waits so far, in seconds.
  std::vector<double> waits() {
    std::lock_guard<std::mutex> lock(mu_);
    return waits_;
  }

  std::string url(std::string_view path) const { return server_.url() + std::string(path); }

  test::ScriptedServer server_;

 private:
  std::mutex mu_;
  std::vector<double> waits_;
};

}  // namespace apiclient

#endif  // TESTS_APICLIENT_CLIENT_CLIENT_FIXTURE_H_
