// Assertions on the answers of a plug-in under test.
#ifndef TESTS_PROTOCOL_ANSWERS_H_
#define TESTS_PROTOCOL_ANSWERS_H_

#include <string_view>

#include <gtest/gtest.h>

#include "tests/protocol/plugin_process.h"

namespace testing_plugin {

// The result of one request, or null (and a failure) when no proper answer came.
inline Json result(PluginProcess& plugin, std::string_view method,
                   const Json& params = Json::object()) {
  std::optional<Json> answer = plugin.request(method, params);
  if (!answer || answer->is_discarded() || !answer->contains("result")) {
    ADD_FAILURE() << method << ": no result: " << (answer ? answer->dump() : "nothing");
    return nullptr;
  }
  return (*answer)["result"];
}

// The next line, which must be a JSON-RPC answer.
inline Json nextAnswer(PluginProcess& plugin) {
  std::optional<Json> answer = plugin.read();
  if (!answer || answer->is_discarded() || !answer->is_object()) {
    ADD_FAILURE() << "no answer, or not JSON";
    return nullptr;
  }
  return *answer;
}

}  // namespace testing_plugin

#endif  // TESTS_PROTOCOL_ANSWERS_H_
