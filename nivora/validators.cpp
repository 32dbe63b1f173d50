/*
 * Builds the functions that check configured values and answer with errors or, for check types, a
 * warning; an empty result means acceptance. The factories store the attribute name and the limits
 * in a lambda that runs later, once per value. Patterns go through BuiltInPattern, which compiles
 * at the first match and then reuses the result. Shared helpers do most of the work: validateCID
 * for identifiers, numberBound and validateDurationBound for limits, and validateEntries for maps.
 */
#include "nivora/validators.h"

#include <re2/re2.h>

#include <cstdlib>
#include <set>
#include <type_traits>
#include <utility>

#include "base/duration.h"
#include "base/error.h"
#include "base/format.h"
#include "base/log.h"
#include "base/url.h"

namespace nivora {

std::shared_ptr<const re2::RE2> mustCompilePattern(std::string_view pattern) {
  re2::RE2::Options options;
  options.set_log_errors(false);  // the message goes into our own line below
  auto re =
      std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) {
    base::logf("[FATAL] invalid regular expression %q: %s", pattern, re->error());
    std::exit(1);
  }
  return re;
}

const re2::RE2& BuiltInPattern::compiled() const {
  // Threads that arrive during the first compilation wait for it, and later calls find it done.
  // compiled_ is not written again, so it can be read without a lock, and the returned reference
  // holds as long as this object lives.
  std::call_once(once_, [this] { compiled_ = mustCompilePattern(pattern_); });
  return *compiled_;
}

namespace {

// PartialMatch looks for the pattern anywhere in the text, so a pattern without "^" and "$"
// accepts a text that merely contains a match.
bool matches(const re2::RE2& re, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

// RE2's "." leaves out "\n", so this needs one character other than a line break.
const re2::RE2& anyTextPattern() {
  static const BuiltInPattern pattern(".+");
  return pattern.compiled();
}
const re2::RE2& noWhitespacePattern() {
  static const BuiltInPattern pattern(R"(^[\S]+$)");
  return pattern.compiled();
}

// Checks every key and, for a key that passes, its value against one pattern;
// one error per failing entry.
sdk::ValidateResult validateEntries(const sdk::Value& value, const re2::RE2& re,
                                    std::string_view key_message, std::string_view value_message) {
  sdk::ValidateResult result;
  for (const auto& [key, entry] : value.asMap()) {
    if (!matches(re, key)) {
      // The messages are formats chosen by the caller: key_message has one placeholder, for the
      // key, and value_message has two, for the key and then the value. The else keeps a bad key
      // from drawing a second error for its value.
      result.errors.emplace_back(base::format(key_message, key));
    } else if (!matches(re, entry.asString())) {
      result.errors.emplace_back(base::format(value_message, key, entry.asString()));
    }
  }
  return result;
}

sdk::ValidateResult oneError(std::string text) {
  sdk::ValidateResult result;
  result.errors.emplace_back(std::move(text));
  return result;
}

// A validator that accepts a text matching a built-in pattern and otherwise
// reports "Invalid <name> specified (<value>)".
sdk::ValidateFunc validateCID(std::string_view name, const BuiltInPattern& re) {
  // The name is copied, but the pattern is held by reference, so it must outlive the validator.
  // The callers pass function-local statics for this reason.
  return [name = std::string(name), &re](const sdk::Value& value,
                                         std::string_view) -> sdk::ValidateResult {
    const std::string& text = value.asString();
    if (matches(re.compiled(), text)) return {};
    return oneError(base::format("Invalid %s specified (%q)", name, text));
  };
}

// The known check types. Besides the service's catalogue of check kinds, the
// last three are the kinds of the service's own host agent and resource monitor.
const std::set<std::string, std::less<>>& knownCheckTypes() {
  // The comparator std::less<> lets isKnownCheckType look up a string_view without building a
  // string. An entry such as "http,apache" is one whole type; the comma is not a separator, and a
  // text has to equal an entry completely.
  static const std::set<std::string, std::less<>> types = {
      "quelm",
      "cim",
      "nivorawindowsagent",
      "collectd",
      "composite",
      "dcm",
      "dhcp",
      "dns",
      "elasticsearch",
      "external",
      "ganglia",
      "googleanalytics",
      "haproxy",
      "http",
      "http,apache",
      "httptrap",
      "imap",
      "jmx",
      "json",
      "json,couchdb",
      "json,mongodb",
      "json,riak",
      "ldap",
      "memcached",
      "munin",
      "mysql",
      "newrelic_rpm",
      "nginx",
      "nrpe",
      "ntp",
      "oracle",
      "ping_icmp",
      "pop3",
      "postgres",
      "redis",
      "smtp",
      "snmp",
      "snmp,momentum",
      "sqlserver",
      "ssh2",
      "statsd",
      "tcp",
      "varnish",
      "keynote",
      "keynote_pulse",
      "cloudwatch",
      "ec_console",
      "mongodb",
      "nivora_agent",
      "nivora_monitor",
      "nivora_resmon",
  };
  return types;
}

}  // namespace

bool isKnownCheckType(std::string_view type) {
  return knownCheckTypes().contains(type);
}

sdk::ValidateFunc validateRegexp(std::string_view name, std::string_view pattern) {
  // BuiltInPattern contains a once_flag and can be neither copied nor moved, so the lambda holds
  // it through a shared pointer. Copies of the validator then share one pattern, compiled once.
  return
      [name = std::string(name), re = std::make_shared<const BuiltInPattern>(std::string(pattern))](
          const sdk::Value& value, std::string_view) -> sdk::ValidateResult {
        const std::string& text = value.asString();
        if (matches(re->compiled(), text)) return {};
        return oneError(
            base::format("Invalid %s specified (%q): regexp failed to match string", name, text));
      };
}

sdk::ValidateFunc validateStringIn(std::string_view name, validStringValues values) {
  return [name = std::string(name), values = std::move(values)](
             const sdk::Value& value, std::string_view) -> sdk::ValidateResult {
    const std::string& text = value.asString();
    // The comparison is exact, case included, and an empty list rejects every text.
    for (const validString& allowed : values) {
      if (allowed == text) return {};
    }
    return oneError(base::format("Invalid %q specified: %q not found in list %#v", name, text,
                                 base::FmtValue(values).typed("nivora.validStringValues")));
  };
}

namespace {

enum class Bound { kMin, kMax };

// An inclusive bound on an integer or a floating-point value. The message
// prints the name, the value and the bound.
template <typename T>
sdk::ValidateFunc numberBound(std::string_view name, T limit, Bound which,
                              std::string_view message) {
  // The message is captured as a view, not a copy, so it must outlive the validator; the four
  // callers pass string literals. The name may come from a temporary and is therefore copied.
  return [name = std::string(name), limit, which, message](
             const sdk::Value& value, std::string_view) -> sdk::ValidateResult {
    T n;
    if constexpr (std::is_floating_point_v<T>) {
      n = value.asFloat();
    } else {
      n = value.asInt();
    }
    // The test is written as the condition for acceptance, so the limit itself passes: with a
    // minimum of 10, 10 is accepted and 9 is not. A floating-point NaN compares false either way
    // and gets the error.
    if (which == Bound::kMin ? n >= limit : n <= limit) return {};
    return oneError(base::format(message, name, n, limit));
  };
}

}  // namespace

sdk::ValidateFunc validateIntMin(std::string_view name, int64_t minimum) {
  return numberBound(name, minimum, Bound::kMin,
                     "Invalid %s specified (%d): minimum value must be %d");
}

sdk::ValidateFunc validateIntMax(std::string_view name, int64_t maximum) {
  return numberBound(name, maximum, Bound::kMax,
                     "Invalid %s specified (%d): maximum value must be %d");
}

sdk::ValidateFunc validateFloatMin(std::string_view name, double minimum) {
  return numberBound(name, minimum, Bound::kMin,
                     "Invalid %s specified (%f): minimum value must be %f");
}

sdk::ValidateFunc validateFloatMax(std::string_view name, double maximum) {
  return numberBound(name, maximum, Bound::kMax,
                     "Invalid %s specified (%f): maximum value must be %f");
}

namespace {

sdk::ValidateFunc validateDurationBound(std::string_view name, std::string_view bound_text,
                                        Bound which) {
  // The bound is parsed once, when the validator is built, and not again for each value.
  base::Result<base::Duration> bound = base::parseDuration(bound_text);
  if (!bound) {
    std::string text = base::wrapf("Invalid time +%q: {{err}}", bound.error(), bound_text).text;
    // The factory has no error result to return, so a bad bound becomes a validator that ignores
    // its value and repeats the prepared message. The definition can still be built, and the
    // message appears when a value is checked.
    return [text](const sdk::Value&, std::string_view) { return oneError(text); };
  }
  return [name = std::string(name), limit = *bound, which](
             const sdk::Value& value, std::string_view) -> sdk::ValidateResult {
    const std::string& text = value.asString();
    // The value must parse before it can be compared, and a text that is no duration is an error
    // for both kinds of bound.
    base::Result<base::Duration> d = base::parseDuration(text);
    if (!d) {
      return oneError(
          base::wrapf("Invalid %s specified (%q): {{err}}", d.error(), name, text).text);
    }
    // Lengths are compared, not texts, so "60s" meets a minimum of "1m". Only a strictly shorter
    // or, below, a strictly longer duration fails; one equal to the limit passes.
    if (which == Bound::kMin && *d < limit) {
      return oneError(base::format("Invalid %s specified (%q): minimum value must be %s", name,
                                   text, base::formatDuration(limit)));
    }
    if (which == Bound::kMax && *d > limit) {
      return oneError(
          base::format("Invalid %s specified (%q): maximum value must be less than or equal to %s",
                       name, text, base::formatDuration(limit)));
    }
    return {};
  };
}

}  // namespace

sdk::ValidateFunc validateDurationMin(std::string_view name, std::string_view minimum) {
  return validateDurationBound(name, minimum, Bound::kMin);
}

sdk::ValidateFunc validateDurationMax(std::string_view name, std::string_view maximum) {
  return validateDurationBound(name, maximum, Bound::kMax);
}

sdk::ValidateFunc validateHTTPURL(std::string_view name, urlParseFlags flags) {
  return [name = std::string(name), flags](const sdk::Value& value,
                                           std::string_view) -> sdk::ValidateResult {
    const std::string& text = value.asString();
    // With urlAllowEmpty an empty text is accepted here and skips the parse and the host and
    // scheme checks, which apply whatever the flags say.
    if ((flags & urlAllowEmpty) != 0 && text.empty()) return {};

    base::Result<base::Url> parsed = base::parseUrl(text);
    if (!parsed) {
      return oneError(
          base::wrapf("Invalid %s specified (%q): {{err}}", parsed.error(), name, text).text);
    }
    const base::Url& url = *parsed;

    sdk::ValidateResult result;
    auto report = [&result](std::string message) {
      result.errors.emplace_back(std::move(message));
    };
    if (url.host.empty()) {
      report(base::format("Invalid %s specified: host can not be empty", name));
    } else if (url.scheme != "http" && url.scheme != "https") {
      report(base::format("Invalid %s specified: scheme unsupported (only support http and https)",
                          name));
    }
    if ((flags & urlRequireScheme) != 0 && url.scheme.empty()) {
      report(base::format("Schema is missing from URL %q (HINT: https://%s)", text, text));
    }
    if ((flags & urlForbidScheme) != 0 && !url.scheme.empty()) {
      report(base::format("Schema is present on URL %q (HINT: drop the https://%s)", text, text));
    }
    if ((flags & urlForbidPath) != 0 && !url.path.empty()) {
      report(base::format("Path is present on URL %q (HINT: drop the %s)", text, url.path));
    }
    // The port is looked for inside url.host. For "example.com:8080" the part after the colon,
    // "8080", goes into the hint.
    if (size_t colon = url.host.find(':');
        (flags & urlForbidPort) != 0 && colon != std::string::npos) {
      report(base::format("Port is present on URL %q (HINT: drop the :%s)", text,
                          url.host.substr(colon + 1)));
    }
    return result;
  };
}

sdk::ValidateFunc validateContactGroupCID(std::string_view name) {
  // Static because validateCID keeps a reference to it. At least one character must follow the
  // last slash, but it need not be a digit: "/contact_group/abc" passes here, though
  // failoverGroupCIDToID refuses it.
  static const BuiltInPattern pattern("^(/contact_group/(.+))$");
  return validateCID(name, pattern);
}

sdk::ValidateFunc validateUserCID(std::string_view name) {
  static const BuiltInPattern pattern("^(/user/(.+))$");
  return validateCID(name, pattern);
}

sdk::ValidateFunc validateFuncs(std::vector<sdk::ValidateFunc> funcs) {
  return [funcs = std::move(funcs)](const sdk::Value& value,
                                    std::string_view path) -> sdk::ValidateResult {
    for (const sdk::ValidateFunc& fn : funcs) {
      sdk::ValidateResult result = fn(value, path);
      // A warning ends the run just as an error does, so the order of funcs matters: what stands
      // behind a validator that warns is not consulted for that value. An empty list of validators
      // accepts everything.
      if (!result.warnings.empty() || !result.errors.empty()) return result;
    }
    return {};
  };
}

sdk::ValidateResult validateTag(const sdk::Value& value, std::string_view) {
  const std::string& text = value.asString();
  // Only the presence of a colon counts; either side may be empty, so ":" and "a:" pass.
  if (text.find(':') != std::string::npos) return {};
  return oneError(base::format("tag %q is missing a category", text));
}

sdk::ValidateResult validateMetricType(const sdk::Value& value, std::string_view) {
  const std::string& text = value.asString();
  if (text == "quelm" || text == "composite" || text == "histogram" || text == "numeric" ||
      text == "text") {
    return {};
  }
  return oneError(base::format("unsupported metric type %s", text));
}

sdk::ValidateResult validateCheckType(const sdk::Value& value, std::string_view) {
  const std::string& text = value.asString();
  sdk::ValidateResult result;
  if (!isKnownCheckType(text)) {
    // Goes into warnings, not errors, so a type absent from the list is reported without being
    // rejected here.
    result.warnings.push_back(base::format("Possibly unsupported check type: %s", text));
  }
  return result;
}

sdk::ValidateResult validateHTTPHeaders(const sdk::Value& value, std::string_view) {
  // The pattern needs one character other than a line break, so an empty header name or an empty
  // value is an error.
  return validateEntries(value, anyTextPattern(), "Invalid HTTP Header specified: %q",
                         "Invalid value for HTTP Header %q specified: %q");
}

sdk::ValidateResult validateGraphAxisOptions(const sdk::Value& value, std::string_view) {
  sdk::ValidateResult result;
  for (const auto& [key, entry] : value.asMap()) {
    // Only the option names are checked; the values are not looked at.
    if (key != "logarithmic" && key != "max" && key != "min") {
      result.errors.emplace_back(base::format("Invalid axis option specified: %q", key));
    }
  }
  return result;
}

sdk::ValidateResult validateCheckCloudWatchDimmensions(const sdk::Value& value, std::string_view) {
  // The anchored pattern covers the whole text: "Instance Id" fails because of the blank, and so
  // does an empty name or value.
  return validateEntries(value, noWhitespacePattern(),
                         "Invalid CloudWatch Dimmension Name specified: %q",
                         "Invalid value for CloudWatch Dimmension %q specified: %q");
}

}  // namespace nivora
