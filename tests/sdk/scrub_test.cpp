/*
 * Runs each message with its secrets through scrubText and scrubDiagnostics and expects the same
 * masked text from both. A long secret is masked wherever it stands, whether raw, quoted or
 * JSON-escaped. A short one is masked only inside quotes; standing alone, it causes the whole
 * message to be replaced by kWithheldMessage.
 */
#include "sdk/scrub.h"

#include <gtest/gtest.h>

namespace sdk {
namespace {

struct ScrubCase {
  const char* name;
  std::vector<std::string> secrets;
  std::string text, scrubbed;
};

// Masking a quoted secret removes its quotes too. The secret "value" is also a word of the
// placeholder, and the inserted placeholder must come out whole.
const ScrubCase kScrubCases[] = {
    {"a long secret anywhere, raw and quoted",
     {"hunter2-long"},
     "key hunter2-long refused; \"hunter2-long\" again",
     "key (sensitive value) refused; (sensitive value) again"},
    {"a service error echoing the secret JSON-escaped",
     {"p&ss<word>"},
     R"(API response code 400: {"secret":"p\u0026ss\u003cword\u003e"})",
     "API response code 400: {\"secret\":(sensitive value)}"},
    {"escaped quotes and backslashes in a long secret",
     {R"(a"b\c-long)"},
     R"(body {"k":"a\"b\\c-long"} and raw a"b\c-long)",
     "body {\"k\":(sensitive value)} and raw (sensitive value)"},
    {"a short secret is masked where it is quoted, words keep their letters",
     {"e"},
     "the key \"e\" was not specified",
     "the key (sensitive value) was not specified"},
    {"a short secret standing alone withholds the message",
     {"e"},
     "key e refused",
     kWithheldMessage},
    {"a short secret JSON-escaped and standing alone",
     {"p&s"},
     R"(got p\u0026s back)",
     kWithheldMessage},
    {"a short secret quoted JSON-escaped",
     {"p&s"},
     R"({"key":"p\u0026s"})",
     "{\"key\":(sensitive value)}"},
    {"a short secret that is a word of the placeholder",
     {"value"},
     "the key \"value\" is wrong",
     "the key (sensitive value) is wrong"},
    {"no secret in the text", {"abc"}, "nothing to hide here", "nothing to hide here"},
};

TEST(ScrubTest, SecretsNeverShowAndShortOnesAreNotGivenAway) {
  for (const ScrubCase& c : kScrubCases) {
    EXPECT_EQ(scrubText(c.text, c.secrets), c.scrubbed) << c.name;
    // The diagnostics are changed in place, so the summary is checked after the call.
    Diagnostics diagnostics = {{Diagnostic::Severity::kError, c.text, {}}};
    scrubDiagnostics(diagnostics, c.secrets);
    EXPECT_EQ(diagnostics[0].summary, c.scrubbed) << c.name;
  }
}

}  // namespace
}  // namespace sdk
