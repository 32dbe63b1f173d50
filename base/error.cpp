/*
 * Builds new error texts from existing ones, either by prefixing a label or by filling
 * placeholders in a template.
 */
#include "base/error.h"

#include "base/format.h"

namespace base {

Error wrap(std::string_view label, const Error& inner) {
  std::string text;
  text.reserve(label.size() + 2 + inner.text.size());
  text.append(label).append(": ").append(inner.text);
  return Error(std::move(text));
}

std::string withErrorText(std::string_view tmpl, const Error& inner) {
  static constexpr std::string_view kPlaceholder = "{{err}}";
  std::string text;
  size_t pos = 0;
  while (true) {
    size_t hit = tmpl.find(kPlaceholder, pos);
    if (hit == std::string_view::npos) break;
    text.append(tmpl.substr(pos, hit - pos)).append(inner.text);
    // The search resumes after the placeholder in the template, not in the output, so an inserted
    // text that itself contains "{{err}}" is not expanded.
    pos = hit + kPlaceholder.size();
  }
  text.append(tmpl.substr(pos));
  return text;
}

}  // namespace base
