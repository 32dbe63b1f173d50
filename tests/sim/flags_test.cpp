// The command line: help, version, refused settings, and a quick start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/sim/sim_process.h"

namespace simtest {
namespace {

using ::testing::HasSubstr;

TEST(SimFlagsTest, HelpAndVersion) {
  Exit help = runToExit({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* flag : {"--listen", "--port-file", "--token", "--state", "--collectors",
                           "--users", "--tls-cert", "--tls-key", "--latency", "--version"}) {
    EXPECT_THAT(help.output, HasSubstr(flag));
  }
  Exit version = runToExit({"--version"});
  EXPECT_EQ(version.status, 0);
  // MatchesRegex must match the whole output, so any text before the name or after the newline
  // fails the test.
  EXPECT_THAT(version.output, ::testing::MatchesRegex("nivora-sim [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST(SimFlagsTest, RefusedSettingsNameTheValue) {
  // An IPv6 address has colons of its own, so "::1:80" does not say where the port begins; the
  // message must point to the bracketed form.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--listen", "localhost"}, "invalid listen address \"localhost\""},
      {{"--listen", "127.0.0.1:99999"}, "invalid listen address \"127.0.0.1:99999\""},
      {{"--listen", "::1:80"}, "brackets"},
      {{"--latency", "-5"}, "--latency"},
      {{"--collectors", "/nonexistent/collectors.json"}, "/nonexistent/collectors.json"},
      {{"--bogus"}, "--bogus"},
      {{"--listen", "0.0.0.0:0"}, "listening on 0.0.0.0:0 needs --token"},
  };
  // runToExit has no time limit, so each case must be one that the binary refuses. An accepted
  // setting would start the server and leave the test waiting.
  for (const Case& c : cases) {
    Exit exit = runToExit(c.args);
    EXPECT_EQ(exit.status, 1) << c.message;
    EXPECT_THAT(exit.output, HasSubstr(c.message));
  }
}

TEST(SimFlagsTest, StartsWellUnderASecondAndStopsCleanly) {
  auto sim = SimProcess::start();
  ASSERT_NE(sim, nullptr);
  // The time runs from just before the fork until the finished port file has been read.
  EXPECT_LT(sim->startSeconds(), 1.0);
  EXPECT_EQ(sim->call("GET", "/v2/account/current").status, 200);
  EXPECT_EQ(sim->stop(), 0);
}

TEST(SimFlagsTest, RefusesAPortAlreadyInUse) {
  auto first = SimProcess::start();
  ASSERT_NE(first, nullptr);
  const std::string address = "127.0.0.1:" + std::to_string(first->port());
  // The token is passed so that the busy port is the only reason left to refuse.
  Exit second = runToExit({"--listen", address, "--token", kToken});
  EXPECT_EQ(second.status, 1);
  EXPECT_THAT(second.output, HasSubstr("cannot listen on " + address + ": Address already in use"));
  EXPECT_EQ(first->call("GET", "/v2/account/current").status, 200);
}

TEST(SimFlagsTest, LatencyDelaysApiRequests) {
  // Arguments given here replace the default list, so the token has to be repeated.
  auto sim = SimProcess::start({"--token", kToken, "--latency", "120"});
  ASSERT_NE(sim, nullptr);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(sim->call("GET", "/v2/graph").status, 200);
  // Only the lower bound is checked, so a slow machine cannot fail this.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(120));
}

}  // namespace
}  // namespace simtest
