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

std::string attributePathText(const Json& path) {
  std::string out;
  if (!path.is_array()) return out;
  for (const auto& step : path) {
    if (step.is_number_integer()) {
      out += base::format("[%d]", step.get<int64_t>());
    } else if (step.is_string()) {
      if (!out.empty()) out += ".";
      out += step.get<std::string>();
    }
  }
  return out;
}

base::Result<Answer> ProviderClient::call(std::string_view method, const Json& params) {
  auto result = plugin_.call(method, params);
  if (!result) return std::unexpected(result.error());
  Answer answer;
  if (auto diagnostics = result->find("diagnostics");
      diagnostics != result->end() && diagnostics->is_array()) {
    for (const auto& d : *diagnostics) {
      if (!d.is_object()) continue;
      Diagnostic diagnostic;
      diagnostic.error = d.value("severity", std::string("error")) != "warning";
      if (auto summary = d.find("summary"); summary != d.end() && summary->is_string()) {
        diagnostic.summary = *summary;
      }
      if (auto attribute = d.find("attribute"); attribute != d.end()) {
        diagnostic.attribute = attributePathText(*attribute);
      }
      answer.diagnostics.push_back(std::move(diagnostic));
    }
    result->erase("diagnostics");
  }
  answer.result = std::move(*result);
  return answer;
}

}  // namespace host
