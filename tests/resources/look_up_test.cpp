// Looking objects up on the service by the attributes the host recorded with
// a create whose answer it never got: one search with the service's filter,
// then the texts compared whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nivora/provider.h"
#include "tests/support/fake_transport.h"

namespace nivora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs each resource type's look_up function against a scripted search and checks which CIDs it
// returns. The fixture finds the resource by the type name of the case, scripts the case's route
// and passes on the recorded attributes. The tests cover the matches kept, a missing attribute and
// a failed search. Transport and context belong together: whoever replaces the transport must
// build the context again, or requests still go to the old one.
struct LookUpCase {
  std::string type;
  // Keyed by the resource's attribute names, which can differ from the service's fields: the name
  // of a check is searched as display_name, that of a graph as title.
  std::map<std::string, std::string> look_for;
  // The query is escaped: "on call" is sent as on+call and "/check/7" as %2Fcheck%2F7.
  std::string route;  // the one search sent
  // Records the search answers with: two that match whole ("/x/1", "/x/2")
  // around one that the service's filter let through but that differs.
  std::string first, near_miss, second;
  std::string missing_error;  // with the first recorded attribute left out
};

// The near misses differ by a trailing space, by letter case or by extra characters, so trimming,
// case folding or prefix matching would each fail a case. The rule set's has the right check and
// differs in metric_name alone, so both attributes must be compared.
const LookUpCase kCases[] = {
    {.type = "nivora_check",
     .look_for = {{"name", "web"}},
     .route = "GET /check_bundle?f_display_name=web",
     .first = R"({"_cid":"/check_bundle/1","display_name":"web"})",
     .near_miss = R"({"_cid":"/check_bundle/9","display_name":"web "})",
     .second = R"({"_cid":"/check_bundle/2","display_name":"web"})",
     .missing_error = "a check is looked up by its name, and none was given"},
    {.type = "nivora_contact_group",
     .look_for = {{"name", "on call"}},
     .route = "GET /contact_group?f_name=on+call",
     .first = R"({"_cid":"/contact_group/1","name":"on call"})",
     .near_miss = R"({"_cid":"/contact_group/9","name":"On call"})",
     .second = R"({"_cid":"/contact_group/2","name":"on call"})",
     .missing_error = "a contact group is looked up by its name, and none was given"},
    {.type = "nivora_graph",
     .look_for = {{"name", "latency"}},
     .route = "GET /graph?f_title=latency",
     .first = R"({"_cid":"/graph/1","title":"latency"})",
     .near_miss = R"({"_cid":"/graph/9","title":"latency p99"})",
     .second = R"({"_cid":"/graph/2","title":"latency"})",
     .missing_error = "a graph is looked up by its name, and none was given"},
    {.type = "nivora_metric_cluster",
     .look_for = {{"name", "cpu"}},
     .route = "GET /metric_cluster?f_name=cpu",
     .first = R"({"_cid":"/metric_cluster/1","name":"cpu"})",
     .near_miss = R"({"_cid":"/metric_cluster/9","name":"CPU"})",
     .second = R"({"_cid":"/metric_cluster/2","name":"cpu"})",
     .missing_error = "a metric cluster is looked up by its name, and none was given"},
    {.type = "nivora_rule_set",
     .look_for = {{"check", "/check/7"}, {"metric_name", "duration"}},
     .route = "GET /rule_set?f_check=%2Fcheck%2F7&f_metric_name=duration",
     .first = R"({"_cid":"/rule_set/1","check":"/check/7","metric_name":"duration"})",
     .near_miss = R"({"_cid":"/rule_set/9","check":"/check/7","metric_name":"duration2"})",
     .second = R"({"_cid":"/rule_set/2","check":"/check/7","metric_name":"duration"})",
     .missing_error = "a rule set is looked up by its check, and none was given"},
    {.type = "nivora_worksheet",
     .look_for = {{"title", "overview"}},
     .route = "GET /worksheet?f_title=overview",
     .first = R"({"_cid":"/worksheet/1","title":"overview"})",
     .near_miss = R"({"_cid":"/worksheet/9","title":"overview-old"})",
     .second = R"({"_cid":"/worksheet/2","title":"overview"})",
     .missing_error = "a worksheet is looked up by its title, and none was given"},
};

class LookUpTest : public ::testing::TestWithParam<LookUpCase> {
 protected:
  // Scripts one answer for the search, then runs it. The result is the list of matching CIDs, or
  // an error.
  base::Result<std::vector<std::string>> lookUp(const std::string& answer) {
    fake->script(GetParam().route, {.status = 200, .body = answer});
    return resource->look_up(GetParam().look_for, meta);
  }

  // Members are initialized in the order declared, so fake must stay above meta, which is built
  // from it. GetParam() may be used here because the parameter is set before the fixture is
  // constructed.
  std::shared_ptr<const sdk::Resource> resource = Provider().resource(GetParam().type);
  std::shared_ptr<test::FakeTransport> fake = std::make_shared<test::FakeTransport>();
  sdk::Context meta = test::fakeProviderContext(fake);
};

TEST_P(LookUpTest, FindsWhatMatchesWholeWithOneFilteredSearch) {
  const LookUpCase& c = GetParam();
  // Stops here if the provider does not know the type or gives it no look_up, before the helper
  // would call through it.
  ASSERT_TRUE(resource && resource->look_up) << c.type;
  // Cuts the path out of the route: "GET " is 4 characters, and in "GET /graph?f_title=latency"
  // the "?" is at 10, so 10 - 4 = 6 characters give "/graph".
  const std::string kind = c.route.substr(4, c.route.find('?') - 4);

  auto one = lookUp("[" + c.first + "," + c.near_miss + "]");
  ASSERT_TRUE(one.has_value()) << one.error().text;
  EXPECT_THAT(*one, ElementsAre(kind + "/1"));
  EXPECT_THAT(fake->routes(), ElementsAre(c.route));

  // A new transport drops the requests and answers of the previous search, and the context is
  // rebuilt to point to it.
  fake = std::make_shared<test::FakeTransport>();
  meta = test::fakeProviderContext(fake);
  auto none = lookUp("[" + c.near_miss + "]");
  ASSERT_TRUE(none.has_value()) << none.error().text;
  // Finding nothing is a success with an empty list, not an error.
  EXPECT_THAT(*none, IsEmpty());

  fake = std::make_shared<test::FakeTransport>();
  meta = test::fakeProviderContext(fake);
  auto several = lookUp("[" + c.first + "," + c.near_miss + "," + c.second + "]");
  ASSERT_TRUE(several.has_value()) << several.error().text;
  // Several matches are all returned, in the order of the answer; look_up does not choose between
  // them.
  EXPECT_THAT(*several, ElementsAreArray({kind + "/1", kind + "/2"}));
}

TEST_P(LookUpTest, RefusesWithoutWhatIdentifiesAnObjectAndSendsNothing) {
  const LookUpCase& c = GetParam();
  std::map<std::string, std::string> look_for = c.look_for;
  // A map is sorted by key, so this removes "check" from the rule set's attributes and leaves
  // metric_name, which is not enough to search by. The other types are left with an empty map.
  look_for.erase(look_for.begin());
  auto r = resource->look_up(look_for, meta);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, c.missing_error);
  EXPECT_THAT(fake->routes(), IsEmpty());
}

TEST_P(LookUpTest, AFailedSearchIsAnError) {
  fake->script(GetParam().route, {.status = 500, .body = R"({"code":500,"message":"down"})"});
  auto r = resource->look_up(GetParam().look_for, meta);
  ASSERT_FALSE(r.has_value());
  // Only the start is compared, since the rest of the text varies with the type.
  EXPECT_THAT(r.error().text, ::testing::StartsWith("error looking up "));
}

// The type name becomes the suffix of the test name, so it must be unique among the cases and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, LookUpTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.type; });

}  // namespace
}  // namespace nivora
