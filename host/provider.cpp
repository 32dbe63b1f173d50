/*
 * Sends one method to the plug-in and sorts the reply into an Answer: state members stay JSON
 * text, diagnostics become structs, and what remains is the parsed result. The reply comes in one
 * of two forms, and both end in the same split. A call that gets no reply is the error of the
 * Result, while a failure the plug-in reports is a diagnostic inside a successful Result, so
 * callers check both the Result and failed().
 */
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
    // An error "a" without an attribute, then an error "b" on attribute "x", give "a; x: b".
    if (!out.empty()) out += "; ";
    out += d.attribute.empty() ? d.summary : d.attribute + ": " + d.summary;
  }
  return out;
}

const std::string* Answer::state(std::string_view name) const {
  auto it = states.find(name);
  return it == states.end() ? nullptr : &it->second;
}

namespace {

constexpr std::string_view kStateMembers[] = {"new_state", "planned_state", "state"};

bool holdsState(std::string_view member) {
  for (std::string_view name : kStateMembers) {
    if (member == name) return true;
  }
  return false;
}

}  // namespace

base::Result<Answer> ProviderClient::call(std::string_view method, std::string_view params,
                                          const CallOptions& options) {
  auto called = plugin_.call(method, params, options);
  if (!called) return std::unexpected(called.error());
  Answer answer;
  // A result in the compact form is taken apart without parsing its states.
  Json* result = &called->value;
  if (!called->text.empty()) {
    *result = Json::object();
    const std::string_view whole = called->text;
    for (const MemberSpan& span : called->members) {
      const std::string_view member = whole.substr(span.key, span.key_size);
      const std::string_view text = whole.substr(span.value, span.value_size);
      if (holdsState(member)) {
        answer.states.emplace(member, text);
      } else {
        (*result)[std::string(member)] = parseText(text);
      }
    }
  } else {
    // A reply that is already parsed has its states written back to text and removed, so that
    // result lacks them in both forms.
    for (std::string_view member : kStateMembers) {
      auto it = result->find(member);
      if (it == result->end()) continue;
      answer.states.emplace(member, compact(*it));
      result->erase(it);
    }
  }
  if (auto diagnostics = result->find("diagnostics");
      diagnostics != result->end() && diagnostics->is_array()) {
    // Taken apart where they lie: the texts move out, since the list goes.
    for (auto& d : *diagnostics) {
      if (!d.is_object()) continue;
      Diagnostic diagnostic;
      // Just "warning" makes a warning: a missing or unfamiliar severity counts as an error, so
      // that a failure is not passed over.
      diagnostic.error = d.value("severity", std::string("error")) != "warning";
      if (auto summary = d.find("summary"); summary != d.end() && summary->is_string()) {
        diagnostic.summary = std::move(summary->get_ref<std::string&>());
      }
      if (auto attribute = d.find("attribute"); attribute != d.end() && attribute->is_array()) {
        // The path text is built first, since the next line moves the array away.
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
