/*
 * Builds clients from Config values and checks what comes out, without sending a request. The
 * tests construct a client, make sure there is one before using it, and read back its URL,
 * credentials and logger. Bad input comes back as an error text to compare, so a null
 * configuration, a missing token and an unparsable URL are ordinary results here and not crashes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apiclient/client.h"

namespace apiclient {
namespace {

TEST(New, BaseURL) {
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {"", "https://" NIVORA_PUBLIC_API_HOST "/v2"},
      {"nivora.example.com", "https://nivora.example.com/v2"},
      {"nivora.example.com:8443", "https://nivora.example.com:8443/v2"},
      {"https://nivora.example.com/v2", "https://nivora.example.com/v2"},
      {"https://nivora.example.com/v2/", "https://nivora.example.com/v2"},
      {"https://nivora.example.com/v2//", "https://nivora.example.com/v2/"},
      // A scheme and host without a path is used as it is: no "/v2" is added.
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    Config config{.URL = c.url, .TokenKey = "t"};
    auto api = New(&config);
    ASSERT_TRUE(api.has_value()) << c.url << ": " << api.error().text;
    EXPECT_EQ((*api)->apiURL().toString(), c.want) << c.url;
  }
}

TEST(New, Credentials) {
  Config config{.TokenKey = "secret"};
  auto api = NewAPI(&config);
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ((*api)->key(), "secret");
  EXPECT_EQ((*api)->app(), "nivora-restclient");
  EXPECT_EQ((*api)->accountID(), "");

  config.TokenApp = "Gantrel v1.2.3";
  config.TokenAccountID = "1234";
  api = New(&config);
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ((*api)->app(), "Gantrel v1.2.3");
  EXPECT_EQ((*api)->accountID(), "1234");
}

TEST(New, Errors) {
  Config no_token{.URL = "http://host:port/x"};
  Config bad_url{.URL = "http://host:port/x", .TokenKey = "t"};
  struct Case {
    const Config* config;
    std::string want;
  } cases[] = {
      {nullptr, "invalid Nivora API configuration (nil)"},
      {&no_token, "Nivora API Token is required"},  // checked before the URL
      {&bad_url,
       "parsing Nivora API URL: parse \"http://host:port/x\": invalid port \":port\" "
       "after host"},
  };
  for (const auto& c : cases) {
    auto api = New(c.config);
    ASSERT_FALSE(api.has_value()) << c.want;
    EXPECT_EQ(api.error().text, c.want);
  }
}

class RecordingLogger : public Logger {
 public:
  void Printf(std::string_view, std::span<const base::FmtValue>) override { ++lines; }
  int lines = 0;
};

TEST(New, Logger) {
  auto own = std::make_shared<RecordingLogger>();
  // A supplied logger is used whatever Debug says. Without one, Debug decides whether lines reach
  // stdout, but Log is set in both cases, so code can print without testing it first.
  struct Case {
    bool debug;
    std::shared_ptr<Logger> log;
    bool to_stdout;
  } cases[] = {
      {true, nullptr, true},
      {false, nullptr, false},
      {true, own, false},
      {false, own, false},
  };
  for (const auto& c : cases) {
    Config config{.TokenKey = "t", .Log = c.log, .Debug = c.debug};
    auto api = New(&config);
    ASSERT_TRUE(api.has_value());
    ASSERT_NE((*api)->Log, nullptr);
    if (c.log) {
      EXPECT_EQ((*api)->Log, c.log);
    }
    testing::internal::CaptureStdout();
    (*api)->Log->printf("hello %d", 7);
    std::string out = testing::internal::GetCapturedStdout();
    if (c.to_stdout) {
      EXPECT_THAT(out,
                  testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                        "hello 7\n"));
    } else {
      EXPECT_EQ(out, "") << "debug=" << c.debug;
    }
  }
  // Two of the four cases use this logger and print one line each. A higher count would mean that
  // New had logged to it as well.
  EXPECT_EQ(own->lines, 2);
}

}  // namespace
}  // namespace apiclient
