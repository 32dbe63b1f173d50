// The plug-in binary driven over pipes: schema, configuration, malformed
// input, concurrency and shutdown.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include <fstream>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/server.h"
#include "sdk/version.h"
#include "tests/protocol/answers.h"

namespace testing_plugin {
namespace {

// Runs the built plug-in as a separate process and checks what it prints, answers and logs. The
// command-line cases go through popen and collect an exit status with the merged output; the
// protocol cases start a PluginProcess, write JSON-RPC request lines and compare the answers read
// back. Each test starts a plug-in of its own, and the configuration test one for every case, so
// no setting or pending line carries over between them. Where an exit status is awaited, input is
// closed first, since end of input is what ends the process.
const std::string kPlugin = NIVORA_BINARY_DIR "/gantrel-provider-nivora";

// A failed start is recorded with EXPECT because ASSERT needs a function returning void. The null
// pointer still goes back to the caller, which has to stop with ASSERT_TRUE(plugin) before using
// it.
std::unique_ptr<PluginProcess> startPlugin(const PluginProcess::EnvChanges& env = {}) {
  auto plugin = PluginProcess::start(kPlugin, env);
  EXPECT_NE(plugin, nullptr) << "cannot start " << kPlugin;
  return plugin;
}

struct Exit {
  // Stays -1 when the command could not be started or did not exit normally. Real exit codes run
  // from 0 to 255, so -1 cannot match an expected one.
  int status = -1;
  std::string output;  // standard output and error
};

// Runs the plug-in with these arguments (no shell quoting needed) and no input.
Exit runPlugin(const std::string& args) {
  Exit exit;
  // The shell merges both streams, so a message is found whichever one it was written to. With
  // /dev/null as input, an argument accepted by mistake meets end of input at once instead of
  // leaving the test waiting for requests.
  FILE* pipe = ::popen((kPlugin + " " + args + " </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) return exit;
  char buf[4096];
  // A read may return fewer bytes than the buffer holds, so exactly n are appended; 0 means end of
  // output or an error and ends the loop.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
    exit.output.append(buf, n);
  // pclose waits for the command and gives a wait status, not an exit code, so it has to be
  // unpacked with the W macros. It comes after the output is drained; a command still writing to a
  // full pipe could not finish.
  int status = ::pclose(pipe);
  exit.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exit;
}

TEST(PluginCommandLine, VersionHelpAndUsageErrors) {
  struct Case {
    const char* args;
    int status;
    // Searched for anywhere in the output, so surrounding text may change freely. For the usage
    // errors the pattern is the offending argument itself: the message has to name it.
    const char* pattern;
  } cases[] = {
      {"--version", 0, "gantrel-provider-nivora [0-9]+\\.[0-9]+\\.[0-9]+\n"},
      {"--help", 0, "plug-in protocol"},
      {"--bogus", 1, "--bogus"},
      {"extra", 1, "extra"},
  };
  for (const Case& c : cases) {
    Exit exit = runPlugin(c.args);
    EXPECT_EQ(exit.status, c.status) << c.args << "\n" << exit.output;
    EXPECT_THAT(exit.output, ::testing::ContainsRegex(c.pattern)) << c.args;
  }
}

TEST(PluginSchema, ShowsTheSettings) {
  // The token in the environment is the default of key; it must not leak.
  auto plugin = startPlugin({{"NIVORA_API_TOKEN", "token-from-environment"}});
  ASSERT_TRUE(plugin);
  Json schema = result(*plugin, "GetSchema");
  // The whole answer is searched as text, so a leak is caught under any member, not only in the
  // default of key.
  EXPECT_EQ(schema.dump().find("token-from-environment"), std::string::npos);
  EXPECT_EQ(schema["protocol_version"], 1);
  EXPECT_EQ(schema["framework_version"], sdk::versionString());
  EXPECT_EQ(schema["diagnostics"], Json::array());

  const Json& settings = schema["provider"]["attributes"];
  // Pins the number of settings: a new one fails here until it gets its own checks below. ASSERT
  // stops the test because the lookups that follow go through a const reference, where
  // nlohmann::json requires the member to exist.
  ASSERT_EQ(settings.size(), 4u) << settings.dump();
  EXPECT_EQ(settings["api_url"]["description"], "URL of the Nivora API");
  EXPECT_EQ(settings["api_url"]["type"], "string");
  EXPECT_EQ(settings["api_url"]["optional"], true);
  // Adjacent literals are joined at compile time, so the expected URL follows the host the build
  // was configured with.
  EXPECT_EQ(settings["api_url"]["default"], "https://" NIVORA_PUBLIC_API_HOST "/v2");
  EXPECT_EQ(settings["auto_tag"]["description"],
            "Signals that the provider should automatically add a tag to all API calls denoting "
            "that the resource was created by Gantrel");
  EXPECT_EQ(settings["auto_tag"]["type"], "bool");
  EXPECT_EQ(settings["auto_tag"]["default"], false);
  EXPECT_EQ(settings["key"]["description"], "API token used to authenticate with the Nivora API");
  EXPECT_EQ(settings["key"]["type"], "string");
  EXPECT_EQ(settings["key"]["required"], true);
  EXPECT_EQ(settings["key"]["sensitive"], true);
  EXPECT_FALSE(settings["key"].contains("default"));
  EXPECT_EQ(settings["api_url"]["sensitive"], false);
  EXPECT_EQ(settings["requests_per_second"]["type"], "float");
  EXPECT_EQ(settings["requests_per_second"]["optional"], true);
  // nlohmann::json compares integers and floats by value, so a default served as 0 or as 0.0
  // passes.
  EXPECT_EQ(settings["requests_per_second"]["default"], 0);
  EXPECT_NE(settings["requests_per_second"]["description"], "");
}

TEST(PluginConfigure, SettingsEnvironmentAndErrors) {
  const std::string kURLError = "Error initializing Nivora: parsing Nivora API URL: ";
  // The token is sensitive: it must never come back in a diagnostic or the log.
  const std::string kKey = "tok3n-value";
  const std::string kTokenHint = "set NIVORA_API_TOKEN or the provider's `key`";
  // Expected when no value arrives at all, from the configuration or the environment. A key given
  // as "" gets past this check and fails later, at initialization, with the other text.
  const std::string kKeyMissing =
      "The attribute \"key\" is required, but no value was given; " + kTokenHint;
  struct Case {
    const char* name;
    PluginProcess::EnvChanges env;
    Json config;
    // For a bad URL only the prefix is fixed, which leaves the detail after "parsing Nivora API
    // URL: " open.
    std::string summary;  // the one error expected ("" for none); a prefix when it ends in ": "
    bool on_key = false;  // the error names the key attribute
  } cases[] = {
      {"key given", {}, {{"key", kKey}}, ""},
      {"key from the environment", {{"NIVORA_API_TOKEN", kKey}}, Json::object(), ""},
      {"key empty",
       {},
       {{"key", ""}},
       "Error initializing Nivora: Nivora API Token is required; " + kTokenHint},
      {"key missing", {}, Json::object(), kKeyMissing, true},
      {"environment key empty counts as unset",
       {{"NIVORA_API_TOKEN", ""}},
       Json::object(),
       kKeyMissing,
       true},
      {"bad api_url", {}, {{"key", kKey}, {"api_url", "http://exa mple.com/v2"}}, kURLError},
      {"bad api_url holding the token",
       {},
       {{"key", kKey}, {"api_url", "http://" + kKey + " host/v2"}},
       kURLError},
      {"bad api_url from the environment",
       {{"NIVORA_API_URL", "http://exa mple.com/v2"}},
       {{"key", kKey}},
       kURLError},
      {"environment api_url empty counts as unset", {{"NIVORA_API_URL", ""}}, {{"key", kKey}}, ""},
      {"auto_tag accepted", {}, {{"key", kKey}, {"auto_tag", true}}, ""},
      {"requests_per_second accepted", {}, {{"key", kKey}, {"requests_per_second", 2.5}}, ""},
      {"requests_per_second from the environment",
       {{"NIVORA_REQUESTS_PER_SECOND", "20"}},
       {{"key", kKey}},
       ""},
      {"negative requests_per_second",
       {},
       {{"key", kKey}, {"requests_per_second", -1}},
       "requests_per_second must be a number of requests per second from 0 (no limit) up, got -1"},
  };
  // The environment is fixed when a process starts, so each case needs a plug-in of its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = startPlugin(c.env);
    ASSERT_TRUE(plugin);
    Json diagnostics = result(*plugin, "ConfigureProvider", {{"config", c.config}})["diagnostics"];
    EXPECT_EQ(diagnostics.dump().find(kKey), std::string::npos) << diagnostics.dump();
    // The log is read only after the process has ended, so that lines written during shutdown are
    // searched for the token too.
    plugin->closeInput();
    EXPECT_EQ(plugin->waitExit(), 0);
    EXPECT_EQ(plugin->log().find(kKey), std::string::npos) << plugin->log();
    if (c.summary.empty()) {
      EXPECT_EQ(diagnostics, Json::array());
      continue;
    }
    // Exactly one error: a missing key must not be followed by a second complaint from
    // initialization. ASSERT also guards the [0] below.
    ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump();
    EXPECT_EQ(diagnostics[0]["severity"], "error");
    const std::string summary = diagnostics[0]["summary"];
    if (c.summary.ends_with(": ")) {
      EXPECT_TRUE(summary.starts_with(c.summary)) << summary;
    } else {
      EXPECT_EQ(summary, c.summary);
    }
    if (c.on_key) {
      EXPECT_EQ(diagnostics[0]["attribute"], Json::array({"key"}));
    }
  }
}

// One malformed request, the error it must get, the id that error carries
// and the error's text.
struct MalformedCase {
  const char* name;
  std::string line;
  // These are the JSON-RPC 2.0 codes: -32700 for text that does not parse, -32600 for an invalid
  // request, -32601 for an unknown method and -32602 for bad params. In the table an over-long
  // line counts as an invalid request, and a number beyond a double as bad params even when it is
  // the id.
  int code;
  // nullptr becomes JSON null, expected where no usable id can be taken from the line. Otherwise
  // the id must come back with its own type, as with "u" or 2.
  Json id;
  // Compared in full, including byte positions, which count from 1. In "this is not json" the t
  // could begin true, so the h at byte 2 is the first wrong one. The truncated request is 33 bytes
  // long and is reported at byte 34, just past its end.
  std::string data;
};

TEST(PluginInput, MalformedRequestsGetErrorsAndServingGoesOn) {
  const std::string kNotObject = "a request must be a JSON object";
  const std::string kOutOfRange = " is out of range (beyond a double)";
  // The limit is taken from the default ServeLimits, so the text follows a change of it, though
  // the lines sent must remain longer. The reported length leaves out the newline: 62 bytes before
  // the padding, 10 << 20 = 10485760 of padding and 3 after it make 10485825.
  const std::string kOverCap =
      " bytes is over the limit of " + std::to_string(sdk::ServeLimits{}.max_line) + " bytes";
  const MalformedCase cases[] = {
      {"not JSON", "this is not json", -32700, nullptr, "not valid JSON (at byte 2)"},
      {"truncated JSON", R"({"jsonrpc":"2.0","id":1,"method":)", -32700, nullptr,
       "not valid JSON (at byte 34)"},
      {"text after the request", R"({"jsonrpc":"2.0","id":12,"method":"GetSchema"} x)", -32700,
       nullptr, "not valid JSON (at byte 48)"},
      {"an array", "[1,2,3]", -32600, nullptr, kNotObject},
      {"a number", "42", -32600, nullptr, kNotObject},
      {"wrong jsonrpc", R"({"jsonrpc":"1.0","id":2,"method":"GetSchema"})", -32600, 2,
       R"(jsonrpc must be "2.0")"},
      {"no method", R"({"jsonrpc":"2.0","id":3})", -32600, 3, "method must be a string"},
      {"method a number", R"({"jsonrpc":"2.0","id":11,"method":5})", -32600, 11,
       "method must be a string"},
      {"id an object", R"({"jsonrpc":"2.0","id":{},"method":"GetSchema"})", -32600, nullptr,
       "id must be a string, a number or null"},
      // Of a repeated member the last counts.
      {"id and jsonrpc repeated",
       R"({"jsonrpc":"2.0","id":18,"id":19,"method":"GetSchema","jsonrpc":"1.0"})", -32600, 19,
       R"(jsonrpc must be "2.0")"},
      {"unknown method", R"({"jsonrpc":"2.0","id":"u","method":"Frobnicate"})", -32601, "u",
       R"(no method "Frobnicate")"},
      {"params an array", R"({"jsonrpc":"2.0","id":4,"method":"GetSchema","params":[]})", -32602, 4,
       "params must be an object"},
      {"config not an object",
       R"({"jsonrpc":"2.0","id":5,"method":"ConfigureProvider","params":{"config":5}})", -32602, 5,
       "params.config: expected an object"},
      {"config repeated, the last not an object",
       R"({"jsonrpc":"2.0","id":15,"method":"ValidateResourceConfig","params":{"type":"nivora_check","config":{},"config":5}})",
       -32602, 15, "params.config: expected an object"},
      {"config missing", R"({"jsonrpc":"2.0","id":6,"method":"ValidateProviderConfig"})", -32602, 6,
       "params.config: required, expected an object"},
      {"params null",
       R"({"jsonrpc":"2.0","id":16,"method":"ValidateProviderConfig","params":null})", -32602, 16,
       "params.config: required, expected an object"},
      {"type missing",
       R"({"jsonrpc":"2.0","id":7,"method":"ValidateResourceConfig","params":{"config":{}}})",
       -32602, 7, "params.type: required, expected a string"},
      {"type a number",
       R"({"jsonrpc":"2.0","id":14,"method":"PlanResourceChange","params":{"type":5,"prior_state":null,"config":{}}})",
       -32602, 14, "params.type: required, expected a string"},
      {"prior state a string",
       R"({"jsonrpc":"2.0","id":13,"method":"PlanResourceChange","params":{"type":"nivora_check","prior_state":"s","config":null}})",
       -32602, 13, "params.prior_state: expected an object or null"},
      {"import id a number",
       R"({"jsonrpc":"2.0","id":8,"method":"ImportResourceState","params":{"type":"x","id":1}})",
       -32602, 8, "params.id: required, expected a string"},
      {"look_for holding a number",
       R"({"jsonrpc":"2.0","id":17,"method":"LookUpResource","params":{"type":"nivora_check","look_for":{"a":1}}})",
       -32602, 17, "params.look_for.a: expected a string"},
      {"10 MB line",
       R"({"jsonrpc":"2.0","id":9,"method":"GetSchema","params":{"pad":")" +
           std::string(10 << 20, 'x') + R"("}})",
       -32600, 9, "request line of 10485825" + kOverCap},
      {"10 MB of garbage", std::string(10 << 20, '{'), -32600, nullptr,
       "request line of 10485760" + kOverCap},
      // A number beyond a double is answered under the request's id,
      // wherever the id stands.
      {"number out of range",
       R"({"jsonrpc":"2.0","id":10,"method":"ValidateProviderConfig","params":{"config":{"x":1e400}}})",
       -32602, 10, "the number that ends at byte 88" + kOutOfRange},
      {"number out of range before the id",
       R"({"jsonrpc":"2.0","params":{"config":{"a":[{"b":"}"}],"x":-2e999}},"id":"late","method":"X"})",
       -32602, "late", "the number that ends at byte 63" + kOutOfRange},
      {"id out of range", R"({"jsonrpc":"2.0","id":1e400,"method":"GetSchema"})", -32602, nullptr,
       "the number that ends at byte 27" + kOutOfRange},
  };
  // One process takes all the cases in turn, which is what shows that no bad line spoils the
  // handling of the next.
  auto plugin = startPlugin();
  ASSERT_TRUE(plugin);
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plugin->write(c.line + "\n"));
    // Read before the next line is sent, so the answer belongs to this case even when its id is
    // null.
    Json answer = nextAnswer(*plugin);
    EXPECT_EQ(answer["jsonrpc"], "2.0");
    // The answer is not const, so looking up an absent member yields null and the comparison fails
    // with the answer printed.
    EXPECT_EQ(answer["error"]["code"], c.code) << answer.dump();
    EXPECT_TRUE(answer["error"]["message"].is_string());
    EXPECT_EQ(answer["error"]["data"], c.data);
    EXPECT_EQ(answer["id"], c.id);
    // Still serving, and the next line is read afresh.
    EXPECT_TRUE(result(*plugin, "GetSchema").contains("provider"));
  }
  plugin->closeInput();
  EXPECT_EQ(plugin->waitExit(), 0);
}

TEST(PluginInput, AnOutOfRangeNumberNamesItsPosition) {
  auto plugin = startPlugin();
  ASSERT_TRUE(plugin);
  // The value starts at byte 60, after 59 bytes of request, and its five characters 1e400 end at
  // byte 64, the position expected below.
  ASSERT_TRUE(plugin->write(R"({"jsonrpc":"2.0","id":1,"method":"GetSchema","params":{"x":1e400}})"
                            "\n"));
  Json answer = nextAnswer(*plugin);
  EXPECT_EQ(answer["error"]["message"], "Invalid params");
  EXPECT_EQ(answer["error"]["data"],
            "the number that ends at byte 64 is out of range (beyond a double)");
}

// A burst of requests at the line cap, each a long list: what is queued and
// in flight is bounded by its text, and a decoded value costs a small
// multiple of its text, so the plug-in's peak stays far below what the
// burst would take at once.
TEST(PluginMemory, ABurstOfTheLargestRequestsStaysWithinItsBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
  Json tags = Json::array();
  // Each tag takes 6 bytes with its quotes and comma, so 690000 of them come to about 4.14 million
  // bytes, a little under the 4 MiB (4194304) checked below. Short strings make decoding costly
  // compared with the text.
  for (int i = 0; i < 690000; ++i)
    tags.push_back("a:b");
  const std::string line = Json{{"jsonrpc", "2.0"},
                                {"id", 1},
                                {"method", "ValidateResourceConfig"},
                                {"params",
                                 {{"type", "nivora_check"},
                                  {"config",
                                   {{"name", "x"},
                                    {"statsd", {{{"source_ip", "10.0.0.5"}}}},
                                    {"metric", {{{"name", "m"}, {"type", "numeric"}}}},
                                    {"tags", std::move(tags)}}}}}}
                               .dump() +
                           "\n";
  // Changes to the count or the tag text have to keep the line under this size; a refused line
  // would never be decoded, and the peak would say nothing.
  ASSERT_LT(line.size(), size_t{4} << 20);
  auto plugin = startPlugin();
  ASSERT_TRUE(plugin);
  constexpr int kBurst = 4;
  std::string burst;
  for (int i = 0; i < kBurst; ++i)
    burst += line;
  // All four lines are written before an answer is read, so the plug-in has the whole burst to
  // deal with at once.
  ASSERT_TRUE(plugin->write(burst));
  for (int i = 0; i < kBurst; ++i) {
    // Longer than the default 10 s, since each request has to decode and validate hundreds of
    // thousands of values.
    auto answer = plugin->read(60s);
    ASSERT_TRUE(answer) << i;
    // Only the first 300 characters are printed, to keep a failure readable if the answer is huge.
    EXPECT_TRUE((*answer)["result"]["diagnostics"].empty()) << answer->dump().substr(0, 300);
  }
  // Must be read while the process is alive, because its memory figures are gone once it exits,
  // and after the last answer, so that the peak covers the whole burst.
  std::ifstream status("/proc/" + std::to_string(plugin->pid()) + "/status");
  std::string key;
  size_t peak_kib = 0;
  // Reads word by word: after the word "VmHWM:", the peak resident size, the next word is the
  // number in KiB. Other words are passed over.
  while (status >> key) {
    if (key == "VmHWM:") status >> peak_kib;
  }
  // A field that was not found leaves 0, which would pass the upper bound below without measuring
  // anything.
  ASSERT_GT(peak_kib, 0u);
  // Four at once in the former value form came to some 1.1 GB.
  EXPECT_LT(peak_kib * 1024, 60 * line.size()) << peak_kib << " KiB";
  plugin->closeInput();
  EXPECT_EQ(plugin->waitExit(), 0);
}

TEST(PluginInput, ValueOfTheWrongKindIsAnErrorDiagnostic) {
  auto plugin = startPlugin();
  ASSERT_TRUE(plugin);
  // A key of the wrong kind is a fault in the user's configuration, so it comes as a diagnostic
  // inside a normal result. Only a config that is not an object at all gets a JSON-RPC error.
  Json diagnostics = result(*plugin, "ValidateProviderConfig",
                            {{"config", {{"key", Json::array({"a"})}}}})["diagnostics"];
  ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump();
  EXPECT_EQ(diagnostics[0]["severity"], "error");
  EXPECT_EQ(diagnostics[0]["attribute"], Json::array({"key"}));
  // Values are never quoted back.
  EXPECT_EQ(diagnostics[0]["summary"].get<std::string>().find("\"a\""), std::string::npos);
}

TEST(PluginInput, UnknownTypeIsAnErrorDiagnostic) {
  auto plugin = startPlugin();
  ASSERT_TRUE(plugin);
  auto answer = plugin->request(
      "PlanResourceChange",
      {{"type", "nivora_nothing"}, {"prior_state", nullptr}, {"config", Json::object()}});
  ASSERT_TRUE(answer);
  // This local hides the helper function result for the rest of the test.
  const Json& result = (*answer)["result"];
  EXPECT_EQ(result["planned_state"], nullptr);
  ASSERT_EQ(result["diagnostics"].size(), 1u);
  EXPECT_EQ(result["diagnostics"][0]["summary"], "Unknown resource type \"nivora_nothing\"");
}

TEST(PluginConcurrency, FiftyRequestsInFlightAllGetAnswers) {
  auto plugin = startPlugin();
  ASSERT_TRUE(plugin);
  const char* methods[] = {"GetSchema", "ValidateProviderConfig", "Frobnicate"};
  std::set<int> expected;
  for (int id = 0; id < 50; ++id) {
    // The remainder picks the method: 0 is GetSchema, 1 ValidateProviderConfig and 2 the unknown
    // Frobnicate. Ids 0 to 49 thus give 17, 17 and 16 requests.
    const char* method = methods[id % 3];
    Json params = Json::object();
    // Only ValidateProviderConfig needs a config; without one it would answer with an error and
    // break the check on remainders below.
    if (id % 3 == 1) params["config"] = {{"key", "k"}};
    ASSERT_TRUE(plugin->call(id, method, params));
    expected.insert(id);
  }
  std::set<int> answered;
  for (int i = 0; i < 50; ++i) {
    // Answers may come in any order, so each is matched by its id and not by its place.
    Json answer = nextAnswer(*plugin);
    ASSERT_TRUE(answer["id"].is_number()) << "only " << i << " answers";
    int id = answer["id"].get<int>();
    EXPECT_TRUE(answered.insert(id).second) << "answered twice: " << id;
    // Only ids 2, 5, 8 and so on up to 47 may carry an error, so an answer sent under another
    // request's id is likely to show here.
    EXPECT_EQ(answer.contains("error"), id % 3 == 2) << answer.dump();
  }
  EXPECT_EQ(answered, expected);
}

TEST(PluginShutdown, EndOfInputEndsTheProcessAfterAnswering) {
  auto plugin = startPlugin();
  ASSERT_TRUE(plugin);
  // An interrupt meant for the host (Ctrl-C reaches the whole process group)
  // must not end the plug-in while operations are under way.
  ASSERT_TRUE(result(*plugin, "GetSchema").contains("provider"));
  // Goes to this one process, not to a group, so the test itself is not interrupted. The answer
  // read just before shows that the plug-in was already serving when the signal came.
  ASSERT_EQ(::kill(plugin->pid(), SIGINT), 0);
  for (int id = 0; id < 20; ++id)
    ASSERT_TRUE(plugin->call(id, "GetSchema"));
  // Closed without reading an answer first, so requests may still be queued or in progress when
  // the plug-in sees end of input. It has to finish all 20 before it exits.
  plugin->closeInput();
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(plugin->read()) << "answer " << i << " lost";
  EXPECT_EQ(plugin->waitExit(), 0);
  // The process has ended, so this meets end of output; a line here would be a twenty-first
  // answer.
  EXPECT_FALSE(plugin->read(100ms)) << "nothing after the last answer";
}

}  // namespace
}  // namespace testing_plugin
