/*
 * Turns one check type's declaration into working code: the block's schema, the mapping of a block
 * element to the bundle's config and back, and the text behind the element's set hash. The
 * constructor sorts the field table by attribute name, and writing, reading and hashing walk it in
 * that order next to maps sorted the same way. On the way out, toAPI writes fields, settles the
 * target and then runs the type's own step. On the way back, toState reads fields through a
 * checkConfigReader that marks the keys taken, deals with the keys left, fills in zero values and
 * stores the block. hashText feeds each field to a checkHashText, whose plain concatenation is
 * then hashed.
 */
#include "nivora/check_type.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "apiclient/config/consts.h"
#include "base/duration.h"
#include "base/format.h"
#include "base/log.h"
#include "base/sethash.h"
#include "nivora/check.h"
#include "nivora/resource_nivora_check.h"
#include "nivora/resource_ops.h"
#include "nivora/utils.h"
#include "nivora/validators.h"

namespace nivora {
namespace {

// A set is sorted so that equal sets give one text, while a list keeps its order because that
// order is part of its value. The set {"b", "a"} gives "a,b"; the list ["b", "a"] gives "b,a". An
// empty collection gives the empty text, which splitTexts turns back into an empty list.
std::string joinTexts(const sdk::Value& v) {
  std::vector<std::string> texts;
  for (const sdk::Value& item : v.items())
    texts.push_back(item.asString());
  if (v.isSet()) std::sort(texts.begin(), texts.end());
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    out += texts[i];
  }
  return out;
}

// The inverse of joinTexts. Empty pieces between commas are kept, so "a,,b" gives three texts, the
// middle one empty.
sdk::Value::List splitTexts(std::string_view text) {
  sdk::Value::List out;
  // An empty list is written as the empty text; it reads back empty, not as
  // one empty name.
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // For the last piece comma is npos, and substr cuts the oversized count at the end of the
    // text.
    out.emplace_back(std::string(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Adds one attribute to the config in the field's form. toAPI also calls it with a null value for
// an attribute the element lacks, so the rules for empty values cover unset attributes too. A
// field without a key is left to the type's to_api step.
void writeField(const checkField& f, const checkEmptyRules& empty, const sdk::Value& v,
                apiclient::CheckBundleConfig& config) {
  if (f.key == nullptr) return;
  switch (f.form) {
    case checkForm::kText:
      config[f.key] = v.asString();
      break;
    case checkForm::kDecimal:
      // With write_zero_numbers off, a 0 adds no key at all, so the service sees the setting as
      // absent instead of as "0".
      if (v.asInt() != 0 || empty.write_zero_numbers) config[f.key] = base::format("%d", v.asInt());
      break;
    case checkForm::kTrueFalse:
      if (v.asBool() || empty.write_false) config[f.key] = v.asBool() ? "true" : "false";
      break;
    case checkForm::kWholeNumber:
      // The cast truncates toward zero: 2.9 is sent as "2".
      config[f.key] = base::format("%d", static_cast<int64_t>(v.asFloat()));
      break;
    case checkForm::kMilliseconds: {
      // The validators keep a configured interval parseable; one that is not
      // counts as zero.
      const base::Duration d = base::parseDuration(v.asString()).value_or(0);
      // Integer division drops what is below a millisecond; "250ms" is sent as "250".
      config[f.key] = base::format("%d", d / base::kMillisecond);
      break;
    }
    case checkForm::kPrefixed:
      // With the prefix "p:" the entry a = "1" becomes the key "p:a" with the text "1". An empty
      // map writes no key.
      for (const auto& [name, value] : v.asMap())
        config[f.key + name] = value.asString();
      break;
    case checkForm::kJoined:
      config[f.key] = joinTexts(v);
      break;
  }
}

base::Error targetMismatch(std::string_view target, std::string_view field,
                           std::string_view value) {
  return base::Error(base::format("Target (%q) must match %s (%q)", target, field, value));
}

base::Error unparsable(std::string_view key, const base::Error& err) {
  return base::wrapf("unable to parse %s: {{err}}", err, key);
}

}  // namespace

// Sorts the fields first, since toAPI pairs them with an element's entries in a single pass and
// would miss attributes if they were out of order. The set hash has to be made before the block
// and the empty set, which both take a copy of it.
checkType::checkType(checkTypeDecl decl) : decl_(std::move(decl)) {
  std::stable_sort(
      decl_.fields.begin(), decl_.fields.end(),
      [](const checkField& a, const checkField& b) { return std::strcmp(a.attr, b.attr) < 0; });
  // The hash function holds this object's address, so the object must stay where it was built; the
  // deleted copy operations ensure that.
  if (decl_.hash_name != nullptr)
    set_hash_ = sdk::SetHash{decl_.hash_name, [this](const sdk::Value& e) { return hash(e); }};

  attrDescrs descrs;
  attrSchemas attrs;
  for (const checkField& f : decl_.fields) {
    descrs.emplace(f.attr, f.description);
    attrs.emplace(f.attr, sdk::makeAttribute(f.schema));
  }
  auto element = std::make_shared<sdk::Resource>();
  element->schema = convertToHelperSchema(descrs, attrs);
  element->element_state = decl_.element_state;
  // Taken from the finished schema, so toState can fill in any attribute of the block, including
  // one whose field has no config key.
  for (const auto& [name, attr] : element->schema)
    zero_element_.emplace_hint(zero_element_.end(), name, sdk::zeroValue(*attr));
  // The element is moved into the block here, so the zero values above have to be collected before
  // this step.
  block_ = sdk::makeAttribute({
      .type = decl_.list ? sdk::Type::kList : sdk::Type::kSet,
      .block = std::move(element),
      .optional = true,
      .min_items = decl_.list ? 0 : 1,
      .max_items = 1,
      .set_hash = set_hash_,
  });
  empty_set_ = sdk::HashedSet(set_hash_);
}

// The type is set even when there are no elements. For each element the order is fields, target
// rule, then to_api, so the type's own step sees the config and target already written and can
// change them. A failure returns at once and leaves the bundle partly filled, so the caller must
// not send it.
base::Status checkType::toAPI(nivoraCheck& c, const sdk::Value::List& elements,
                              const sdk::Data& d) const {
  c.CheckBundle.Type = decl_.api_type;
  const checkTargetRule& target = decl_.target;
  for (const sdk::Value& e : elements) {
    // The fields and the element's entries are both in ascending order of
    // their names: one pass pairs them.
    const sdk::Value::Map& entries = e.asMap();
    auto entry = entries.begin();
    for (const checkField& f : decl_.fields) {
      const std::string_view attr = f.attr;
      // Skips entries that no field describes. A matched entry is not stepped over here; the next,
      // greater field name moves past it.
      while (entry != entries.end() && entry->first < attr)
        ++entry;
      const bool found = entry != entries.end() && entry->first == attr;
      writeField(f, decl_.empty, found ? entry->second : sdk::Value::null(), c.CheckBundle.Config);
    }
    if (target.field != nullptr) {
      const std::string& value = e.at(target.field).asString();
      std::string& sent = c.CheckBundle.Target;
      // Only a target the configuration gives is checked: on update an
      // omitted one reads as the last read's, which follows the old value.
      if (target.configured_must_match && d.configHas(checkTargetAttr) && !sent.empty() &&
          sent != value) {
        // If the configuration gives the target "a" and the field holds "b", the write stops here.
        // An empty target does not count as given and is replaced by the field's value below.
        return base::fail(targetMismatch(sent, target.field, value));
      }
      sent = value;
    }
    // Comes after the field rule, so a fixed text wins if a type declares both.
    if (target.fixed != nullptr) c.CheckBundle.Target = target.fixed;
    if (decl_.to_api) {
      if (base::Status s = decl_.to_api(c, e); !s) return s;
    }
  }
  return {};
}

// Applies the target rule of toAPI to the configured data, before a bundle exists. A value that is
// not known yet is not a string and therefore passes; toAPI makes the comparison again on the
// final values. The type's own check runs only once the target rule has passed.
base::Status checkType::checkElement(const sdk::Value& element, const sdk::Data& d) const {
  if (!element.isMap()) return {};
  const checkTargetRule& target = decl_.target;
  if (target.field != nullptr && target.configured_must_match && d.configHas(checkTargetAttr)) {
    const sdk::Value configured = d.get(checkTargetAttr);
    const sdk::Value& value = element.at(target.field);
    if (configured.isString() && value.isString() && !configured.asString().empty() &&
        configured.asString() != value.asString()) {
      return base::fail(targetMismatch(configured.asString(), target.field, value.asString()));
    }
  }
  if (decl_.check_element) return decl_.check_element(element);
  return {};
}

// Reads one attribute from the config into the reader's element. Success means only that the read
// may go on: the attribute may still be unset, and toState later gives it its zero value. Whether
// a key that could not be read is dropped or stays left over decides if toState reports it.
base::Status checkType::readField(const checkField& f, checkConfigReader& r) const {
  if (f.key == nullptr) return {};
  const checkEmptyRules& empty = decl_.empty;
  static const std::string kEmpty;
  const std::string* text = r.find(f.key);
  // From here a null text means that the key is absent and stays so. The address of kEmpty marks
  // an absent key that the type reads as empty, which sets it apart from a key whose stored text
  // is empty.
  if (text == nullptr && empty.absent_keys_empty) text = &kEmpty;

  // A number: parsed, or else refused or logged by the type's rule.
  const auto number = [&](auto parse, auto toValue) -> base::Status {
    // Only the exact text "0" is caught here; "0.0" goes on to the parser. For milliseconds the
    // test sees the text before "ms" is added.
    if (text == nullptr || (!empty.read_zero_numbers && *text == "0")) {
      r.drop(f.key);
      return {};
    }
    auto n = parse(*text);
    if (!n) {
      // Checked before logging: a type that requires its numbers fails the whole read, while the
      // others leave the key among the leftovers for toState to settle.
      if (empty.numbers_required) return base::fail(unparsable(f.key, n.error()));
      base::logf(f.form == checkForm::kDecimal ? "[ERROR]: Unable to convert %s to an integer: %v"
                                               : "[ERROR]: Unable to convert %s to a number: %v",
                 f.key, n.error());
      return {};
    }
    r.set(f.attr, toValue(*n));
    r.drop(f.key);
    return {};
  };

  switch (f.form) {
    case checkForm::kText:
      // The reader has no entry for an absent key, so r.text below would set nothing; the empty
      // value has to be stored here, and that call then leaves it alone.
      if (text == &kEmpty && empty.read_empty_texts) r.set(f.attr, sdk::Value(kEmpty));
      r.text(f.key, f.attr, empty.read_empty_texts);
      return {};
    case checkForm::kDecimal:
      return number(base::parseInt64, [](int64_t n) { return sdk::Value(n); });
    case checkForm::kWholeNumber:
      return number(base::parseFloat64, [](double n) { return sdk::Value(n); });
    case checkForm::kMilliseconds:
      // The config holds a bare count, so "250" is parsed as "250ms" and stored in the printed
      // form of durations.
      return number([](const std::string& t) { return base::parseDuration(t + "ms"); },
                    [](base::Duration d) { return sdk::Value(base::formatDuration(d)); });
    case checkForm::kTrueFalse:
      if (text == nullptr) return {};
      if (std::optional<bool> b = decl_.bools.parse(*text)) {
        r.set(f.attr, sdk::Value(*b));
        r.drop(f.key);
      } else {
        base::logf(decl_.bools.unsupported, *text, f.key);
        // A key that stays left over makes the read fail for a type with kError leftovers; a
        // dropped one ends with the log line above.
        if (!decl_.bools.unsupported_stays_left_over) r.drop(f.key);
      }
      return {};
    case checkForm::kPrefixed:
      // Clearing marks on other fields' keys does not hide them: find ignores the mark, so fields
      // read later still get their texts.
      r.prefixedMap(f.key, f.attr);
      return {};
    case checkForm::kJoined:
      if (text != nullptr) {
        sdk::Value::List texts = splitTexts(*text);
        // The schema decides the collection, because the joined text looks the same for a list and
        // a set.
        if (f.schema.type == sdk::Type::kSet) {
          sdk::HashedSet set;
          for (const sdk::Value& t : texts)
            set.add(t);
          r.set(f.attr, sdk::Value(std::move(set)));
        } else {
          r.set(f.attr, sdk::Value(std::move(texts)));
        }
      }
      r.drop(f.key);
      return {};
  }
  return {};
}

// The data is written only in the last step, so a failure while reading or settling leftovers
// leaves it untouched. The leftovers are settled after to_state because that step may still take
// or drop keys.
base::Status checkType::toState(nivoraCheck& c, sdk::Data& d) const {
  checkConfigReader r(c.CheckBundle.Config);
  for (const checkField& f : decl_.fields) {
    if (base::Status s = readField(f, r); !s) return s;
  }
  // Set after the field loop, so the bundle's target replaces whatever the field read from its own
  // config key.
  if (decl_.target.field != nullptr) r.set(decl_.target.field, sdk::Value(c.CheckBundle.Target));
  if (decl_.to_state) {
    if (base::Status s = decl_.to_state(c, r); !s) return s;
  }

  switch (decl_.leftovers) {
    case checkLeftovers::kError:
      // finish also erases the ignored keys from the bundle's config, which is why the bundle is
      // passed in as changeable.
      if (base::Status s = r.finish(c, decl_.ignored); !s) return s;
      break;
    case checkLeftovers::kLogged:
      // One line per key, each naming all of them. Names only: a value the
      // provider does not know may be a secret.
      if (!r.finish(c, decl_.ignored)) {
        std::vector<std::string> names;
        for (const auto& entry : r.leftovers())
          names.push_back(entry.first);
        for (size_t i = 0; i < names.size(); ++i)
          base::logf("[ERROR]: PROVIDER BUG: API Config not empty: %#v", base::FmtValue(names));
      }
      break;
    case checkLeftovers::kKept:
      break;
  }

  // Every attribute the reading left out takes its zero value, as the write
  // would give it: an element of declared kinds is kept as it is by the
  // write, not built again.
  sdk::Value::Map element = r.takeElement();
  // Both maps are in name order, so one pass finds the gaps. With {a, c} read and {a, b, c} known,
  // a matches, b is inserted before c with its zero value, then c matches. Values already read are
  // not overwritten.
  auto at = element.begin();
  for (const auto& [name, zero] : zero_element_) {
    while (at != element.end() && at->first < name)
      ++at;
    if (at != element.end() && at->first == name) {
      ++at;
      continue;
    }
    element.emplace_hint(at, name, zero);
  }
  if (decl_.list)
    return writeCheckTypeBlock(d, decl_.block, sdk::Value(sdk::Value::List{sdk::Value(element)}));
  // Written as the set, keyed by the block's own hash, which the write keeps
  // as it is: the element is hashed once and the hash is not copied.
  sdk::HashedSet set = empty_set_;
  set.add(sdk::Value(std::move(element)));
  return writeCheckTypeBlock(d, decl_.block, sdk::Value(std::move(set)));
}

// The parts follow each other without separators or names, in the order of the sorted fields: a
// true followed by the integer 255 gives "trueff". The result decides the element's identity in
// its set, so a change to a form's text, to a hash rule or to an attribute name's place in the
// order gives the same element another hash.
std::string checkType::hashText(const sdk::Value& element) const {
  checkHashText h(element);
  for (const checkField& f : decl_.fields) {
    if (f.hash == checkHashForm::kNone) continue;
    // Tested before the form, so the names alone are hashed whatever form the field travels in.
    if (f.hash == checkHashForm::kNames) {
      h.mapNames(f.attr);
      continue;
    }
    switch (f.form) {
      case checkForm::kText:
        h.text(f.attr);
        break;
      case checkForm::kDecimal:
        h.integer(f.attr, !decl_.empty.hash_zero_numbers);
        break;
      case checkForm::kTrueFalse:
        h.boolean(f.attr);
        break;
      case checkForm::kWholeNumber:
        h.floating(f.attr);
        break;
      case checkForm::kMilliseconds:
        h.duration(f.attr);
        break;
      case checkForm::kPrefixed:
        h.textMap(f.attr);
        break;
      case checkForm::kJoined:
        h.texts(f.attr);
        break;
    }
  }
  return h.str();
}

int checkType::hash(const sdk::Value& element) const {
  // The namespace is needed: inside the class the plain name means the member function that builds
  // the text.
  return base::hashText(hashText(element));
}

// Follows the precedence of toAPI: a fixed text comes first and is returned even when the element
// itself is not known yet. A field's value counts only if the type replaces a configured target
// instead of comparing with it.
std::optional<std::string> checkType::replacedTarget(const sdk::Value& element) const {
  const checkTargetRule& target = decl_.target;
  if (target.fixed != nullptr) return target.fixed;
  if (target.field == nullptr || target.configured_must_match || !element.isMap())
    return std::nullopt;
  const sdk::Value& value = element.at(target.field);
  if (!value.isString()) return std::nullopt;
  return value.asString();
}

const checkType* checkTypeOfBlock(std::string_view block) {
  for (const checkType* t : checkTypes()) {
    if (t->decl().block == block) return t;
  }
  return nullptr;
}

// The order of the two tables does not matter to a checkType, which sorts them by name; for equal
// names the family's field comes first.
std::vector<checkField> checkFieldsWith(std::vector<checkField> family,
                                        std::vector<checkField> own) {
  family.insert(family.end(), std::make_move_iterator(own.begin()),
                std::make_move_iterator(own.end()));
  return family;
}

sdk::Attribute checkOptionalText(const char* attr, std::string_view pattern) {
  return {.type = sdk::Type::kString, .optional = true, .validate = validateRegexp(attr, pattern)};
}

base::Status writeCheckTypeBlock(sdk::Data& d, std::string_view block, sdk::Value value) {
  return storeAttribute(d, block, value, kCheckStoreError);
}

// The entries are views and pointers into the given config, so it must outlive the reading and
// keep its keys until finish. The list is filled only here and does not grow later, which keeps
// last_ valid.
checkConfigReader::checkConfigReader(const apiclient::CheckBundleConfig& config) {
  // The config's keys in its (ascending) order, each still left over.
  entries_.reserve(config.size());
  for (const auto& [key, value] : config)
    entries_.push_back({key, &value, true});
}

// Finds a key whether or not it has been taken already. A miss returns null and leaves last_ on
// the earlier hit. The binary search relies on the ascending order in which the constructor stored
// the keys.
checkConfigReader::entry* checkConfigReader::entryOf(std::string_view key) {
  // A field asks for its key, then takes or drops it: the second ask finds
  // the entry of the first.
  if (last_ != nullptr && last_->key == key) return last_;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const entry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return last_ = &*it;
}

const std::string* checkConfigReader::find(std::string_view key) const {
  // The cast is there because the search updates last_; the entries and their marks do not change.
  const entry* e = const_cast<checkConfigReader*>(this)->entryOf(key);
  return e == nullptr ? nullptr : e->value;
}

void checkConfigReader::set(std::string_view attr, sdk::Value value) {
  // The fields come in ascending order of their names: most go at the end.
  auto at = element_.empty() || element_.rbegin()->first < attr ? element_.end()
                                                                : element_.lower_bound(attr);
  // A second value for an attribute replaces the first, which is how the target and a type's
  // to_state step override what a field has read.
  if (at != element_.end() && at->first == attr) {
    at->second = std::move(value);
    return;
  }
  element_.emplace_hint(at, attr, std::move(value));
}

void checkConfigReader::text(std::string_view key, std::string_view attr, bool keep_empty) {
  entry* e = entryOf(key);
  if (e == nullptr) return;
  if (keep_empty || !e->value->empty()) set(attr, sdk::Value(*e->value));
  e->left = false;
}

void checkConfigReader::integer(std::string_view key, std::string_view attr, bool skip_zero) {
  entry* e = entryOf(key);
  if (e == nullptr) return;
  if (skip_zero && *e->value == "0") {
    e->left = false;
    return;
  }
  base::Result<int64_t> n = base::parseInt64(*e->value);
  if (!n) {
    // Returning with the mark still set is what makes finish report the key as left over.
    base::logf("[ERROR]: Unable to convert %s to an integer: %v", key, n.error());
    return;
  }
  set(attr, sdk::Value(*n));
  e->left = false;
}

void checkConfigReader::prefixedMap(std::string_view prefix, std::string_view attr) {
  sdk::Value::Map entries;
  for (entry& e : entries_) {
    // With the prefix "p:" the key "p:a" becomes the entry a, "url" only loses its mark, and "p:"
    // itself is skipped here because no name follows the prefix.
    if (e.key.size() <= prefix.size()) continue;
    if (e.key.starts_with(prefix))
      entries.insert_or_assign(std::string(e.key.substr(prefix.size())), *e.value);
    e.left = false;
  }
  set(attr, sdk::Value(std::move(entries)));
}

void checkConfigReader::drop(std::string_view key) {
  if (entry* e = entryOf(key)) e->left = false;
}

// Settles the keys in a fixed order: mark the ignored ones, copy the remaining ones, let go of the
// entries, and only then erase from the config. The ignored keys are erased even when the call
// fails because of others.
base::Status checkConfigReader::finish(nivoraCheck& c,
                                       const std::vector<std::string>& extra_ignored) {
  // The entries point into the bundle's config: its ignored keys are
  // removed once the reading is done.
  std::vector<std::string> removed;
  const auto ignore = [&](std::string_view key) {
    entry* e = entryOf(key);
    // A key that a field has taken stays in the bundle's config even if it is on the ignore list.
    if (e == nullptr || !e->left) return;
    e->left = false;
    // A copy of the name is kept, since the view would point into the very entry that is erased
    // below.
    removed.emplace_back(key);
  };
  ignore(apiclient::config::ReverseSecretKey);
  ignore(apiclient::config::SubmissionURL);
  for (const std::string& key : extra_ignored)
    ignore(key);
  for (const entry& e : entries_) {
    if (e.left) leftovers_.emplace_hint(leftovers_.end(), std::string(e.key), *e.value);
  }
  // Cleared before the erasing so that no entry is left pointing at a removed key or value.
  entries_.clear();
  last_ = nullptr;
  for (const std::string& key : removed)
    c.CheckBundle.Config.erase(key);
  if (!leftovers_.empty())
    return base::fail(base::format("PROVIDER BUG: API Config not empty: %#v", leftovers_));
  return {};
}

const sdk::Value* checkHashText::find(std::string_view attr) const {
  const sdk::Value::Map& m = element_.asMap();
  // The fields ask in ascending order of their names, mostly for each entry
  // in turn: the search goes on after the last entry found, and starts over
  // for a name out of that order.
  if (!cursor_) cursor_ = m.begin();
  auto& it = *cursor_;
  // Returns the value and moves the cursor on, so a question for the following name is answered by
  // this one comparison.
  if (it != m.end() && it->first == attr) return &(it++)->second;
  // If the entry before the cursor is not smaller than the name, the name may lie behind. After b
  // was found, asking for b again starts over this way, while asking for d walks forward.
  if (it != m.begin() && std::prev(it)->first >= attr) it = m.lower_bound(attr);
  while (it != m.end() && it->first < attr)
    ++it;
  // A miss leaves the cursor on the next greater entry, where the following name may match.
  if (it == m.end() || it->first != attr) return nullptr;
  return &(it++)->second;
}

checkHashText& checkHashText::text(std::string_view attr) {
  // Trimming affects only the hash: " a " and "a" give the same text here, although the config
  // receives the value untrimmed.
  if (const sdk::Value* v = find(attr); v && !v->asString().empty())
    text_ += trimUnicodeSpace(v->asString());
  return *this;
}

checkHashText& checkHashText::integer(std::string_view attr, bool skip_zero) {
  if (const sdk::Value* v = find(attr); v && !(skip_zero && v->asInt() == 0)) {
    char digits[24];  // a sign and 16 hexadecimal digits at most
    // 255 gives "ff" and -255 gives "-ff": a negative number is written as a sign and its
    // magnitude. The buffer holds the longest result, so the error code needs no test.
    auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), v->asInt(), 16);
    text_.append(digits, end);
  }
  return *this;
}

checkHashText& checkHashText::boolean(std::string_view attr) {
  if (const sdk::Value* v = find(attr)) text_ += v->asBool() ? "true" : "false";
  return *this;
}

checkHashText& checkHashText::floating(std::string_view attr) {
  // The fraction counts here although the config drops it: 2.5 adds "2.500000", so 2.5 and 2.0
  // hash differently while both are sent as "2".
  if (const sdk::Value* v = find(attr)) text_ += base::format("%f", v->asFloat());
  return *this;
}

checkHashText& checkHashText::textMap(std::string_view attr) {
  if (const sdk::Value* v = find(attr)) {
    // Map entries are kept in ascending byte order of their keys.
    for (const auto& [key, value] : v->asMap())
      text_ += key + value.asString();
  }
  return *this;
}

checkHashText& checkHashText::mapNames(std::string_view attr) {
  if (const sdk::Value* v = find(attr)) {
    for (const auto& entry : v->asMap())
      text_ += entry.first;
  }
  return *this;
}

checkHashText& checkHashText::texts(std::string_view attr) {
  if (const sdk::Value* v = find(attr)) {
    for (const std::string& t : derefStringList(flattenList(v->items())))
      text_ += t;
  }
  return *this;
}

// Going through the parsed value makes spellings of one length, such as "60s" and "1m", add the
// same text. A text that does not parse adds nothing.
checkHashText& checkHashText::duration(std::string_view attr) {
  if (const sdk::Value* v = find(attr); v && !v->asString().empty()) {
    if (base::Result<base::Duration> d = base::parseDuration(v->asString()))
      text_ += base::formatDuration(*d);
  }
  return *this;
}

// Uses the same hash function as checkType::hash, so the same text gives the same number either
// way.
int checkHashText::sum() const {
  return base::hashText(text_);
}

}  // namespace nivora
