/*
 * Builds the provider definition in-process, sends one GetSchema request through the protocol
 * handler and returns the parsed result, or a failure carrying the raw answer or the summary of
 * the first error diagnostic.
 */
#include "refdocs/served_schema.h"

#include <memory>

#include "nivora/provider.h"
#include "sdk/protocol_rpc.h"

namespace refdocs {

base::Result<Json> servedSchema() {
  auto definition = std::make_shared<const sdk::Provider>(nivora::Provider());
  sdk::ProtocolHandler handler(definition, sdk::checkProvider(*definition));
  const std::string answer =
      handler.handle(R"({"jsonrpc":"2.0","id":1,"method":"GetSchema","params":{}})");
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // test turns into a failure.
  Json parsed = Json::parse(answer, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("result")) {
    return base::fail("the plug-in answered GetSchema with " + answer);
  }
  Json result = std::move(parsed["result"]);
  for (const Json& d : result.value("diagnostics", Json::array())) {
    if (d.value("severity", "") == "error") {
      return base::fail("the plug-in's schema: " + d.value("summary", std::string()));
    }
  }
  return result;
}

}  // namespace refdocs
