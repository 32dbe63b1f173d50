/*
 * Works out the values an object should have after a change and how they differ from the stored
 * ones. plannedValues builds a value map from the configuration; diffPlanned compares such a map
 * with the stored one and edits it in place, putting stored values back where a difference does
 * not count and collecting the paths that force a replacement. Differ does this recursively, its
 * methods sharing one path that grows and shrinks with the descent. stateAfter serves the time
 * after an operation, laying written values over a base.
 */
#include "sdk/plan.h"

#include "sdk/convert.h"
#include "sdk/walk.h"

namespace sdk {
namespace {

Value storedOrZero(const Attribute& attr, const Value& stored) {
  return stored.isNull() ? zeroValue(attr) : stored;
}

// The order of the cases decides: computed-only comes first, so a configured value is not even
// looked at there, and a default comes before the stored value, so an optional and computed
// attribute with a default does not keep what was stored.
Value plannedValue(const std::string& name, const Attribute& attr, const Value& configured,
                   const Value& stored, bool create, SetCompletions* sets) {
  if (attr.computedOnly()) return create ? Value::unknown() : storedOrZero(attr, stored);
  if (!configured.isNull()) {
    const Value& base = create ? Value::null() : stored;
    const Completion how{.for_plan = true};
    if (sets != nullptr) return sets->normalized(name, attr, configured, base, how);
    return normalizeForState(attr, completeConfig(attr, configured, base, how));
  }
  if (Value d = defaultValue(attr); !d.isNull()) return normalizeForState(attr, d);
  if (attr.optionalComputed()) return create ? Value::unknown() : storedOrZero(attr, stored);
  return zeroValue(attr);
}

// Each method returns whether a difference remains, may rewrite planned, and leaves path as long
// as it found it. Both members are references, so what they refer to must outlive the Differ.
struct Differ {
  const Data& data;
  std::vector<AttributePath>& replace;

  bool attribute(const Attribute& attr, Value& planned, const Value& stored, AttributePath& path);
  bool element(const Resource& block, Value& planned, const Value& stored, AttributePath& path);
  bool listBlock(const Attribute& attr, Value& planned, const Value& stored, AttributePath& path);
  bool setBlock(const Attribute& attr, Value& planned, const Value& stored, AttributePath& path);
};

bool Differ::attribute(const Attribute& attr, Value& planned, const Value& stored_value,
                       AttributePath& path) {
  const Value stored = storedOrZero(attr, stored_value);
  if (planned == stored) {
    planned = stored;
    return false;
  }
  // A planned value that is unknown, where the stored one is not, passes every branch below and
  // stays changed, so it can force a replacement too.
  bool changed = true;
  if (!planned.isUnknown() && attr.isBlock()) {
    changed = attr.type == Type::kList ? listBlock(attr, planned, stored, path)
                                       : setBlock(attr, planned, stored, path);
  } else if (!planned.isUnknown() && attr.diff_suppress && attr.type != Type::kList &&
             attr.type != Type::kSet && attr.type != Type::kMap) {
    // No stored value is passed as "", which a suppressor answers with false.
    std::string old_text = stored_value.isNull() ? std::string() : scalarText(stored);
    if (attr.diff_suppress(pathText(path), old_text, scalarText(planned), data)) {
      planned = stored;
      changed = false;
    }
  } else if (!planned.isUnknown() && attr.equivalent && !stored_value.isNull() &&
             attr.equivalent(stored, planned)) {
    planned = stored;
    changed = false;
  }
  // Nested calls have pushed their paths by now, so those inside a block precede the block's own.
  // A suppressed or equivalent value arrives here unchanged and forces nothing.
  if (changed && attr.force_new) replace.push_back(path);
  return changed;
}

// Merges two sequences by name: p only moves forward, so the schema walk must visit names in
// ascending order. With planned {a, c} and declared a, b, c, the step for b stops p at c and
// inserts a null b before it; the next step moves on to c.
bool Differ::element(const Resource& block, Value& planned, const Value& stored,
                     AttributePath& path) {
  Value::Map out = planned.asMap();
  bool changed = false;
  auto p = out.begin();
  forEachDeclared(block.schema, stored.asMap(),
                  [&](const std::string& name, const Attribute& attr, const Value* stored_value) {
                    while (p != out.end() && p->first < name)
                      ++p;
                    if (p == out.end() || p->first != name) p = out.emplace_hint(p, name, Value());
                    path.emplace_back(std::in_place_index<0>, name);
                    // The call runs even when changed is already true. A short-circuiting form
                    // would skip later attributes and lose their replacement paths and restored
                    // values.
                    changed |=
                        attribute(attr, p->second,
                                  stored_value != nullptr ? *stored_value : Value::null(), path);
                    path.pop_back();
                  });
  planned = Value(std::move(out));
  return changed;
}

// With 3 planned and 2 stored elements, the size alone makes the list changed; indexes 0 and 1 are
// compared and element 2 stays as planned, so force-new attributes inside it add no path.
bool Differ::listBlock(const Attribute& attr, Value& planned, const Value& stored,
                       AttributePath& path) {
  Value::List out = planned.asList();
  const Value::List& before = stored.asList();
  bool changed = out.size() != before.size();
  for (size_t i = 0; i < out.size() && i < before.size(); ++i) {
    path.emplace_back(std::in_place_index<1>, static_cast<int64_t>(i));
    changed |= element(*attr.block, out[i], before[i], path);
    path.pop_back();
  }
  planned = Value(std::move(out));
  return changed;
}

bool Differ::setBlock(const Attribute& attr, Value& planned, const Value& stored,
                      AttributePath& path) {
  // The key is an element's identity: keys on one side only are added or
  // removed elements; under a shared key the contents are compared too, so a
  // change that leaves the hash alone still counts.
  const HashedSet& before = stored.asSet();
  const HashedSet& now = planned.asSet();
  bool changed = before.keys() != now.keys();
  // A block of at most one element under a new key may still be the stored
  // one once suppressors and equivalences have had their say (a list whose
  // order the hash sees); a trial on the side leaves every other plan as it was.
  if (changed && attr.max_items == 1 && before.size() == 1 && now.size() == 1) {
    // The trial collects paths in its own list and edits a copy of the element, so if a difference
    // remains, the loop below starts from the untouched planned set.
    std::vector<AttributePath> trial_replace;
    Differ trial{data, trial_replace};
    Value e = now.list().front();
    path.emplace_back(std::in_place_index<1>, int64_t{0});
    const bool element_changed = trial.element(*attr.block, e, before.list().front(), path);
    path.pop_back();
    if (!element_changed) {
      planned = stored;
      return false;
    }
  }
  HashedSet out(attr.set_hash);
  const std::vector<std::string> keys = now.keys();
  // Counts added elements as well. With stored keys a, b and planned keys b, c, element b is
  // compared at position 0, c is taken over as planned at position 1, and a shows only through the
  // key comparison above.
  int64_t position = 0;
  for (const std::string& key : keys) {
    Value e = *now.find(key);
    if (auto old = before.find(key)) {
      path.emplace_back(std::in_place_index<1>, position);
      const bool element_changed = element(*attr.block, e, *old, path);
      path.pop_back();
      changed |= element_changed;
      out.add(element_changed ? e : *old);
    } else {
      out.add(e);
    }
    ++position;
  }
  planned = Value(std::move(out));
  return changed;
}

}  // namespace

// A null stored pointer marks a create; an empty map does not, and computed attributes are then
// planned from the stored side instead of as unknown.
Value::Map plannedValues(const Schema& schema, const Value::Map& config, const Value::Map* stored,
                         SetCompletions* sets) {
  static const Value::Map kNone;
  const Value::Map& before = stored != nullptr ? *stored : kNone;
  Value::Map out;
  OrderedLookUp stored_values(before);
  forEachDeclared(
      schema, config, [&](const std::string& name, const Attribute& attr, const Value* configured) {
        appendEntry(out, name,
                    plannedValue(name, attr, configured != nullptr ? *configured : Value::null(),
                                 stored_values.at(name), stored == nullptr, sets));
      });
  return out;
}

Difference diffPlanned(const Schema& schema, Value::Map& planned, const Value::Map& stored,
                       const Data& data) {
  Difference result;
  Differ differ{data, result.requires_replace};
  AttributePath path;
  auto p = planned.begin();
  forEachDeclared(schema, stored,
                  [&](const std::string& name, const Attribute& attr, const Value* stored_value) {
                    while (p != planned.end() && p->first < name)
                      ++p;
                    if (p == planned.end() || p->first != name)
                      p = planned.emplace_hint(p, name, Value());
                    path.assign(1, PathStep(std::in_place_index<0>, name));
                    result.changed |= differ.attribute(
                        attr, p->second, stored_value != nullptr ? *stored_value : Value::null(),
                        path);
                  });
  return result;
}

// An attribute missing from writes keeps its base value without being normalized again, while a
// written null does go through normalizeForState and takes the place of the base value.
Value::Map stateAfter(const Schema& schema, const Value::Map& base, const Value::Map& writes) {
  Value::Map out;
  OrderedLookUp base_values(base);
  forEachDeclared(
      schema, writes, [&](const std::string& name, const Attribute& attr, const Value* written) {
        const Value& before = base_values.at(name);
        appendEntry(
            out, name,
            resolveUnknowns(attr, written != nullptr ? normalizeForState(attr, *written) : before));
      });
  return out;
}

}  // namespace sdk
