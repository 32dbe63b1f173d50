#include "sdk/scrub.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "sdk/convert.h"
#include "sdk/walk.h"

namespace sdk {
namespace {

// Shorter secrets are masked only where they stand as a value: replacing a
// one-letter text everywhere would mangle every word that holds it, and the
// pattern of the placeholders would give the letter away.
constexpr size_t kShortSecret = 8;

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

void replaceAll(std::string& text, const std::string& from, std::string_view to);

// The body of a JSON string holding the text, as the usual writers escape
// it; html also escapes <, > and & (as the service's records are written).
std::string jsonEscaped(std::string_view text, bool html) {
  std::string out =
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out = out.substr(1, out.size() - 2);
  if (html) {
    for (const auto& [from, to] : {std::pair<std::string, std::string_view>{"<", "\\u003c"},
                                   {">", "\\u003e"},
                                   {"&", "\\u0026"}})
      replaceAll(out, from, to);
  }
  return out;
}

void replaceAll(std::string& text, const std::string& from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool wordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// True when the form stands in the text on its own, not inside a word.
bool standsAlone(std::string_view text, std::string_view form) {
  for (size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1)) {
    const size_t end = at + form.size();
    if ((at == 0 || !wordChar(text[at - 1]) || !wordChar(form.front())) &&
        (end == text.size() || !wordChar(text[end]) || !wordChar(form.back()))) {
      return true;
    }
  }
  return false;
}

struct Forms {
  std::vector<std::string> anywhere;  // replaced wherever they occur
  std::vector<std::string> alone;     // short bare forms: a text showing one is withheld
};

Forms formsOf(const std::vector<std::string>& secrets) {
  Forms forms;
  auto add = [](std::vector<std::string>& to, std::string form) {
    if (std::find(to.begin(), to.end(), form) == to.end()) to.push_back(std::move(form));
  };
  for (const std::string& s : secrets) {
    const std::string bare[] = {s, jsonEscaped(s, false), jsonEscaped(s, true)};
    add(forms.anywhere, base::quote(s));
    for (const std::string& b : bare) {
      add(forms.anywhere, "\"" + b + "\"");
      add(s.size() >= kShortSecret ? forms.anywhere : forms.alone, b);
    }
  }
  // Longer forms first, so that a secret holding another is replaced whole
  // and a quoted form before the bare text inside it.
  std::stable_sort(forms.anywhere.begin(), forms.anywhere.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return forms;
}

std::string scrubWith(std::string text, const Forms& forms) {
  for (const std::string& f : forms.anywhere)
    replaceAll(text, f, kSensitivePlaceholder);
  if (forms.alone.empty()) return text;
  // The placeholder's own words must not count as a short secret.
  std::string probe = text;
  replaceAll(probe, kSensitivePlaceholder, " ");
  for (const std::string& f : forms.alone) {
    if (standsAlone(probe, f)) return kWithheldMessage;
  }
  return text;
}

}  // namespace

bool holdsSecrets(const Attribute& attribute) {
  if (attribute.sensitive) return true;
  if (!attribute.isBlock()) return false;
  for (const auto& [name, inner] : attribute.block->schema) {
    if (holdsSecrets(*inner)) return true;
  }
  return false;
}

void collectSecrets(const Schema& schema, const Value::Map& values,
                    std::vector<std::string>& secrets) {
  forEachGiven(schema, values, [&](const std::string&, const Attribute* attr, const Value& v) {
    if (attr == nullptr) return;
    if (attr->sensitive) {
      addTexts(v, secrets);
    } else if (attr->isBlock()) {
      for (const Value& e : v.items())
        collectSecrets(attr->block->schema, e.asMap(), secrets);
    }
  });
}

std::string scrubText(std::string text, const std::vector<std::string>& secrets) {
  if (secrets.empty()) return text;
  return scrubWith(std::move(text), formsOf(secrets));
}

void scrubDiagnostics(Diagnostics& diagnostics, const std::vector<std::string>& secrets) {
  if (secrets.empty() || diagnostics.empty()) return;
  const Forms forms = formsOf(secrets);
  for (Diagnostic& d : diagnostics)
    d.summary = scrubWith(std::move(d.summary), forms);
}

}  // namespace sdk
