#include "host/provider.h"

#include "base/format.h"

namespace host {

bool Answer::failed() const {
  for (const auto& d : diagnostics) {
    if (d.error) return true;
  }
  return false;
}

std::string Answer::errorText() const {
  std::string out;
  for (const auto& d : diagnostics) {
    if (!d.error) continue;
    if (!out.empty()) out += "; ";
    out += d.attribute.empty() ? d.summary : d.attribute + ": " + d.summary;
  }
  return out;
}

base::Result<Answer> ProviderClient::call(std::string_view method, std::string_view params,
                                          const CallOptions& options) {
  auto result = plugin_.call(method, params, options);
  if (!result) return std::unexpected(result.error());
  Answer answer;
  if (auto diagnostics = result->find("diagnostics");
      diagnostics != result->end() && diagnostics->is_array()) {
    // Taken apart where they lie: the texts move out, since the list goes.
    for (auto& d : *diagnostics) {
      if (!d.is_object()) continue;
      Diagnostic diagnostic;
      diagnostic.error = d.value("severity", std::string("error")) != "warning";
      if (auto summary = d.find("summary"); summary != d.end() && summary->is_string()) {
        diagnostic.summary = std::move(summary->get_ref<std::string&>());
      }
      if (auto attribute = d.find("attribute"); attribute != d.end() && attribute->is_array()) {
        diagnostic.attribute = attributePathText(*attribute);
        diagnostic.path = std::move(*attribute);
      }
      answer.diagnostics.push_back(std::move(diagnostic));
    }
    result->erase("diagnostics");
  }
  answer.result = std::move(*result);
  return answer;
}

}  // namespace host
