#include "sdk/scrub.h"

#include <algorithm>

#include "base/format.h"
#include "sdk/convert.h"

namespace sdk {
namespace {

void addTexts(const Value& v, std::vector<std::string>& secrets) {
  switch (v.kind()) {
    case Value::Kind::kList:
    case Value::Kind::kSet:
      for (const Value& e : v.items())
        addTexts(e, secrets);
      return;
    case Value::Kind::kMap:
      for (const auto& [k, e] : v.asMap())
        addTexts(e, secrets);
      return;
    default:
      if (std::string t = scalarText(v); !t.empty()) secrets.push_back(std::move(t));
  }
}

void replaceAll(std::string& text, const std::string& from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void collectSecrets(const Schema& schema, const Value::Map& values,
                    std::vector<std::string>& secrets) {
  for (const auto& [name, v] : values) {
    auto it = schema.find(name);
    if (it == schema.end()) continue;
    const Attribute& attr = *it->second;
    if (attr.sensitive) {
      addTexts(v, secrets);
    } else if (attr.isBlock()) {
      for (const Value& e : v.items())
        collectSecrets(attr.block->schema, e.asMap(), secrets);
    }
  }
}

std::string scrubText(std::string text, const std::vector<std::string>& secrets) {
  if (secrets.empty()) return text;
  // Longer texts first, so that a secret holding another is replaced whole;
  // the quoted form first, since its escapes differ from the raw text.
  std::vector<std::string> forms;
  for (const std::string& s : secrets) {
    forms.push_back(base::quote(s));
    forms.push_back(s);
  }
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& f : forms)
    replaceAll(text, f, kSensitivePlaceholder);
  return text;
}

void scrubDiagnostics(Diagnostics& diagnostics, const std::vector<std::string>& secrets) {
  for (Diagnostic& d : diagnostics)
    d.summary = scrubText(std::move(d.summary), secrets);
}

}  // namespace sdk
