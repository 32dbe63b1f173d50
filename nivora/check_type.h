// A check type as one declaration: the table of its block's fields, its API
// type and the rules and steps that set it apart. From the declaration come
// the block's schema, both directions of the mapping between the block and
// the bundle's "config", and the block's set hash. Each type declares itself
// in nivora/resource_nivora_check_<block>.cpp; nivora/check_types.cpp lists
// them.
#ifndef NIVORA_CHECK_TYPE_H_
#define NIVORA_CHECK_TYPE_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/check_bundle.h"
#include "base/error.h"
#include "base/parse.h"
#include "nivora/schema_assembly.h"
#include "sdk/resource_data.h"
#include "sdk/schema.h"
#include "sdk/value.h"

namespace nivora {

struct nivoraCheck;

// The error of a check attribute that cannot be stored (storeError).
inline constexpr char kCheckStoreError[] = "Unable to store check %q attribute: {{err}}";

// The TLS attributes, alike in every type that has them.
inline constexpr char checkCAChainAttr[] = "ca_chain";
inline constexpr char checkCertFileAttr[] = "certificate_file";
inline constexpr char checkCiphersAttr[] = "ciphers";
inline constexpr char checkKeyFileAttr[] = "key_file";

// How a field's value travels in the config, and what its hash text is.
enum class checkForm {
  kText,          // the text as is; hashed trimmed, skipped when empty
  kDecimal,       // an integer in decimal; hashed in lower-case hexadecimal
  kTrueFalse,     // a bool as "true" or "false"; read by the type's bool texts
  kWholeNumber,   // a float sent with its fraction dropped, read as a float;
                  // hashed with six decimals
  kMilliseconds,  // a duration sent in whole milliseconds, read with "ms"
                  // added; hashed in the printed form of durations
  kPrefixed,      // a map of texts, one config key per entry: the field's key
                  // (a prefix) followed by the entry's name. On read every key
                  // longer than the prefix is accounted for; hashed as names
                  // each followed by its value
  kJoined,        // a list or set of texts joined with "," (a set's texts in
                  // ascending byte order), split at "," on read; hashed as the
                  // texts in the collection's order
};

// What a field adds to the set hash beyond its form's default.
enum class checkHashForm {
  kByForm,  // as the form says
  kNames,   // a map: only its names, in ascending byte order
  kNone,    // nothing
};

// One attribute of a type block.
struct checkField {
  const char* attr;  // the block attribute
  // The config key, or for kPrefixed the prefix; null when no config key
  // carries the attribute (a step of the type's own carries it).
  const char* key = nullptr;
  checkForm form = checkForm::kText;
  sdk::Attribute schema;  // without its description
  const char* description = "";
  checkHashForm hash = checkHashForm::kByForm;
};

// When an empty or zero value still travels. Texts are always written.
struct checkEmptyRules {
  bool write_zero_numbers = true;  // 0 written in decimal; else no key
  bool write_false = true;         // "false" written; else no key
  bool read_empty_texts = true;    // an empty config text becomes the attribute's value
  bool read_zero_numbers = true;   // "0" becomes 0; else the attribute stays unset
  bool hash_zero_numbers = true;   // 0 hashed as "0"; else skipped
  // A key the config lacks reads as the empty text; else its attribute stays
  // unset.
  bool absent_keys_empty = false;
  // A number that does not parse fails the read with "unable to parse %s:
  // {{err}}" (the key); else it is logged, the attribute stays unset and the
  // key stays among the leftovers.
  bool numbers_required = false;
};

// What happens to config keys that no field or step accounted for.
enum class checkLeftovers {
  kError,   // the read fails with "PROVIDER BUG: API Config not empty: %#v"
  kLogged,  // that text is logged with "[ERROR]: ", once per key; the read goes on
  kKept,    // nothing: the type keeps no leftovers and removes no keys
};

// How a type reads its bools.
struct checkBoolTexts {
  std::optional<bool> (*parse)(std::string_view text) = base::parseBool;
  // Logged with the text and the key for a text that does not parse.
  const char* unsupported = "PROVIDER BUG: unsupported boolean: %q for API Config Key %q";
  // Whether such a key stays among the leftovers.
  bool unsupported_stays_left_over = true;
};

// How a type treats the bundle's "target", which ParseConfig took from the
// target attribute. With neither member set the type keeps it.
struct checkTargetRule {
  // The field whose value the type sends as the target; on read the field
  // takes the bundle's target.
  const char* field = nullptr;
  // With field: a target that the configuration itself gives stays and must
  // equal the field's value ("Target (%q) must match %s (%q)"); otherwise
  // the field's value replaces it.
  bool configured_must_match = false;
  // A text the type always sends as the target.
  const char* fixed = nullptr;
};

class checkConfigReader;

// A check type. Fields are written, read and hashed in ascending order of
// their attribute names, the order in which the schema lists them.
struct checkTypeDecl {
  const char* block;        // the block attribute of nivora_check, such as "icmp_ping"
  const char* api_type;     // the bundle's "type", such as "ping_icmp"
  const char* description;  // the block's description in nivora_check
  // A set of exactly one element, or a list of at most one.
  bool list = false;
  // The set hash's name, such as "hashCheckICMPPing"; null: the framework's
  // default hash, and the block is written back as a list.
  const char* hash_name = nullptr;
  std::vector<checkField> fields;
  checkEmptyRules empty;
  checkLeftovers leftovers = checkLeftovers::kError;
  // Removed from the bundle's config when left over, beyond
  // "reverse:secret_key" and "submission_url".
  std::vector<std::string> ignored;
  checkBoolTexts bools;
  checkTargetRule target;
  // The form in which an element is stored when a field follows from another
  // (json's port from its URL); empty: none.
  sdk::ElementStateFunc element_state;
  // The steps no table expresses. to_api runs for each element after the
  // fields are written; to_state runs after the fields are read, before the
  // leftovers are settled.
  std::function<base::Status(nivoraCheck& c, const sdk::Value& element)> to_api;
  std::function<base::Status(nivoraCheck& c, checkConfigReader& r)> to_state;
  // A refusal of to_api that the configured element alone decides, checked
  // again before planning; values not known yet pass. Empty: none.
  std::function<base::Status(const sdk::Value& element)> check_element;
};

// A declaration with what is built from it once.
class checkType {
 public:
  explicit checkType(checkTypeDecl decl);
  checkType(const checkType&) = delete;
  checkType& operator=(const checkType&) = delete;

  const checkTypeDecl& decl() const { return decl_; }
  // The shared declaration of the block in nivora_check.
  const sdk::AttributePtr& block() const { return block_; }

  // Configuration to API: sets the bundle's "type" and writes each element.
  // The data tells whether the configuration itself gives a target.
  base::Status toAPI(nivoraCheck& c, const sdk::Value::List& elements, const sdk::Data& d) const;
  // API to state: turns the bundle's config into the block and writes it.
  base::Status toState(nivoraCheck& c, sdk::Data& d) const;
  // The set hash of one element (a map from attribute name to value).
  int hash(const sdk::Value& element) const;
  // The text that hash sums.
  std::string hashText(const sdk::Value& element) const;
  // What toAPI would refuse in this configured element, decided before
  // anything is built: the target rule and the type's own check. Values not
  // known yet pass.
  base::Status checkElement(const sdk::Value& element, const sdk::Data& d) const;
  // The target the type sends for a configured element whatever target is
  // configured (tcp's host, quelm's fixed text); none when the type keeps or
  // checks the configured one, or the value is not known yet.
  std::optional<std::string> replacedTarget(const sdk::Value& element) const;

 private:
  base::Status readField(const checkField& f, checkConfigReader& r) const;

  checkTypeDecl decl_;
  sdk::SetHash set_hash_;
  sdk::AttributePtr block_;
  // Each attribute of the block with the zero value of its kind.
  sdk::Value::Map zero_element_;
  // An empty set keyed by the block's hash: its copies share the hash.
  sdk::HashedSet empty_set_;
};

// The check types in block-name order (nivora/check_types.cpp).
const std::vector<const checkType*>& checkTypes();
// The type of a block name, or null.
const checkType* checkTypeOfBlock(std::string_view block);

// The field table of a declaration with the fields of a family added.
std::vector<checkField> checkFieldsWith(std::vector<checkField> family,
                                        std::vector<checkField> own);

// An optional text attribute checked by validateRegexp(attr, pattern).
sdk::Attribute checkOptionalText(const char* attr, std::string_view pattern);

// Writes a type block; fails with kCheckStoreError.
base::Status writeCheckTypeBlock(sdk::Data& d, std::string_view block, sdk::Value value);

// Reads a bundle's "config" map into one block element, keeping track of
// the keys that no conversion took (the leftovers).
class checkConfigReader {
 public:
  explicit checkConfigReader(const apiclient::CheckBundleConfig& config);
  // The last entry found points into the reader's own entries.
  checkConfigReader(const checkConfigReader&) = delete;
  checkConfigReader& operator=(const checkConfigReader&) = delete;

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

  // The key's text, or null when the config lacks it.
  const std::string* find(std::string_view key) const;
  void set(std::string_view attr, sdk::Value value);

  // Removes the ignore-listed keys that are left over from the bundle's
  // config, then fails with "PROVIDER BUG: API Config not empty: %#v" when
  // anything else is left. It ends the reading: find sees nothing after it.
  base::Status finish(nivoraCheck& c, const std::vector<std::string>& extra_ignored = {});

  const sdk::Value::Map& element() const { return element_; }
  // The element read, which the reader then no longer holds.
  sdk::Value::Map takeElement() { return std::move(element_); }
  // The keys left over, as finish found them.
  const apiclient::CheckBundleConfig& leftovers() const { return leftovers_; }

 private:
  // A config entry, and whether no conversion has taken it yet. Keys and
  // values point into the bundle's config, which keeps them while it reads.
  struct entry {
    std::string_view key;
    const std::string* value;
    bool left;
  };
  entry* entryOf(std::string_view key);

  std::vector<entry> entries_;  // in ascending key order
  entry* last_ = nullptr;       // the entry found last
  apiclient::CheckBundleConfig leftovers_;
  sdk::Value::Map element_;
};

// Accumulates the text of a type's set hash from one block element. An
// attribute the element lacks writes nothing.
class checkHashText {
 public:
  explicit checkHashText(sdk::Value element) : element_(std::move(element)) {
    text_.reserve(128);  // room for a typical block's text without growing
  }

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
  // Only the keys of a map, in ascending byte order.
  checkHashText& mapNames(std::string_view attr);
  // The texts of a list or set in its order, unchanged.
  checkHashText& texts(std::string_view attr);
  // Parsed and written in the printed form of durations.
  checkHashText& duration(std::string_view attr);

  const std::string& str() const { return text_; }
  int sum() const;

 private:
  const sdk::Value* find(std::string_view attr) const;

  sdk::Value element_;  // a map; copies share its entries
  // Where the last search ended in element_'s map.
  mutable std::optional<sdk::Value::Map::const_iterator> cursor_;
  std::string text_;
};

}  // namespace nivora

#endif  // NIVORA_CHECK_TYPE_H_
