// Shared pieces of the worksheet and metric cluster suites: resource data of
// one type, a provider context on the in-memory transport, and the set hash
// computed independently of the provider's code.
#ifndef TESTS_GROUPINGS_GROUPINGS_FIXTURE_H_
#define TESTS_GROUPINGS_GROUPINGS_FIXTURE_H_

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"
#include "tests/support/fake_transport.h"

namespace groupingstest {

using sdk::Value;
using List = sdk::Value::List;
using Map = sdk::Value::Map;

// CRC-32 of the text with the set hash's sign rule, by zlib directly.
inline int crcOf(std::string_view text) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), text.size());
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(crc));
  if (v == INT32_MIN) return 0;
  return v < 0 ? -v : v;
}

// Texts in the order a set keyed by their plain text hash lists them:
// ascending byte-wise order of the decimal hash texts.
inline std::vector<std::string> inTextHashOrder(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
    return std::to_string(crcOf(a)) < std::to_string(crcOf(b));
  });
  return texts;
}

// One operation that fails: the start of its message, the requests it sent
// and the identifier it leaves.
struct FailureCase {
  const char* name;
  std::function<base::Status(sdk::Data&)> run;
  sdk::Data data;
  std::string prefix;
  std::vector<std::string> routes;
  std::string id_after;
};

// The operations of one resource type against scripted answers.
class OperationsTest : public ::testing::Test {
 protected:
  explicit OperationsTest(const sdk::Resource& resource)
      : schema(std::make_shared<const sdk::Schema>(resource.schema)) {}

  sdk::Data createData(const Map& config) const { return sdk::Data::forCreate(schema, config); }
  sdk::Data updateData(const Map& config, std::string id) const {
    return sdk::Data::forUpdate(schema, config, sdk::State{.id = std::move(id)});
  }
  sdk::Data storedData(std::string id) const {
    return sdk::Data::forStored(schema, sdk::State{.id = std::move(id)});
  }

  // The body of every request sent so far, in order.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const test::FakeRequest& r : fake->requests())
      out.push_back(r.body);
    return out;
  }

  void expectFailures(std::vector<FailureCase> cases) {
    for (FailureCase& c : cases) {
      SCOPED_TRACE(c.name);
      fake->clearRequests();
      base::Status s = c.run(c.data);
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().text.substr(0, c.prefix.size()), c.prefix) << s.error().text;
      EXPECT_EQ(fake->routes(), c.routes);
      EXPECT_EQ(c.data.id(), c.id_after);
    }
  }

  std::shared_ptr<const sdk::Schema> schema;
  std::shared_ptr<test::FakeTransport> fake = std::make_shared<test::FakeTransport>();
  sdk::Context meta = test::fakeProviderContext(fake);
};

}  // namespace groupingstest

#endif  // TESTS_GROUPINGS_GROUPINGS_FIXTURE_H_
