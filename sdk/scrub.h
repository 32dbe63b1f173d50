// Keeps sensitive values out of messages: the texts of an operation's
// sensitive values are replaced, raw and in %q-quoted form, by a placeholder
// in every diagnostic and log line the layer writes.
#ifndef SDK_SCRUB_H_
#define SDK_SCRUB_H_

#include <string>
#include <vector>

#include "sdk/lifecycle.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace sdk {

inline constexpr const char* kSensitivePlaceholder = "(sensitive value)";

// Adds the texts of the sensitive values among values (inside blocks too).
void collectSecrets(const Schema& schema, const Value::Map& values,
                    std::vector<std::string>& secrets);

std::string scrubText(std::string text, const std::vector<std::string>& secrets);
void scrubDiagnostics(Diagnostics& diagnostics, const std::vector<std::string>& secrets);

}  // namespace sdk

#endif  // SDK_SCRUB_H_
