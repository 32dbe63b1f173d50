// Metrics: identifiers, the conversions between a block element and a bundle
// metric, the set hash of an element, and the nivora_metric resource.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <cstdint>
#include <string>

#include "apiclient/record_codec.h"
#include "nivora/metric.h"
#include "nivora/provider.h"
#include "nivora/resource_nivora_metric.h"
#include "nivora/tags.h"
#include "sdk/lifecycle.h"
#include "tests/checks/check_fixture.h"

namespace nivora {
namespace {

using checktest::crcOf;
using checktest::List;
using checktest::Map;
using sdk::Value;

// Passes the tags through the same two conversions for inputs and expectations, so both have the
// set form. The order given is not kept: {"b:2", "a:1"} comes out as a:1, b:2.
Value tagSet(std::vector<std::string> tags) {
  return Value(tagsToState(apiToTags(tags)));
}

// A full element, as the framework hands one over.
Map element(bool active, std::string name, std::vector<std::string> tags, std::string type,
            Value unit) {
  // The unit is taken as a Value and not as a string so that a case can pass Value(), an attribute
  // with no value, as well as Value("").
  return Map{{"active", active},
             {"name", std::move(name)},
             {"tags", tagSet(std::move(tags))},
             {"type", std::move(type)},
             {"unit", std::move(unit)}};
}

TEST(MetricIDTest, SixteenBytesInTheTextFormOfAUUID) {
  // A predictable source in place of the random one. Byte i is i * 17, or 0x11 times i, so each
  // byte prints as a doubled digit and its position can be read from the result. The last one, 15
  // * 17 = 255, still fits a byte.
  auto counting = [](std::span<uint8_t> out) -> base::Status {
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<uint8_t>(i * 17);
    return {};
  };
  // Bytes appear in the order they were filled, with hyphens after the 4th, 6th, 8th and 10th. The
  // seventh byte stays 66, so the identifier is the raw bytes in UUID layout with no version digit
  // put in.
  EXPECT_EQ(newMetricIDFrom(counting).value(), "00112233-4455-6677-8899-aabbccddeeff");

  auto first = newMetricID();
  auto second = newMetricID();
  // Both results must hold a value before they are dereferenced below.
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(
      RE2::FullMatch(*first, "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))
      << *first;
  // Two calls in a row must differ, which a source that left the buffer untouched or repeated
  // itself would fail.
  EXPECT_NE(*first, *second);
}

// A failure of the source must come back as an error and not as an identifier made from an
// unfilled buffer. The source's own message is kept after the prefix, so the cause remains
// readable.
TEST(MetricIDTest, AFailingRandomSourceIsReported) {
  auto broken = [](std::span<uint8_t>) -> base::Status {
    return base::fail("getrandom: Function not implemented");
  };
  auto id = newMetricIDFrom(broken);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text, "metric ID creation failed: getrandom: Function not implemented");
}

// What a metric element is sent as: the exact JSON of the bundle metric.
TEST(MetricConversionTest, ElementToBundleMetric) {
  struct Case {
    const char* name;
    Map element;
    std::string json;
  };
  // An empty unit drops the units key altogether, while an empty tag list is still sent as []. The
  // inactive metric is sent as "available", and the second case shows the tags sorted although
  // they were given as b:2, a:1.
  const Case cases[] = {
      {"disabled, no tags, no unit: status available, an empty tag list, no units",
       element(false, "cpu", {}, "numeric", Value("")),
       R"({"name":"cpu","status":"available","tags":[],"type":"numeric"})"},
      {"a unit is sent as units; tags in the set's order",
       element(true, "latency", {"b:2", "a:1"}, "histogram", Value("ms")),
       R"({"name":"latency","status":"active","tags":["a:1","b:2"],"type":"histogram","units":"ms"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nivoraMetric m;
    ASSERT_TRUE(m.ParseConfigMap("id-1", c.element));
    EXPECT_EQ(m.ID, "id-1");
    // Only the CheckBundleMetric part is encoded, so the ID checked above does not appear in the
    // JSON.
    EXPECT_EQ(apiclient::encode(m.CheckBundleMetric).value(), c.json);
  }
}

TEST(MetricConversionTest, BundleMetricToElement) {
  struct Case {
    std::string status;
    bool active;
  };
  // Of these statuses only "active" gives true. An unknown or empty one is read as inactive and is
  // not an error.
  for (const Case& c :
       {Case{"active", true}, Case{"available", false}, Case{"bogus", false}, Case{"", false}}) {
    SCOPED_TRACE(c.status);
    apiclient::CheckBundleMetric m{.Name = "cpu", .Status = c.status, .Type = "numeric"};
    EXPECT_EQ(metricToElement(m).at("active"), Value(c.active));
  }

  // Result is filled in to show that it is dropped: the element has no such key, which the
  // contains check below confirms.
  apiclient::CheckBundleMetric m{.Name = "cpu",
                                 .Result = "ignored",
                                 .Status = "active",
                                 .Tags = std::vector<std::string>{"env:prod"},
                                 .Type = "numeric",
                                 .Units = "%"};
  Map e = metricToElement(m);
  EXPECT_EQ(e.at("name"), Value("cpu"));
  EXPECT_EQ(e.at("type"), Value("numeric"));
  EXPECT_EQ(e.at("unit"), Value("%"));
  EXPECT_EQ(e.at("tags"), tagSet({"env:prod"}));
  EXPECT_FALSE(e.contains("result"));
  // A metric without units still yields a unit attribute, holding the empty text. This mirrors
  // sending, where an empty unit leaves units out, so the value survives a round trip.
  m.Units.reset();
  EXPECT_EQ(metricToElement(m).at("unit"), Value(""));
}

TEST(MetricChecksumTest, HashOfTheHandWrittenText) {
  struct Case {
    const char* name;
    Value element;
    std::string text;
  };
  // The pieces follow the order active, name, tags, type, unit. Names keep their spaces: "false",
  // " cpu " and "text" join to "false cpu text", unlike the texts of check blocks, which are
  // trimmed. A missing active writes nothing, which is not the same as false, and a unit that is
  // empty, null or absent adds nothing either.
  const Case cases[] = {
      {"every field", Value(element(true, "cpu", {"env:prod"}, "numeric", Value("%"))),
       "truecpuenv:prodnumeric%"},
      {"names are not trimmed; an empty unit writes nothing",
       Value(element(false, " cpu ", {}, "text", Value(""))), "false cpu text"},
      {"tags in the set's order", Value(element(true, "cpu", {"b:2", "a:1"}, "numeric", Value())),
       "truecpua:1b:2numeric"},
      {"an element without active or unit",
       Value(Map{{"name", "cpu"}, {"tags", tagSet({})}, {"type", "numeric"}}), "cpunumeric"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(metricChecksum(c.element), crcOf(c.text));
  }
}

// An element read back from the service must key like the configured one, or
// every plan after an apply would show the metric replaced.
TEST(MetricChecksumTest, ReadBackElementHashesLikeTheConfiguredOne) {
  // Covers both statuses with and without a unit, the places where the two forms differ: active
  // travels as a status text, and an empty unit is left out when sent and restored as "" when
  // read.
  for (bool active : {true, false}) {
    for (const char* unit : {"", "ms"}) {
      SCOPED_TRACE(std::string(active ? "active" : "inactive") + " unit=" + unit);
      Map configured = element(active, "cpu", {"b:2", "a:1"}, "numeric", Value(unit));
      nivoraMetric m;
      ASSERT_TRUE(m.ParseConfigMap("id", configured));
      EXPECT_EQ(metricChecksum(Value(metricToElement(m.CheckBundleMetric))),
                metricChecksum(Value(configured)));
    }
  }
}

// nivora_metric through the framework, as a host drives it.
class MetricResourceTest : public ::testing::Test {
 protected:
  // A provider reduced to the one resource under test. Its configure step hands out a default
  // providerContext, so these tests need no settings or API client.
  static std::shared_ptr<const sdk::Provider> definition() {
    auto p = std::make_shared<sdk::Provider>();
    p->resources.emplace_back("nivora_metric", std::make_shared<sdk::Resource>(resourceMetric()));
    p->configure = [](sdk::Data&) -> base::Result<sdk::Context> {
      return sdk::Context(providerContext{});
    };
    return p;
  }
  // A provider that reports diagnostics here fails the test before any resource call is made.
  void SetUp() override { ASSERT_TRUE(instance.configure({}).empty()); }

  // Having no prior state is what makes the apply a create; the update below passes the stored
  // state instead.
  sdk::ApplyResult create(const Map& config) {
    return instance.applyResourceChange("nivora_metric", std::nullopt, sdk::State{}, config);
  }

  sdk::ProviderInstance instance{definition()};
};

TEST_F(MetricResourceTest, CreateReadUpdateDelete) {
  const Map config{{"name", "cpu"}, {"type", "numeric"}, {"active", false}, {"unit", "%"}};
  sdk::ApplyResult created = create(config);
  ASSERT_TRUE(created.diagnostics.empty()) << created.diagnostics.front().summary;
  ASSERT_TRUE(created.new_state);
  // A reference into created, which therefore has to stay alive and unchanged for the rest of the
  // test.
  const sdk::State& s = *created.new_state;
  EXPECT_TRUE(RE2::FullMatch(s.id, "[0-9a-f-]{36}")) << s.id;
  EXPECT_EQ(s.attributes.at("active"), Value(false));
  EXPECT_EQ(s.attributes.at("unit"), Value("%"));

  // A read changes nothing, and a plan after the apply shows no change.
  sdk::ReadResult read = instance.readResource("nivora_metric", s);
  ASSERT_TRUE(read.new_state);
  EXPECT_EQ(*read.new_state, s);
  // Planning the same config against the stored state must give that state back exactly. Any
  // attribute that create stored differently from how the plan computes it would show up as a
  // permanent change.
  sdk::PlanResult plan = instance.planResourceChange("nivora_metric", s, config);
  ASSERT_TRUE(plan.planned_state);
  EXPECT_EQ(*plan.planned_state, s);

  Map changed = config;
  changed["name"] = "cpu_user";
  // The update must change the name and keep the identifier, since a new id would mean that the
  // metric had been replaced.
  sdk::ApplyResult updated = instance.applyResourceChange("nivora_metric", s, s, changed);
  ASSERT_TRUE(updated.new_state);
  EXPECT_EQ(updated.new_state->id, s.id);
  EXPECT_EQ(updated.new_state->attributes.at("name"), Value("cpu_user"));

  // Delete and exists are called directly here, without the framework. Both get the same Data,
  // because the second call has to see what the first did to it.
  sdk::Data d = sdk::Data::forStored(resourceMetric().schema, s);
  ASSERT_TRUE(metricDelete(d, {}));
  EXPECT_EQ(metricExists(d, {}).value(), false);
}

TEST_F(MetricResourceTest, ImportKeepsTheGivenIdentifier) {
  // Import takes the identifier as given: "metric-7" is not in UUID form, so it is neither checked
  // against that form nor replaced by a generated one.
  sdk::ImportResult r = instance.importResourceState("nivora_metric", "metric-7");
  ASSERT_EQ(r.imported.size(), 1u);
  EXPECT_EQ(r.imported[0].state.id, "metric-7");
}

}  // namespace
}  // namespace nivora
