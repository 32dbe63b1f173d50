// The nivora_check resource: its schema, its five operations, the dispatch
// tables through which both directions reach the check types, and the
// conversions that every check type shares.
#ifndef NIVORA_RESOURCE_NIVORA_CHECK_H_
#define NIVORA_RESOURCE_NIVORA_CHECK_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiclient/check_bundle.h"
#include "base/error.h"
#include "base/format.h"
#include "nivora/schema_assembly.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

struct nivoraCheck;

// Top-level attributes.
inline constexpr char checkActiveAttr[] = "active";
inline constexpr char checkCollectorAttr[] = "collector";
inline constexpr char checkMetricAttr[] = "metric";
inline constexpr char checkMetricLimitAttr[] = "metric_limit";
inline constexpr char checkNameAttr[] = "name";
inline constexpr char checkNotesAttr[] = "notes";
inline constexpr char checkPeriodAttr[] = "period";
inline constexpr char checkTagsAttr[] = "tags";
inline constexpr char checkTargetAttr[] = "target";
inline constexpr char checkTimeoutAttr[] = "timeout";
inline constexpr char checkTypeAttr[] = "type";
inline constexpr char checkCheckByCollectorAttr[] = "check_by_collector";
inline constexpr char checkUUIDsAttr[] = "uuids";
inline constexpr char checkChecksAttr[] = "checks";
inline constexpr char checkCreatedAttr[] = "created";
inline constexpr char checkIDAttr[] = "check_id";
inline constexpr char checkLastModifiedAttr[] = "last_modified";
inline constexpr char checkLastModifiedByAttr[] = "last_modified_by";
inline constexpr char checkReverseConnectURLsAttr[] = "reverse_connect_urls";
// The one attribute of a collector element.
inline constexpr char checkCollectorIDAttr[] = "id";

// The definition of nivora_check. The type blocks are built once and are the
// same objects in every definition.
sdk::Resource resourceCheck();

base::Status checkCreate(sdk::Data& d, const sdk::Context& meta);
base::Status checkRead(sdk::Data& d, const sdk::Context& meta);
base::Status checkUpdate(sdk::Data& d, const sdk::Context& meta);
base::Status checkDelete(sdk::Data& d, const sdk::Context& meta);
base::Result<bool> checkExists(sdk::Data& d, const sdk::Context& meta);

// The second half of checkRead: sets the identifier to the fetched bundle's
// CID and writes every attribute. A collection that cannot be stored, or a
// type block that cannot be parsed, ends the write-back; the attributes
// written before it stay.
base::Status checkBundleToState(nivoraCheck& c, sdk::Data& d);

// The set hash of a metric element (metricChecksum).
int checkMetricChecksum(const sdk::Value& element);

// A check type's conversion of its block elements into the bundle.
using checkConfigToAPIFunc =
    std::function<base::Status(nivoraCheck& c, const sdk::Value::List& elements)>;
// A check type's conversion of the bundle into its block.
using checkAPIToStateFunc = std::function<base::Status(nivoraCheck& c, sdk::Data& d)>;

// Block name to configuration-to-API function.
std::map<std::string, checkConfigToAPIFunc, std::less<>> checkConfigToAPITable();
// API check type to API-to-state function.
std::map<std::string, checkAPIToStateFunc, std::less<>> checkAPIToStateTable();

// Runs the configuration-to-API function of every type block that holds an
// element.
base::Status checkConfigToAPI(nivoraCheck& c, const sdk::Data& d);
// Runs the API-to-state function of the bundle's type.
base::Status parseCheckTypeConfig(nivoraCheck& c, sdk::Data& d);

// Parses a signed decimal 64-bit integer with an optional sign; the message
// reads like the usual integer parser's.
base::Result<int64_t> parseInt64(std::string_view text);

// A message template holding placeholders and "{{err}}": the text before
// "{{err}}" is formatted with the arguments, the error's text takes the
// placeholder's place, the rest stays as written.
template <typename... Args>
base::Error wrapf(std::string_view tmpl, const base::Error& err, const Args&... args) {
  constexpr std::string_view kPlaceholder = "{{err}}";
  const size_t at = tmpl.find(kPlaceholder);
  if (at == std::string_view::npos) return base::Error(base::format(tmpl, args...));
  return base::Error(base::format(tmpl.substr(0, at), args...) + err.text +
                     std::string(tmpl.substr(at + kPlaceholder.size())));
}

// The declaration of a set-kind type block with exactly one element: its
// element schema joins the type's descriptions with its attributes.
sdk::AttributePtr checkTypeSetBlock(const attrDescrs& descrs, const attrSchemas& attrs,
                                    sdk::SetHash hash);

// Writes a type block: a set holding the one element, or for list blocks a
// list of it. Fails with "Unable to store check %q attribute: {{err}}".
base::Status writeCheckTypeBlock(sdk::Data& d, std::string_view block, sdk::Value value);

// Reads a bundle's "config" map into one block element, keeping track of
// the keys that no conversion took (the leftovers).
class checkConfigReader {
 public:
  explicit checkConfigReader(const apiclient::CheckBundleConfig& config);

  // The attribute takes the key's text; with keep_empty false only a
  // non-empty text. The key leaves the leftovers either way.
  void text(std::string_view key, std::string_view attr, bool keep_empty = true);
  // The key's text as a signed decimal integer. One that does not parse is
  // logged and stays among the leftovers; with skip_zero the text "0" leaves
  // the attribute unset. An absent key leaves the leftovers too.
  void integer(std::string_view key, std::string_view attr, bool skip_zero = false);
  // Every key longer than the prefix leaves the leftovers; those that begin
  // with it become entries of a map attribute (always written).
  void prefixedMap(std::string_view prefix, std::string_view attr);
  // The key leaves the leftovers without becoming an attribute.
  void drop(std::string_view key);

  // Removes the ignore-listed keys that are left over from the bundle's
  // config, then fails with "PROVIDER BUG: API Config not empty: %#v" when
  // anything else is left.
  base::Status finish(nivoraCheck& c, const std::vector<std::string_view>& extra_ignored = {});

  const sdk::Value::Map& element() const { return element_; }
  const apiclient::CheckBundleConfig& leftovers() const { return leftovers_; }

 private:
  const apiclient::CheckBundleConfig& config_;
  apiclient::CheckBundleConfig leftovers_;
  sdk::Value::Map element_;
};

// Accumulates the text of a type's set hash from one block element. An
// attribute the element lacks writes nothing.
class checkHashText {
 public:
  explicit checkHashText(sdk::Value element) : element_(std::move(element)) {}

  // Skipped when empty, otherwise trimmed of white space at both ends.
  checkHashText& text(std::string_view attr);
  // Lower-case hexadecimal ("%x"); with skip_zero a 0 writes nothing.
  checkHashText& integer(std::string_view attr, bool skip_zero = false);
  // "true" or "false".
  checkHashText& boolean(std::string_view attr);
  // Six decimals ("%f").
  checkHashText& floating(std::string_view attr);
  // The keys in ascending byte order, each followed by its value, untrimmed.
  checkHashText& textMap(std::string_view attr);
  // Parsed and written in the printed form of durations.
  checkHashText& duration(std::string_view attr);

  const std::string& str() const { return text_; }
  int sum() const;

 private:
  const sdk::Value* find(std::string_view attr) const;

  sdk::Value element_;  // a map; copies share its entries
  std::string text_;
};

}  // namespace nivora

#endif  // NIVORA_RESOURCE_NIVORA_CHECK_H_
