// Apply, refresh, import, data source reads, configuration and concurrency.
#include "sdk/lifecycle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "tests/sdk/fake_provider.h"

namespace sdk {
namespace {

using testing::FakeService;

// An empty result means no errors, so comparing with "" checks success and prints the messages
// when it fails. Warnings are skipped, and several errors are joined with "; " in their order.
std::string errorsOf(const Diagnostics& diagnostics) {
  std::string out;
  for (const Diagnostic& d : diagnostics) {
    if (d.severity != Diagnostic::Severity::kError) continue;
    if (!out.empty()) out += "; ";
    out += d.summary;
  }
  return out;
}

// Each test gets a new fixture, hence its own fake service, provider definition and instance. The
// environment and the log sink belong to the whole process, so SetUp and TearDown set and restore
// them around each test.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to take it out before the fixture is
    // destroyed.
    base::setLogSink([this](std::string_view l) { log.emplace_back(l); });
    // The token is a required attribute that the environment may supply. With it set here, the
    // configurations below can leave it out.
    setenv("FAKE_THING_TOKEN", "env-token-1", 1);
  }
  void TearDown() override {
    unsetenv("FAKE_THING_TOKEN");
    // Only the Configuration test sets this variable. Unsetting it here clears it even when a
    // failed assertion ends that test early.
    unsetenv("FAKE_PROVIDER_KEY");
    base::setLogSink(nullptr);
  }
  // A failed ASSERT returns from this helper only, so the calling test still runs on with an
  // unconfigured instance.
  void configure() { ASSERT_EQ(errorsOf(instance.configure({{"key", "k-secret"}})), ""); }
  // No prior state together with a configuration makes the apply a create. The whole result is
  // returned so that failing creates can be examined too.
  ApplyResult create(Value::Map config) {
    return instance.applyResourceChange("fake_thing", std::nullopt, State{}, config);
  }
  // For tests where the create is only preparation. It uses EXPECT because ASSERT needs a function
  // returning void, and it falls back to an empty State so that a failed create does not read an
  // empty optional.
  State created(Value::Map config) {
    ApplyResult r = create(std::move(config));
    EXPECT_EQ(errorsOf(r.diagnostics), "");
    return r.new_state.value_or(State{});
  }

  std::vector<std::string> log;
  // The provider works on this same object, so a fault switched on here takes effect in the next
  // operation. The three members depend on each other and must stay in this order.
  std::shared_ptr<FakeService> svc = std::make_shared<FakeService>();
  std::shared_ptr<Provider> definition = testing::fakeProvider(svc);
  // The instance shares the definition, which lets tests swap a resource in it after construction.
  ProviderInstance instance{definition};
};

TEST_F(LifecycleTest, CreateRecordsWhatTheReadWrote) {
  configure();
  // The period shows the stored form: 2m is 2 times 60 seconds, so "120s" is recorded and not the
  // text that was configured.
  State s = created({{"name", "web"}, {"period", "2m"}});
  EXPECT_EQ(s.id, "/thing/1");
  EXPECT_EQ(s.attributes.at("created"), Value(1700000000));
  EXPECT_EQ(s.attributes.at("period"), Value("120s"));
  EXPECT_EQ(s.attributes.at("kind"), Value("plain"));
  EXPECT_EQ(s.attributes.at("notes"), Value("from service"));
  EXPECT_EQ(s.attributes.at("token"), Value("env-token-1"));  // sensitive values are kept
}

// Each case switches on one fault for a single create. What matters is whether an identifier was
// set before the failure: if so, the state must be kept so that the object can still be deleted.
TEST_F(LifecycleTest, FailedCreates) {
  struct Case {
    const char* name;
    // A pointer to member picks the switch, so one loop can set and clear any of the service's
    // boolean faults.
    bool FakeService::*fault;
    // Empty means that no new state may come back at all.
    std::optional<std::string> recorded_id;
    std::string error;
  };
  const Case cases[] = {
      {"create error before the object exists", &FakeService::create_fails, std::nullopt,
       "create refused by the service"},
      {"read failure after the create keeps the identifier", &FakeService::read_fails, "/thing/1",
       "read failed after writing name"},
      {"success without an identifier", &FakeService::create_sets_no_id, std::nullopt,
       "fake_thing: the create reported success but set no identifier; nothing was recorded"},
      {"read clearing the identifier", &FakeService::read_clears_id, "/thing/1",
       "fake_thing: the create cleared the identifier \"/thing/1\" after setting it; it stays "
       "recorded"},
  };
  configure();
  for (const Case& c : cases) {
    // Restarting the counter gives every case the identifier "/thing/1" named in the table,
    // whatever the earlier cases created.
    svc->next = 1;
    (*svc).*c.fault = true;
    ApplyResult r = create({{"name", "web"}});
    (*svc).*c.fault = false;
    EXPECT_EQ(errorsOf(r.diagnostics), c.error) << c.name;
    // This must be an ASSERT, because the lines below dereference both optionals.
    ASSERT_EQ(r.new_state.has_value(), c.recorded_id.has_value()) << c.name;
    if (!r.new_state) continue;
    EXPECT_EQ(r.new_state->id, *c.recorded_id) << c.name;
    // What the operation wrote before failing is recorded with it.
    EXPECT_EQ(r.new_state->attributes.at("name"), Value("web")) << c.name;
    // And a later delete works by that identifier.
    ApplyResult gone =
        instance.applyResourceChange("fake_thing", r.new_state, std::nullopt, std::nullopt);
    EXPECT_EQ(errorsOf(gone.diagnostics), "") << c.name;
    EXPECT_FALSE(gone.new_state) << c.name;
  }
}

// A failed operation returns the state it was given, and the same call succeeds once the fault is
// cleared.
TEST_F(LifecycleTest, UpdateAndDeleteFailuresKeepThePriorState) {
  configure();
  State prior = created({{"name", "web"}});
  Value::Map changed{{"name", "web2"}};

  svc->update_fails = true;
  // The third argument still carries the name "web", and the configuration alone asks for "web2".
  // The successful run below records "web2", so the written value follows the configuration.
  ApplyResult failed = instance.applyResourceChange("fake_thing", prior, prior, changed);
  EXPECT_EQ(errorsOf(failed.diagnostics), "update refused by the service");
  // The whole state is compared, so a name "web2" recorded in spite of the refusal would show up
  // here.
  EXPECT_EQ(failed.new_state, prior);
  svc->update_fails = false;

  ApplyResult updated = instance.applyResourceChange("fake_thing", prior, prior, changed);
  ASSERT_EQ(errorsOf(updated.diagnostics), "");
  EXPECT_EQ(updated.new_state->id, prior.id);
  EXPECT_EQ(updated.new_state->attributes.at("name"), Value("web2"));

  svc->delete_fails = true;
  // A prior state with neither a planned state nor a configuration asks for a delete.
  ApplyResult kept =
      instance.applyResourceChange("fake_thing", *updated.new_state, std::nullopt, std::nullopt);
  EXPECT_EQ(errorsOf(kept.diagnostics), "delete refused by the service");
  // The object still exists on the service after a refused delete, so its state must not be
  // dropped.
  EXPECT_EQ(kept.new_state, updated.new_state);
  svc->delete_fails = false;

  ApplyResult gone =
      instance.applyResourceChange("fake_thing", *updated.new_state, std::nullopt, std::nullopt);
  EXPECT_EQ(errorsOf(gone.diagnostics), "");
  EXPECT_FALSE(gone.new_state);
}

// Planning reports this change of "kind" as a replacement. An apply that tries it in place is
// refused, and the prior state comes back unchanged.
TEST_F(LifecycleTest, UpdateRefusesAChangeThatNeedsReplacement) {
  configure();
  State prior = created({{"name", "web"}, {"kind", "a"}});
  ApplyResult r = instance.applyResourceChange("fake_thing", prior, prior,
                                               Value::Map{{"name", "web"}, {"kind", "b"}});
  EXPECT_EQ(errorsOf(r.diagnostics),
            "fake_thing: \"kind\" cannot change in place; the object must be replaced");
  EXPECT_EQ(r.new_state, prior);
}

TEST_F(LifecycleTest, Refresh) {
  configure();
  struct Case {
    const char* name;
    // Null leaves all the faults off for the case.
    bool FakeService::*fault;
    bool remove_object;
    // kKept is the prior state unchanged, kGone is no state, and kFresh is the state with the
    // service's new values.
    enum { kKept, kGone, kFresh } outcome;
    std::string error;
  };
  // An object that is gone yields no state and no error, while a failure to find out yields an
  // error and the old state. A read that clears the identifier counts as gone here, whereas after
  // a create the identifier stays recorded.
  const Case cases[] = {
      {"object changed on the service", nullptr, false, Case::kFresh, ""},
      {"object deleted outside", nullptr, true, Case::kGone, ""},
      {"existence test fails", &FakeService::exists_fails, false, Case::kKept,
       "API response code 500: try later"},
      {"read fails after writing", &FakeService::read_fails, false, Case::kKept,
       "read failed after writing name"},
      {"read clears the identifier", &FakeService::read_clears_id, false, Case::kGone, ""},
  };
  for (const Case& c : cases) {
    // Every case works on an object of its own, so one that was erased or renamed does not affect
    // the next case.
    State prior = created({{"name", "web"}});
    // The service now says "renamed" while the prior state says "web", which makes it visible
    // which of the two ended up in the result.
    svc->objects[prior.id]["name"] = "renamed";
    if (c.remove_object) svc->objects.erase(prior.id);
    if (c.fault) (*svc).*c.fault = true;
    ReadResult r = instance.readResource("fake_thing", prior);
    if (c.fault) (*svc).*c.fault = false;
    EXPECT_EQ(errorsOf(r.diagnostics), c.error) << c.name;
    switch (c.outcome) {
      case Case::kKept:
        // Whole: the name the failed read wrote is not recorded.
        EXPECT_EQ(r.new_state, prior) << c.name;
        break;
      case Case::kGone:
        EXPECT_FALSE(r.new_state) << c.name;
        break;
      case Case::kFresh:
        ASSERT_TRUE(r.new_state) << c.name;
        EXPECT_EQ(r.new_state->attributes.at("name"), Value("renamed"));
        EXPECT_EQ(r.new_state->id, prior.id);
        break;
    }
  }
}

// The token is not written by the read, so its value has to come from the stored state. A stored 5
// is not turned into "5": it does not fit the declared text and becomes "".
TEST_F(LifecycleTest, ARefreshKeepsWhatTheReadDoesNotWriteInItsDeclaredKind) {
  configure();
  const State prior = created({{"name", "web"}});
  const struct {
    const char* name;
    Value stored;
    Value kept;
  } cases[] = {
      {"a text is kept as it is", "tok", "tok"},
      {"a value of another kind reads as empty", 5, ""},
  };
  for (const auto& c : cases) {
    // A copy per case keeps the edits below out of the next case.
    State stored = prior;
    stored.attributes["token"] = c.stored;  // the read does not write it
    stored.attributes["gone"] = "x";        // no longer declared
    ReadResult r = instance.readResource("fake_thing", stored);
    EXPECT_EQ(errorsOf(r.diagnostics), "") << c.name;
    ASSERT_TRUE(r.new_state) << c.name;
    EXPECT_EQ(r.new_state->attributes.at("token"), c.kept) << c.name;
    EXPECT_FALSE(r.new_state->attributes.contains("gone")) << c.name;
  }
}

TEST_F(LifecycleTest, ImportPassesTheIdentifierThroughThenReads) {
  configure();
  State original = created({{"name", "web"}, {"period", "90s"}});
  // Only the type and the identifier go in, so the name and the period checked below must come
  // from the read.
  ImportResult r = instance.importResourceState("fake_thing", original.id);
  ASSERT_EQ(errorsOf(r.diagnostics), "");
  ASSERT_EQ(r.imported.size(), 1u);
  EXPECT_EQ(r.imported[0].type, "fake_thing");
  EXPECT_EQ(r.imported[0].state.id, original.id);
  EXPECT_EQ(r.imported[0].state.attributes.at("period"), Value("90s"));
  EXPECT_EQ(r.imported[0].state.attributes.at("name"), Value("web"));

  // Nothing was created under this identifier. The error names both the type and the identifier,
  // and no partly filled state is handed back.
  ImportResult missing = instance.importResourceState("fake_thing", "/thing/99");
  EXPECT_EQ(errorsOf(missing.diagnostics),
            "Cannot import fake_thing \"/thing/99\": the object does not exist");
  EXPECT_TRUE(missing.imported.empty());
}

TEST_F(LifecycleTest, ImportFunctionThatEmptiesTheIdentifierFails) {
  // The resource is copied, changed and put back as a new object. This relies on fake_thing being
  // the first entry of the definition's resources.
  auto thing = std::make_shared<Resource>(*definition->resources[0].second);
  thing->importer = Importer{[](Data& d, const Context&) -> base::Result<std::vector<Data>> {
    d.setId("");  // a malformed escape
    return std::vector<Data>{d};
  }};
  definition->resources[0].second = thing;
  configure();
  // The error quotes "%zz", the identifier that was asked for, although the importer has emptied
  // it by then.
  ImportResult r = instance.importResourceState("fake_thing", "%zz");
  EXPECT_EQ(errorsOf(r.diagnostics),
            "Cannot import fake_thing \"%zz\": the import gave an empty identifier");
  EXPECT_TRUE(r.imported.empty());
}

TEST_F(LifecycleTest, LookUpHandsTheTextsToTheResourceAndItsErrorsBack) {
  // The instance is not configured yet, but the missing look-up function is reported first. Once
  // one is installed, the same call fails on the configuration instead.
  EXPECT_EQ(errorsOf(instance.lookUpResource("fake_thing", {{"name", "web"}}).diagnostics),
            "Objects of fake_thing cannot be looked up on the service");
  auto thing = std::make_shared<Resource>(*definition->resources[0].second);
  // Builds the identifier from the given text, so "web" must come back as "/thing/web". The name
  // "down" gives an error that has to arrive without any added prefix.
  thing->look_up = [](const std::map<std::string, std::string>& look_for,
                      const Context&) -> base::Result<std::vector<std::string>> {
    if (look_for.at("name") == "down") return base::fail("the service is down");
    return std::vector<std::string>{"/thing/" + look_for.at("name")};
  };
  definition->resources[0].second = thing;
  EXPECT_EQ(errorsOf(instance.lookUpResource("fake_thing", {{"name", "web"}}).diagnostics),
            "The provider is not configured");
  configure();
  LookUpResult found = instance.lookUpResource("fake_thing", {{"name", "web"}});
  EXPECT_EQ(errorsOf(found.diagnostics), "");
  EXPECT_EQ(found.ids, std::vector<std::string>{"/thing/web"});
  LookUpResult failed = instance.lookUpResource("fake_thing", {{"name", "down"}});
  EXPECT_EQ(errorsOf(failed.diagnostics), "the service is down");
  EXPECT_TRUE(failed.ids.empty());
  EXPECT_EQ(errorsOf(instance.lookUpResource("no_such", {}).diagnostics),
            "Unknown resource type \"no_such\"");
}

TEST_F(LifecycleTest, DataSourceReadStartsFromConfigAndDefaults) {
  configure();
  // With an empty configuration, "filter" takes its default "all". "count" is computed, which is
  // why the last check may not configure it.
  ReadDataSourceResult r = instance.readDataSource("fake_info", {});
  ASSERT_EQ(errorsOf(r.diagnostics), "");
  ASSERT_TRUE(r.state);
  EXPECT_EQ(r.state->id, "info-all");
  EXPECT_EQ(r.state->attributes.at("filter"), Value("all"));
  EXPECT_EQ(r.state->attributes.at("count"), Value(3));
  EXPECT_EQ(r.state->attributes.at("label"), Value(""));  // computed, never written
  EXPECT_EQ(errorsOf(instance.readDataSource("fake_info", {{"count", 1}}).diagnostics),
            "The attribute \"count\" is computed and cannot be set in the configuration");
}

TEST_F(LifecycleTest, Configuration) {
  // Nothing runs before the provider is configured.
  EXPECT_EQ(errorsOf(create({{"name", "web"}}).diagnostics), "The provider is not configured");
  // A missing required setting passes validation (it may come from the
  // environment of the run that configures) and stops before the configure
  // function.
  EXPECT_EQ(errorsOf(instance.validateProviderConfig({})), "");
  // Unlike validation, configuring treats a missing key as an error, and the call count below
  // shows that the configure function was not reached.
  EXPECT_EQ(errorsOf(instance.configure({})),
            "The attribute \"key\" is required, but no value was given");
  EXPECT_EQ(svc->configure_calls, 0);
  // An empty key is present and reaches it; its error is reported as it is.
  EXPECT_EQ(errorsOf(instance.configure({{"key", ""}})),
            "Error initializing Fake: key \"\" is empty");
  // Sensitive settings never show, raw or quoted.
  setenv("FAKE_PROVIDER_KEY", "refuse-77", 1);
  // The configuration is empty, so the refused key can only come from the environment variable.
  EXPECT_EQ(errorsOf(instance.configure({})),
            "Error initializing Fake: key (sensitive value) refused");
  // A failed attempt does not count as configured, so a later one may still succeed.
  EXPECT_FALSE(instance.configured());
  // The environment still holds the refused key, so this success also shows that a configured
  // value takes precedence over it.
  configure();
  EXPECT_EQ(errorsOf(instance.configure({{"key", "again"}})), "The provider is already configured");
  // The three calls are the empty key, the refused key and the successful one. The missing key and
  // the second configuration after success stopped earlier.
  EXPECT_EQ(svc->configure_calls, 3);
}

TEST_F(LifecycleTest, ConfiguredSecretsStayOutOfLaterMessages) {
  configure();
  // The identifier contains the configured key, so a message that quoted the identifier would
  // reveal the key.
  svc->objects["/thing/k-secret"] = {};
  ReadResult r = instance.readResource("fake_thing", State{"/thing/k-secret", {}});
  EXPECT_EQ(errorsOf(r.diagnostics).find("k-secret"), std::string::npos);
}

TEST_F(LifecycleTest, ExceptionInOneOfManyConcurrentCreates) {
  configure();
  constexpr int kCreates = 24;
  constexpr int kFaulty = 7;
  // Sized before the threads start, so each thread writes to its own slot without a lock and the
  // vector never reallocates.
  std::vector<ApplyResult> results(kCreates);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCreates; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference, so all threads must be joined before those variables go away.
    threads.emplace_back([&, i] {
      Value::Map config{{"name", i == kFaulty ? "boom" : base::format("web-%d", i)},
                        {"member", Value::List{Value::Map{{"id", base::format("m%d", i)}}}}};
      results[i] = create(config);
    });
  }
  // The results are read only after every join. A thread destroyed while still joinable would end
  // the process.
  for (std::thread& t : threads)
    t.join();
  std::set<std::string> ids;
  for (int i = 0; i < kCreates; ++i) {
    if (i == kFaulty) continue;
    EXPECT_EQ(errorsOf(results[i].diagnostics), "") << i;
    ASSERT_TRUE(results[i].new_state) << i;
    EXPECT_EQ(results[i].new_state->attributes.at("name"), Value(base::format("web-%d", i)));
    ids.insert(results[i].new_state->id);
  }
  // The 23 other creates must have 23 different identifiers; two creates that shared one would
  // make the set smaller.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCreates - 1));
  // The faulty one fails alone, and the object it had created stays recorded.
  EXPECT_EQ(errorsOf(results[kFaulty].diagnostics),
            "create of fake_thing failed with an unexpected exception: pairing index out of "
            "range");
  ASSERT_TRUE(results[kFaulty].new_state);
  EXPECT_EQ(results[kFaulty].new_state->id, "/thing/boom");
}

}  // namespace
}  // namespace sdk
