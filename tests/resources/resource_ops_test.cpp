// The helpers every resource operation shares.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nivora/provider.h"
#include "nivora/resource_ops.h"
#include "tests/support/fake_transport.h"

namespace nivora {
namespace {

using sdk::Value;
using testing::ElementsAre;

// Calls the shared helpers directly, with small schemas, data and contexts made in place rather
// than a real resource. They cover the way from a host's opaque context to a client, the wording
// of errors when attributes are stored, the assembly of a resource from its functions, and the
// check that tries a build during planning. Where a client is needed it comes from a scripted
// transport. The tests share no state, so each can be read and run alone.
TEST(ResourceOpsTest, ContextFor) {
  // An empty context, one whose provider context has no client, and one holding another type all
  // give the same error; the second argument only fills in the name.
  EXPECT_EQ(contextFor(sdk::Context{}, "graph").error().text,
            "PROVIDER BUG: the graph operation received no provider context");
  EXPECT_EQ(contextFor(sdk::Context(providerContext{}), "check").error().text,
            "PROVIDER BUG: the check operation received no provider context");
  EXPECT_EQ(contextFor(sdk::Context(42), "check").error().text,
            "PROVIDER BUG: the check operation received no provider context");

  auto fake = std::make_shared<test::FakeTransport>();
  sdk::Context meta = test::fakeProviderContext(fake, /*auto_tag=*/true);
  auto ctx = contextFor(meta, "check");
  ASSERT_TRUE(ctx.has_value());
  EXPECT_TRUE((*ctx)->autoTag);
  EXPECT_EQ((*ctx)->defaultTag.text, "author:gantrel");
  EXPECT_EQ((*ctx)->client->apiURL().toString(), "https://api.nivora.test/v2");
}

TEST(ResourceOpsTest, AnOperationsContextReportsItsRetriesAndNoOtherOne) {
  const sdk::Provider provider = Provider();
  // Calling an empty function object would throw, so this has to hold before the call below.
  ASSERT_TRUE(provider.operation_context);
  auto fake = std::make_shared<test::FakeTransport>();
  // Two answers for one route are used in the order scripted: the first attempt gets no response,
  // the second succeeds.
  fake->script("GET /graph/1", test::FakeAnswer::noResponse("connection refused"));
  fake->script("GET /graph/1", {.status = 200, .body = "{}"});
  const sdk::Context configured = test::fakeProviderContext(fake, /*auto_tag=*/true);
  // Declared before the context, whose callback refers to it, so it outlives that callback. The
  // message arrives as a view and is copied into a string here.
  std::vector<std::string> reported;
  const sdk::Context own = provider.operation_context(
      configured, [&](std::string_view message) { reported.emplace_back(message); });
  auto ctx = contextFor(own, "graph");
  ASSERT_TRUE(ctx.has_value());
  // The derived context keeps the settings of the configured one and differs in its client.
  EXPECT_TRUE((*ctx)->autoTag);
  ASSERT_TRUE((*ctx)->client->Get("/graph/1").has_value());
  // One failed attempt gives one message, which names the attempt to come: the first failed, so it
  // says 2 of 5.
  EXPECT_THAT(reported, ElementsAre("retrying: connection refused (attempt 2 of 5) in 1s"));
  // The configured context's client stays silent.
  EXPECT_NE((*ctx)->client, contextOf(configured)->client);
}

TEST(ResourceOpsTest, StoreError) {
  const base::Error err("100% wrong");  // a "%" in the error is not a directive
  // %q puts the attribute name in double quotes and %s leaves it bare. {{err}} is replaced
  // wherever it stands, as the second format shows with text after it.
  EXPECT_EQ(storeError("Unable to store check %q attribute: {{err}}", "tags", err).text,
            "Unable to store check \"tags\" attribute: 100% wrong");
  EXPECT_EQ(storeError("cannot store %s ({{err}}) now", "x", err).text,
            "cannot store x (100% wrong) now");
}

TEST(ResourceOpsTest, StoreAttribute) {
  auto schema = std::make_shared<const sdk::Schema>(sdk::Schema{
      {"name", sdk::makeAttribute({.type = sdk::Type::kString, .optional = true})},
  });
  sdk::Data d = sdk::Data::forStored(schema, sdk::State{.id = "1"});
  ASSERT_TRUE(storeAttribute(d, "name", Value("web"), "no %q: {{err}}"));
  EXPECT_EQ(d.get("name"), Value("web"));

  // An attribute the schema does not have is refused, and the reason follows the given text. Only
  // the part before it is compared.
  base::Status s = storeAttribute(d, "missing", Value("x"), "Unable to store %q: {{err}}");
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().text, testing::StartsWith("Unable to store \"missing\": "));
}

TEST(ResourceOpsTest, TextLists) {
  // The two directions are not exact inverses: textList keeps an empty text, while textsOf drops
  // empty texts and unset values. The list made here from "a", "b" and "" would come back as "a"
  // and "b".
  EXPECT_EQ(textList({"a", "b", ""}), Value(Value::List{Value("a"), Value("b"), Value("")}));
  EXPECT_THAT(textsOf(Value(Value::List{Value("a"), Value(""), Value(), Value("b")})),
              ElementsAre("a", "b"));
}

TEST(ResourceOpsTest, MakeResource) {
  int calls = 0;
  sdk::Resource r = makeResource(
      {}, {.create = [&](sdk::Data&, const sdk::Context&) -> base::Status {
             return ++calls, base::Status{};
           },
           .exists = [](sdk::Data&, const sdk::Context&) -> base::Result<bool> { return false; }});
  ASSERT_TRUE(r.create);
  // A function that was not given stays empty. The importer differs: it is present unless
  // std::nullopt is passed for it.
  EXPECT_FALSE(r.read);
  ASSERT_TRUE(r.importer.has_value());
  EXPECT_FALSE(r.importer->state);  // passed through unchanged

  sdk::Resource not_importable = makeResource({}, {.importer = std::nullopt});
  EXPECT_FALSE(not_importable.importer.has_value());
}

// A record that fails to build shows at plan, where the data is the create's
// or update's; validation and values not known yet leave it to apply.
TEST(ResourceOpsTest, RefusedAtBuildSpeaksOnlyWhereApplyWouldRefuse) {
  const auto schema = std::make_shared<const sdk::Schema>(
      sdk::Schema{{"name", sdk::makeAttribute({.type = sdk::Type::kString, .optional = true})}});
  // Counts the runs of the build function, which tells a skipped build from one that ran and found
  // nothing wrong.
  int builds = 0;
  const sdk::ConfigCheckFunc check = refusedAtBuild([&](const sdk::Data& d) -> base::Status {
    ++builds;
    if (d.get("name").asString() == "bad") return base::fail("bad name");
    return {};
  });
  // The same map is used for create, update and validation, so only the mode explains why
  // validation reports nothing.
  const sdk::Value::Map bad{{"name", Value("bad")}};
  const sdk::Value::Map unknown{{"name", Value::unknown()}};
  struct Case {
    const char* name;
    sdk::Data::Mode mode;
    sdk::Value::Map config;
    std::vector<std::string> errors;
    // Expected runs of the build: 0 means that the check returned before calling it.
    int builds;
  };
  const Case cases[] = {
      {"create", sdk::Data::Mode::kCreate, bad, {"bad name"}, 1},
      {"update", sdk::Data::Mode::kUpdate, bad, {"bad name"}, 1},
      {"a good one", sdk::Data::Mode::kCreate, {{"name", Value("good")}}, {}, 1},
      {"validation", sdk::Data::Mode::kValidate, bad, {}, 0},
      {"a value not known yet", sdk::Data::Mode::kCreate, unknown, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda is shared by all cases and counts into this variable, so it starts again at 0 for
    // each.
    builds = 0;
    std::vector<std::string> errors;
    for (const sdk::Diagnostic& d :
         check(sdk::Data::fromConverted(schema, c.mode, c.config, {}, "/x/1"))) {
      // A failed build turns into an error diagnostic whose summary is the build's own text, with
      // nothing put before it.
      EXPECT_EQ(d.severity, sdk::Diagnostic::Severity::kError);
      errors.push_back(d.summary);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(builds, c.builds);
  }
}

}  // namespace
}  // namespace nivora
