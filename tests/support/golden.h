// Golden-byte cases for API records: the exact bytes a value encodes to, and
// a check that those bytes decode back to the same value.
#ifndef TESTS_SUPPORT_GOLDEN_H_
#define TESTS_SUPPORT_GOLDEN_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/record_codec.h"

namespace test {

struct Golden {
  std::string name;
  std::function<std::string()> encoded;
  std::function<bool(std::string_view)> decodesBack;
  std::string want;
};

template <typename R>
Golden golden(std::string name, R value, std::string want) {
  return {std::move(name),
          [value] {
            auto bytes = apiclient::encode(value);
            return bytes ? *bytes : "error: " + bytes.error().text;
          },
          [value](std::string_view bytes) {
            auto back = apiclient::decode<R>(bytes);
            return back && *back == value;
          },
          std::move(want)};
}

inline void expectGolden(const std::vector<Golden>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoded(), c.want) << c.name;
    EXPECT_TRUE(c.decodesBack(c.want)) << c.name << " does not decode back";
  }
}

}  // namespace test

#endif  // TESTS_SUPPORT_GOLDEN_H_
