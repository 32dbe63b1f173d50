// The wire text of values and states written straight from them, without
// building a JSON document first. The bytes are exactly those of the
// document that protocol_json.h builds, dumped compact with its keys in
// ascending order and invalid UTF-8 replaced: an answer carries whole states,
// and building and dumping a document for each of them cost more than the
// rest of a plan.
#ifndef SDK_PROTOCOL_TEXT_H_
#define SDK_PROTOCOL_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "sdk/protocol_json.h"

namespace sdk {

// j.dump(-1, ' ', false, Json::error_handler_t::replace): invalid UTF-8
// from a provider or the service must not end an answer.
std::string dumpText(const Json& j);
void appendJsonText(std::string& out, const Json& j);

// The text of Json(text).
void appendStringText(std::string& out, std::string_view text);

// The text of encodeValue(value).
void appendValueText(std::string& out, const Value& value);

// The text of encodePath(path).
void appendPathText(std::string& out, const AttributePath& path);

// The text of encodeDiagnostics(diagnostics): an answer may carry one for
// each element of a large list.
void appendDiagnosticsText(std::string& out, const Diagnostics& diagnostics);

// The text of encodeState(schema, state), or "null" for no state.
void appendStateText(std::string& out, const Schema& schema, const std::optional<State>& state);

}  // namespace sdk

#endif  // SDK_PROTOCOL_TEXT_H_
