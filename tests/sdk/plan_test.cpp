// Planning: planned values and the difference to the stored state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "sdk/convert.h"
#include "sdk/lifecycle.h"
#include "sdk/plan.h"
#include "tests/sdk/fake_provider.h"

namespace sdk {
namespace {

// Sets are written as lists too, both in configurations and in expected values.
Value list(std::initializer_list<Value> items) {
  return Value(Value::List(items));
}

// Starts from the required name. insert_or_assign lets a case replace that name, where a plain
// insert would keep "web".
Value::Map with(Value::Map extra) {
  Value::Map config{{"name", "web"}};
  for (auto& [k, v] : extra)
    config.insert_or_assign(k, v);
  return config;
}

// Spells out every attribute of the element. Expected values are compared as whole elements, so a
// default that planning fills in has to appear here as well.
Value member(const char* id, int weight = 1, const char* query = "") {
  return Value(Value::Map{{"id", id}, {"weight", weight}, {"query", query}, {"key", ""}});
}

// One planning step: an optional create, then a plan of the new configuration against the state it
// left.
struct PlanCase {
  const char* name;
  // Empty plans a create, with no prior state.
  std::optional<Value::Map> before;  // config of the create that made the prior state
  Value::Map after;                  // the configuration planned
  // Only the attributes named here are checked, so an empty map checks none.
  Value::Map want;                   // planned values checked; sets as lists of elements
  // Compared in full, so the default also asserts that nothing forces a replacement.
  std::vector<std::string> replace = {};
  // Left empty, it skips the check. It needs a prior state, so it is set only in cases that have a
  // before.
  std::optional<bool> unchanged = std::nullopt;  // planned state equals the prior one
};

// Found by gtest through the type's namespace, so a failing case is printed by its name and not as
// raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

// Two ways of treating equal values appear here. A state function rewrites the value, so "1m" is
// planned as "60s" and "  n\n" as "n". A suppressor keeps the stored text: "5m" is 300 seconds, so
// a stored "300s" stays, while "301s" goes through. A replacement makes "created" and "notes"
// unknown again because the new object will have its own. Leaving out "kind" keeps "a", but
// leaving out "tags" empties the set.
const PlanCase kCases[] = {
    {"create applies defaults and leaves computed values unknown",
     std::nullopt,
     with({}),
     {{"port", 443},
      {"window", "300s"},
      {"enabled", true},
      {"beta", "b"},
      {"created", Value::unknown()},
      {"notes", Value::unknown()},
      {"kind", Value::unknown()},
      {"tags", list({})},
      {"token", "env-token-1"}}},
    {"state function applies to the configured value",
     std::nullopt,
     with({{"period", "1m"}}),
     {{"period", "60s"}}},
    {"state function applies to written values too",
     with({{"period", "1m"}}),
     with({{"period", "1m"}}),
     {{"period", "60s"}},
     {},
     true},
    {"suppressor keeps the stored value",
     with({{"window", "300s"}}),
     with({{"window", "5m"}}),
     {{"window", "300s"}},
     {},
     true},
    {"suppressor lets a real change through",
     with({}),
     with({{"window", "301s"}}),
     {{"window", "301s"}},
     {},
     false},
    {"force-new change replaces",
     with({{"kind", "a"}}),
     with({{"kind", "b"}}),
     {{"kind", "b"}, {"created", Value::unknown()}, {"notes", Value::unknown()}},
     {"kind"},
     false},
    {"omitted optional+computed keeps the stored value and never forces",
     with({{"kind", "a"}, {"notes", "n"}}),
     with({}),
     {{"kind", "a"}, {"notes", "n"}},
     {},
     true},
    {"whitespace-only change under a state function",
     with({{"notes", "n"}}),
     with({{"notes", "  n\n"}}),
     {{"notes", "n"}},
     {},
     true},
    {"removing an optional set plans it empty",
     with({{"tags", list({"a:b"})}}),
     with({}),
     {{"tags", list({})}},
     {},
     false},
    {"set element added",
     with({{"member", list({member("m1")})}}),
     with({{"member", list({member("m1"), member("m2")})}}),
     {},
     {},
     false},
    {"set element removed",
     with({{"member", list({member("m1"), member("m2")})}}),
     with({{"member", list({member("m2")})}}),
     {{"member", list({member("m2")})}},
     {},
     false},
    {"set element changed under the same key",
     with({{"member", list({member("m1", 1)})}}),
     with({{"member", list({member("m1", 2)})}}),
     {{"member", list({member("m1", 2)})}},
     {},
     false},
    {"set element default filled before comparing",
     with({{"member", list({Value::Map{{"id", "m1"}}})}}),
     with({{"member", list({member("m1", 1)})}}),
     {},
     {},
     true},
    {"set element whitespace change stores alike",
     with({{"member", list({member("m1", 1, "q")})}}),
     with({{"member", list({member("m1", 1, " q\n")})}}),
     {{"member", list({member("m1", 1, "q")})}},
     {},
     true},
    {"list block grows",
     with({{"rule", list({Value::Map{{"value", "x"}}})}}),
     with({{"rule", list({Value::Map{{"value", "x"}}, Value::Map{{"value", "y"}}})}}),
     {},
     {},
     false},
    {"list element optional+computed omitted keeps the stored value by index",
     with({{"rule", list({Value::Map{{"value", "x"}}})}}),
     with({{"rule", list({Value::Map{{"value", "x"}}})}}),
     {{"rule", list({Value::Map{{"value", "x"}, {"function", "avg"}, {"a", ""}, {"b", ""}}})}},
     {},
     true},
    {"list element changed",
     with({{"rule", list({Value::Map{{"value", "x"}}})}}),
     with({{"rule", list({Value::Map{{"value", "z"}}})}}),
     {},
     {},
     false},
};

class PlanTest : public ::testing::TestWithParam<PlanCase> {
 protected:
  // The cases with a prior state run a real create, which needs a configured provider. If the
  // configuration fails here, gtest skips the test body.
  void SetUp() override {
    base::setLogSink([](std::string_view) {});
    // The token comes from here, which is why the first case expects "env-token-1" as its planned
    // value.
    setenv("FAKE_THING_TOKEN", "env-token-1", 1);
    ASSERT_FALSE(hasErrors(instance.configure({{"key", "k"}})));
  }
  void TearDown() override {
    unsetenv("FAKE_THING_TOKEN");
    base::setLogSink(nullptr);
  }
  std::shared_ptr<testing::FakeService> svc = std::make_shared<testing::FakeService>();
  ProviderInstance instance{testing::fakeProvider(svc)};
};

// Checks the planned values, the paths that force a replacement, the comparison with the prior
// state and the identifier, in that order.
TEST_P(PlanTest, PlansTheExpectedValues) {
  const PlanCase& c = GetParam();
  std::optional<State> prior;
  // The prior state is made by a real create, so it holds what the service's read wrote and not
  // just the configured values.
  if (c.before) {
    ApplyResult created =
        instance.applyResourceChange("fake_thing", std::nullopt, State{}, *c.before);
    ASSERT_FALSE(hasErrors(created.diagnostics)) << created.diagnostics[0].summary;
    prior = created.new_state;
  }
  PlanResult plan = instance.planResourceChange("fake_thing", prior, c.after);
  // The streamed message is evaluated only when the assertion fails, and then there is at least
  // one diagnostic to index.
  ASSERT_FALSE(hasErrors(plan.diagnostics)) << plan.diagnostics[0].summary;
  ASSERT_TRUE(plan.planned_state);
  const Value::Map& planned = plan.planned_state->attributes;
  for (const auto& [name, want] : c.want) {
    Value got = planned.at(name);
    // Expected sets are written as lists, so a planned set is turned into a list of its elements
    // before comparing.
    if (got.isSet()) got = Value(got.items());
    EXPECT_EQ(base::format("%#v", got), base::format("%#v", want)) << name;
  }
  std::vector<std::string> replace;
  for (const AttributePath& p : plan.requires_replace)
    replace.push_back(pathText(p));
  EXPECT_EQ(replace, c.replace);
  if (c.unchanged) {
    EXPECT_EQ(*plan.planned_state == *prior, *c.unchanged);
  }
  // A create and a replacement both lead to a new object, so neither can name its identifier yet.
  // An update in place must keep the prior one.
  if (!prior || !c.replace.empty()) {
    EXPECT_EQ(plan.planned_state->id, "");  // known only after apply
  } else {
    EXPECT_EQ(plan.planned_state->id, prior->id);
  }
}

// gtest allows only letters, digits and underscores in test names, while the case names hold
// spaces and other signs.
INSTANTIATE_TEST_SUITE_P(Cases, PlanTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return testing::caseName(info.param.name); });

// A block element's stored form may follow from several of its attributes:
// the planned element, the one written by a read and their set keys agree.
TEST(PlanElementStateTest, TheElementsFormIsPlannedAndStored) {
  auto endpoint = std::make_shared<Resource>();
  endpoint->schema = {
      {"port", makeAttribute({.type = Type::kInt, .optional = true})},
      {"url", makeAttribute({.type = Type::kString, .required = true})},
  };
  // Port 0 stands for the port named in the URL.
  endpoint->element_state = [](Value::Map e) {
    if (e.at("port") == Value(0) && e.at("url") == Value("https://x:8443/"))
      e["port"] = Value(8443);
    return e;
  };
  const Schema schema{
      {"endpoint", makeAttribute({.type = Type::kSet, .block = endpoint, .optional = true})}};
  const Value::Map config{
      {"endpoint", list({Value::Map{{"port", 0}, {"url", "https://x:8443/"}}})}};

  Value::Map planned = plannedValues(schema, config, nullptr);
  // The operation's completions give the same form, once validation has
  // asked for the elements' stored forms and when nothing asked before.
  for (bool validated : {true, false}) {
    // Made anew for each pass, so the second pass really starts with no stored forms asked for.
    SetCompletions sets;
    if (validated) sets.elements("endpoint", *schema.at("endpoint"), config.at("endpoint"));
    EXPECT_EQ(plannedValues(schema, config, nullptr, &sets), planned) << validated;
  }
  // What a read would write: the service names the real port and never the 0 of the configuration.
  const Value read_back = list({Value::Map{{"port", 8443}, {"url", "https://x:8443/"}}});
  const Value::Map stored = stateAfter(schema, planned, {{"endpoint", read_back}});
  // The plan started from port 0 and the read from 8443, so they are equal only if planning
  // completed the element first.
  EXPECT_EQ(planned.at("endpoint"), stored.at("endpoint"));
  EXPECT_EQ(planned.at("endpoint").asSet().list().front().at("port"), Value(8443));

  // Plans the same configuration again over the stored state. The configuration still says 0, and
  // if that were compared as it stands, every later plan would show a change.
  Value::Map again = plannedValues(schema, config, &stored);
  Data data = Data::forUpdate(schema, config, State{"/endpoint/1", stored});
  EXPECT_FALSE(diffPlanned(schema, again, stored, data).changed);
}

// A list of scalars with an equivalence keeps its stored form where the two
// are equivalent, at top level and inside a block of at most one element,
// whose key changes with the list's order.
TEST(PlanEquivalenceTest, AnEquivalentListIsNoChange) {
  // Ignores order and repetition: "a", "b" and "b", "a", "b" both reduce to the set of a and b,
  // whereas "a" alone does not.
  const EquivalenceFunc same_members = [](const Value& stored, const Value& planned) {
    std::set<std::string> a, b;
    for (const Value& v : stored.items())
      a.insert(v.asString());
    for (const Value& v : planned.items())
      b.insert(v.asString());
    return a == b;
  };
  auto members = [&] {
    return makeAttribute({.type = Type::kList, .optional = true, .equivalent = same_members});
  };
  auto block = std::make_shared<Resource>(Resource{.schema = {{"members", members()}}});
  // "one" and "many" use the same block and differ only in max_items, so their different results
  // below come from that limit.
  const Schema schema{
      {"members", members()},
      {"one",
       makeAttribute({.type = Type::kSet, .block = block, .optional = true, .max_items = 1})},
      {"many", makeAttribute({.type = Type::kSet, .block = block, .optional = true})},
  };
  // For "members" the list is the attribute itself. For the two blocks it is wrapped as the
  // "members" of a single element.
  auto config = [](const char* attr, Value::List items) {
    Value v(std::move(items));
    // The string_view makes this compare the text; comparing a char pointer with a literal would
    // compare addresses.
    if (std::string_view(attr) != "members") v = list({Value(Value::Map{{"members", v}})});
    return Value::Map{{attr, v}};
  };
  struct Case {
    const char* attr;
    Value::List stored, planned;
    bool changed;
  };
  // The reordered list is no change in "one", which can hold just one element to compare with. In
  // "many" the new order gives another key, so it counts as a different element.
  const Case cases[] = {
      {"members", {"a", "b"}, {"b", "a", "b"}, false},
      {"members", {"a", "b"}, {"a"}, true},
      {"one", {"a", "b"}, {"b", "a"}, false},
      {"one", {"a", "b"}, {"b"}, true},
      // Elements of a larger set are told apart by their keys alone.
      {"many", {"a", "b"}, {"b", "a"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::format("%s %#v", c.attr, Value(c.planned)));
    // Planning with no prior state yields the stored side, in the same completed form as the
    // planned side.
    const Value::Map stored = plannedValues(schema, config(c.attr, c.stored), nullptr);
    const Value::Map planned_config = config(c.attr, c.planned);
    Value::Map planned = plannedValues(schema, planned_config, &stored);
    Data data = Data::forUpdate(schema, planned_config, State{"/x/1", stored});
    EXPECT_EQ(diffPlanned(schema, planned, stored, data).changed, c.changed);
    if (!c.changed) {
      // The plan must also take over the stored form: a configured "b", "a", "b" is planned as the
      // stored "a", "b".
      EXPECT_EQ(planned, stored);
    }
  }
}

// Planning a destroy needs no configured provider: configure is never called here, and still no
// diagnostic comes back.
TEST(PlanDestroyTest, NoConfigurationPlansNothing) {
  ProviderInstance instance(testing::fakeProvider(std::make_shared<testing::FakeService>()));
  PlanResult plan = instance.planResourceChange("fake_thing", State{"/thing/1", {}}, std::nullopt);
  EXPECT_FALSE(plan.planned_state);
  EXPECT_TRUE(plan.diagnostics.empty());
}

}  // namespace
}  // namespace sdk
