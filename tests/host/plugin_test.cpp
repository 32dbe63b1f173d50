#include "host/plugin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace host {
namespace {

// The quick read of {"id":N, and the parser it falls back to must agree on
// every line: a wrong id hands an answer to the wrong request.
TEST(AnswerIdTest, FindsTheTopLevelIntegerIdOrNone) {
  const struct {
    std::string line;
    std::optional<int64_t> id;
  } cases[] = {
      {R"({"id":7,"jsonrpc":"2.0","result":{}})", 7},
      {R"({"id":0})", 0},
      {R"({"id":123456789012345678,"result":{}})", 123456789012345678},
      {R"({"id":1234567890123456789,"result":{}})", 1234567890123456789},  // past the quick read
      {R"({"jsonrpc":"2.0","id":9,"result":{}})", 9},
      {R"({ "id" : 4 , "result":{}})", 4},
      {R"({"result":{"id":8},"id":2})", 2},
      {R"({"id":-3,"result":{}})", -3},
      {R"({"id":05,"result":{}})", 0},  // the parser stops at the 0; the answer then fails whole
      {R"({"id":5.5,"result":{}})", std::nullopt},
      {R"({"id":5e2,"result":{}})", std::nullopt},
      {R"({"id":"7","result":{}})", std::nullopt},
      {R"({"id":null,"result":{}})", std::nullopt},
      {R"([{"id":1}])", std::nullopt},
      {R"({"method":"Progress","params":{"id":3,"message":"retrying"}})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answerId(c.line), c.id) << c.line;
}

}  // namespace
}  // namespace host
