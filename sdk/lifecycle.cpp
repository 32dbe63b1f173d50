#include "sdk/lifecycle.h"

namespace sdk {

// Provisional bodies; the full lifecycle follows.
namespace {
Diagnostics notYet() {
  return {Diagnostic{Diagnostic::Severity::kError, "not implemented", {}}};
}
}  // namespace

std::string pathText(const AttributePath& path) {
  std::string out;
  for (const PathStep& step : path) {
    if (!out.empty()) out += '.';
    if (const auto* name = std::get_if<std::string>(&step)) {
      out += *name;
    } else {
      out += std::to_string(std::get<int64_t>(step));
    }
  }
  return out;
}

bool hasErrors(const Diagnostics& diagnostics) {
  for (const Diagnostic& d : diagnostics) {
    if (d.severity == Diagnostic::Severity::kError) return true;
  }
  return false;
}

ProviderInstance::ProviderInstance(std::shared_ptr<const Provider> definition)
    : definition_(std::move(definition)) {}

Diagnostics ProviderInstance::validateProviderConfig(const Value::Map&) const {
  return notYet();
}
Diagnostics ProviderInstance::validateResourceConfig(std::string_view, const Value::Map&) const {
  return notYet();
}
Diagnostics ProviderInstance::validateDataSourceConfig(std::string_view, const Value::Map&) const {
  return notYet();
}
Diagnostics ProviderInstance::configure(const Value::Map&) {
  return notYet();
}
bool ProviderInstance::configured() const {
  std::lock_guard<std::mutex> lock(mu_);
  return context_ != nullptr;
}
PlanResult ProviderInstance::planResourceChange(std::string_view, const std::optional<State>&,
                                                const std::optional<Value::Map>&) const {
  return PlanResult{std::nullopt, {}, notYet()};
}
ApplyResult ProviderInstance::applyResourceChange(std::string_view, const std::optional<State>&,
                                                  const std::optional<State>&,
                                                  const std::optional<Value::Map>&) const {
  return ApplyResult{std::nullopt, notYet()};
}
ReadResult ProviderInstance::readResource(std::string_view, const State&) const {
  return ReadResult{std::nullopt, notYet()};
}
ImportResult ProviderInstance::importResourceState(std::string_view, std::string_view) const {
  return ImportResult{{}, notYet()};
}
ReadDataSourceResult ProviderInstance::readDataSource(std::string_view, const Value::Map&) const {
  return ReadDataSourceResult{std::nullopt, notYet()};
}
std::shared_ptr<const Context> ProviderInstance::context() const {
  std::lock_guard<std::mutex> lock(mu_);
  return context_;
}

}  // namespace sdk
