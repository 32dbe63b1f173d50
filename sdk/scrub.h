// Keeps sensitive values out of messages: the texts of an operation's
// sensitive values are replaced by a placeholder in every diagnostic and log
// line the layer writes, raw, %q-quoted and JSON-escaped (a service error may
// echo a value as it was sent). A short secret is replaced only where it is
// quoted; a message that shows one otherwise is withheld whole, since
// replacing a letter or two everywhere would show what they are.
#ifndef SDK_SCRUB_H_
#define SDK_SCRUB_H_

#include <string>
#include <vector>

#include "sdk/lifecycle.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

inline constexpr const char* kSensitivePlaceholder = "(sensitive value)";
inline constexpr const char* kWithheldMessage =
    "(a message that would show a sensitive value is withheld)";

// True when the attribute is sensitive or is a block that holds a sensitive
// attribute at any depth: the only ones whose values hold secrets.
bool holdsSecrets(const Attribute& attribute);

// Adds the texts of the sensitive values among values (inside blocks too).
void collectSecrets(const Schema& schema, const Value::Map& values,
                    std::vector<std::string>& secrets);

std::string scrubText(std::string text, const std::vector<std::string>& secrets);
void scrubDiagnostics(Diagnostics& diagnostics, const std::vector<std::string>& secrets);

}  // namespace sdk

#endif  // SDK_SCRUB_H_
