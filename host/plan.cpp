/*
 * Writes planned changes and stored resources as the text an operator reads, and marks what is not
 * known before apply. renderChange() chooses the heading and sign by action, and a Renderer writes
 * the body, either a whole object or the differences between two. Whole objects in compact form
 * are walked as slices of their text through TextTree, others as parsed Json; overloads with the
 * same names let one set of templates serve both. The rule for a create's "id" stands in
 * markIdUnknown(), editedPlannedText() and plannedWithUnknowns(), which have to agree.
 */
#include "host/plan.h"

#include <algorithm>
#include <functional>
#include <set>
#include <type_traits>
#include <vector>

#include "base/format.h"

namespace host {
namespace {

// A text in double quotes, as JSON writes it (plans show thousands of them).
std::string quotedText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendJsonText(out, text);
  return out;
}

std::string scalarText(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return quotedText(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case Json::value_t::null:
      return "null";
    // Floating numbers and nested collections end up here, and so does the unknown marker, which
    // is itself an object and must be recognised before it is printed as one.
    default:
      return isUnknown(value) ? "(known after apply)" : compact(value);
  }
}

// Nothing set: null, an empty text or an empty collection. Left out where a
// whole object is shown, since the plug-in spells every unset attribute so.
bool isEmpty(const Json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
         ((value.is_array() || value.is_object()) && value.empty());
}

// The unknown marker is an object in form but is shown as a single value, so it does not count as
// a collection.
bool isCollection(const Json& value) {
  return (value.is_array() || value.is_object()) && !isUnknown(value);
}

template <typename Visit>
void forEachMember(const Json& object, Visit visit) {
  for (const auto& [name, value] : object.items())
    visit(name, value);
}

template <typename Visit>
void forEachElement(const Json& array, Visit visit) {
  for (const auto& element : array)
    visit(element);
}

// The values of a text that compactObjectLength() accepts, in the order
// they are written, read in one pass: a plan shows them without parsing
// them, since in that form each scalar is spelt as the plan shows it.
constexpr std::string_view kUnknownText = R"({"$unknown":true})";

// Nodes hold views into the text given, so that text must outlive the tree. They refer to each
// other by index, as the vector may move them while it grows. Index 0 is the root, which is
// nobody's child or sibling, and so can stand for "none".
class TextTree {
 public:
  struct Node {
    std::string_view key;  // of a member, without its quotes (keys have no escapes)
    std::string_view text;
    uint32_t next = 0;   // the next member or element; 0: none
    uint32_t first = 0;  // the first member or element; 0: none
  };

  explicit TextTree(std::string_view text) {
    size_t at = 0;
    read(text, at, {});
  }
  const Node& operator[](uint32_t i) const { return nodes_[i]; }

  // A create's identifier, which the plug-in plans as "" or leaves out, is
  // not known before apply: the root's "id" shows so, in its place by name.
  void markIdUnknown() {
    // Walks the sorted members up to the place of "id". With "active" and "name" it stops at
    // "name" with previous on "active", and the new node is linked between the two. At the end of
    // the list at is 0, so the node becomes the last.
    uint32_t previous = 0;  // 0: the root itself, whose first member comes next
    uint32_t at = nodes_[0].first;
    while (at != 0 && nodes_[at].key < "id") {
      previous = at;
      at = nodes_[at].next;
    }
    if (at != 0 && nodes_[at].key == "id") {
      // The text keeps its quotes, so an empty identifier is two characters long. Any other
      // identifier is left as planned.
      if (nodes_[at].text == "\"\"") nodes_[at].text = kUnknownText;
      return;
    }
    // The index is taken before the push, when the size is the place the new node will get.
    const auto added = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({"id", kUnknownText, at, 0});
    (previous == 0 ? nodes_[0].first : nodes_[previous].next) = added;
  }

 private:
  // Reads the value at at, leaves at just past it and returns the index of its node. There are no
  // checks for whitespace or the end of the text, so it must be given only text that
  // compactObjectLength() accepts.
  uint32_t read(std::string_view text, size_t& at, std::string_view key) {
    const auto self = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({key, {}, 0});
    const size_t start = at;
    const char open = text[at];
    if (open == '{' || open == '[') {
      ++at;
      if (text[at] == '}' || text[at] == ']') {
        ++at;
      } else {
        while (true) {
          std::string_view memberKey;
          if (open == '{') {
            // Keys have no escapes, so the next quote ends the key. In {"a":1} the member starts
            // at 1 and its closing quote is at 3, which gives the key "a" and moves at to 5, the
            // value.
            const size_t close = text.find('"', at + 1);
            memberKey = text.substr(at + 1, close - at - 1);
            at = close + 2;  // past '":'
          }
          const uint32_t child = read(text, at, memberKey);
          // The node is looked up by index again after the recursion: a reference taken before it
          // could dangle once the vector has grown.
          if (nodes_[self].first == 0) nodes_[self].first = child;
          // After a member comes a comma or the closing bracket. Either is stepped over, and only
          // a comma goes on.
          if (text[at++] != ',') break;
          // The next read() pushes its own node first, so the current size is the index of the
          // sibling. In {"a":[1],"b":2} the root is 0, a is 1 and its element 2; the size is then
          // 3, where b will be.
          nodes_[child].next = static_cast<uint32_t>(nodes_.size());
        }
      }
    } else {
      at = compactValueEnd(text, at);
    }
    // The slice covers the whole value, brackets included, so a nested collection can be printed
    // without visiting its nodes.
    nodes_[self].text = text.substr(start, at - start);
    return self;
  }

  std::vector<Node> nodes_;
};

// A handle on one node, with the members of Json that the templates below use. It is cheap to copy
// and valid as long as its tree.
struct TextValue {
  const TextTree* tree;
  uint32_t index;

  std::string_view text() const { return (*tree)[index].text; }
  bool is_array() const { return text().front() == '['; }
  bool is_object() const { return text().front() == '{'; }
  // Of the texts that open with a bracket, only "[]" and "{}" are two characters long.
  bool empty() const { return text().size() == 2 && (is_array() || is_object()); }
};

template <typename Visit>
void forEachNode(const TextValue& collection, Visit visit) {
  for (uint32_t i = (*collection.tree)[collection.index].first; i != 0;
       i = (*collection.tree)[i].next)
    visit((*collection.tree)[i].key, TextValue{collection.tree, i});
}

template <typename Visit>
void forEachMember(const TextValue& object, Visit visit) {
  forEachNode(object, visit);
}

template <typename Visit>
void forEachElement(const TextValue& array, Visit visit) {
  forEachNode(array, [&](std::string_view, const TextValue& element) { visit(element); });
}

std::string scalarText(const TextValue& value) {
  // The text is already spelt as the plan shows it, quotes and escapes included, so it is copied
  // unchanged.
  return value.text() == kUnknownText ? "(known after apply)" : std::string(value.text());
}

bool isEmpty(const TextValue& value) {
  return value.text() == "null" || value.text() == "\"\"" || value.empty();
}

bool isCollection(const TextValue& value) {
  return (value.is_array() || value.is_object()) && value.text() != kUnknownText;
}

bool isCompactObject(std::string_view text) {
  // The accepted length must be the whole text; an object followed by anything else is left to the
  // parser.
  return compactObjectLength(text, 0) == text.size();
}

const Attribute* attributeOf(const Block* block, std::string_view name) {
  // A null block stands for a type the schema does not have. Lookups then find nothing, and values
  // are shown without what the schema would say about them.
  return block == nullptr ? nullptr : block->find(name);
}

bool isBlock(const Attribute* attribute) {
  return attribute != nullptr && attribute->block != nullptr;
}

// Gathers output lines in one string. The paths in forces mark attributes that cause a
// replacement, and those in hidden mark values not to show. Both are borrowed and may be null, and
// must outlive the renderer.
class Renderer {
 public:
  explicit Renderer(const std::vector<std::string>* forces = nullptr,
                    const std::set<std::string>* hidden = nullptr)
      : forces_(forces), hidden_(hidden) {}

  // Callable only on an rvalue, since it moves the text out and leaves the renderer spent.
  std::string text() && { return std::move(out_); }

  // The text starts two columns after indent, behind the sign and a space. This is why closing
  // brackets are written with raw() at indent + 2: they line up with the name.
  void line(int indent, char sign, std::string_view text) {
    out_.append(static_cast<size_t>(indent), ' ');
    out_ += sign;
    out_ += ' ';
    out_ += text;
    out_ += '\n';
  }
  // "name = value", the name padded to width; written in place, as most
  // lines of a plan are such.
  void assignment(int indent, char sign, std::string_view name, size_t width,
                  std::string_view value) {
    out_.append(static_cast<size_t>(indent), ' ');
    out_ += sign;
    out_ += ' ';
    out_ += name;
    if (name.size() < width) out_.append(width - name.size(), ' ');
    out_ += " = ";
    out_ += value;
    out_ += '\n';
  }
  void append(std::string_view text) { out_ += text; }
  void raw(int indent, std::string_view text) {
    out_.append(static_cast<size_t>(indent), ' ');
    out_ += text;
    out_ += '\n';
  }

  // Every attribute of an object with one sign (a create, a destroy, `show`);
  // prefix: the path of the object ("" for the resource itself, "http[0].").
  template <typename Value>
  void wholeObject(int indent, char sign, const Value& object, const Block* block,
                   const std::string& prefix = "") {
    // Without this, a value that is not an object would have no members to visit; it is shown as
    // nothing.
    if (!object.is_object()) return;
    // The members that are set, each looked up in the schema once.
    using Held = std::conditional_t<std::is_same_v<Value, Json>, std::reference_wrapper<const Json>,
                                    TextValue>;
    // Json members are held by reference to avoid copying them. A TextValue is held by value,
    // since the one passed to the visitor is a temporary.
    struct Member {
      std::string_view name;
      Held value;
      const Attribute* attribute;
    };
    std::vector<Member> members;
    size_t width = 0;
    forEachMember(object, [&](std::string_view name, const Value& value) {
      if (isEmpty(value)) return;
      const Attribute* attribute = attributeOf(block, name);
      // A block is written as "name {" with no padding, so a long block name must not widen the
      // column of the attributes.
      if (!isBlock(attribute)) width = std::max(width, name.size());
      members.push_back({name, value, attribute});
    });
    // Attributes first, then nested blocks, each in name order.
    for (bool blocks : {false, true}) {
      for (const Member& m : members) {
        if (isBlock(m.attribute) != blocks) continue;
        const Value& value = m.value;
        whole(indent, sign, m.name, value, m.attribute, width, std::string(prefix).append(m.name));
      }
    }
  }

  // path: of the attribute ("http[0].url").
  template <typename Value>
  void whole(int indent, char sign, std::string_view name, const Value& value,
             const Attribute* attribute, size_t width, const std::string& path) {
    // Comes before anything reads the value, so that no later branch can print a sensitive one.
    // For a block this tests the block's own path; its members are tested one by one further down.
    if (sensitive(attribute, path)) {
      assignment(indent, sign, name, width, "(sensitive value)");
      return;
    }
    if (!isCollection(value)) {
      assignment(indent, sign, name, width, scalarText(value));
      return;
    }
    const std::string padded = pad(name, width);
    // A list of blocks repeats "name {" for each element instead of using brackets, and the index
    // goes into the paths: the second http gets the prefix "http[1].".
    if (attribute != nullptr && attribute->block != nullptr && value.is_array()) {
      size_t i = 0;
      forEachElement(value, [&](const Value& element) {
        wholeElement(indent, sign, name, element, *attribute, elementPath(path, i++));
      });
    } else if (value.empty()) {
      line(indent, sign, padded + (value.is_array() ? " = []" : " = {}"));
    } else if (value.is_array()) {
      line(indent, sign, padded + " = [");
      forEachElement(
          value, [&](const Value& element) { line(indent + 4, sign, scalarText(element) + ","); });
      raw(indent + 2, "]");
    } else {
      line(indent, sign, padded + " = {");
      // Measured on the quoted keys, since the quotes and escapes take up columns as well.
      const size_t keys = keyWidth(value);
      forEachMember(value, [&](std::string_view key, const Value& element) {
        line(indent + 4, sign, pad(quotedText(key), keys) + " = " + scalarText(element));
      });
      raw(indent + 2, "}");
    }
  }

  template <typename Value>
  void wholeElement(int indent, char sign, std::string_view name, const Value& element,
                    const Attribute& attribute, const std::string& prefix) {
    // The members are indented four further than the sign, two further than the block's name.
    line(indent, sign, std::string(name) + " {");
    wholeObject(indent + 4, sign, element, attribute.block.get(), prefix);
    raw(indent + 2, "}");
  }

  // The differences between two objects; unchanged attributes are counted,
  // not shown, except the identifier.
  void diffObject(int indent, const Json& old, const Json& now, const Block* block,
                  const std::string& path) {
    // The set joins the names of both sides, each once and in order, so that members removed and
    // members added are visited as well.
    std::set<std::string> all;
    for (const auto& [name, _] : old.items())
      all.insert(name);
    for (const auto& [name, _] : now.items())
      all.insert(name);
    std::vector<std::string> names;  // attributes first, then nested blocks
    for (bool blocks : {false, true}) {
      for (const auto& name : all) {
        if (isBlock(attributeOf(block, name)) == blocks) names.push_back(name);
      }
    }
    size_t width = 0;  // of the names shown on "name = value" lines
    for (const auto& name : names) {
      // A missing member reads as null, so one that is absent on one side and null on the other
      // counts as equal. The is_object() test is needed because value() throws on other types.
      const Json o = old.is_object() ? old.value(name, Json()) : Json();
      const Json n = now.is_object() ? now.value(name, Json()) : Json();
      // Must match what the loop below shows, or the '=' signs would not line up: what differs,
      // and at the top level the identifier even when it is unchanged.
      const bool shown = o != n || (path.empty() && name == "id" && !o.is_null());
      if (shown && !isBlock(attributeOf(block, name))) width = std::max(width, name.size());
    }
    int unchanged = 0;
    for (const auto& name : names) {
      const Json o = old.is_object() ? old.value(name, Json()) : Json();
      const Json n = now.is_object() ? now.value(name, Json()) : Json();
      const Attribute* a = attributeOf(block, name);
      if (o == n) {
        if (path.empty() && name == "id" && !o.is_null()) {
          line(indent, ' ', pad(name, width) + " = " + scalarText(o));
        } else if (!o.is_null()) {
          ++unchanged;
        }
        continue;
      }
      // The path already ends in a dot inside a block, so "http[0]." and "url" join to
      // "http[0].url".
      diffAttribute(indent, name, o, n, a, width, path + name);
    }
    if (unchanged > 0) {
      raw(indent + 2, base::format("# (%d unchanged attribute%s hidden)", unchanged,
                                   unchanged == 1 ? "" : "s"));
    }
  }

 private:
  // Shows one attribute whose two values differ. The order of the cases matters: sensitive first,
  // then null on either side, then two collections of one kind, and last everything else as "old
  // -> new".
  void diffAttribute(int indent, const std::string& name, const Json& o, const Json& n,
                     const Attribute* a, size_t width, const std::string& path) {
    const std::string forced = forces(path) ? " # forces replacement" : "";
    const std::string padded = pad(name, width);
    if (sensitive(a, path)) {
      // Shows that the value changes but neither side of it.
      line(indent, '~', padded + " = (sensitive value)" + forced);
      return;
    }
    if (o.is_null()) {
      whole(indent, '+', name, n, a, width, path);
      return;
    }
    if (n.is_null() && !isCollection(o)) {
      line(indent, '-', padded + " = " + scalarText(o) + " -> null" + forced);
      return;
    }
    if (n.is_null()) {
      whole(indent, '-', name, o, a, width, path);
      return;
    }
    // Two collections are compared part by part only when both are lists or both are maps. An
    // unknown new value is no collection, so it falls through to the arrow line below.
    if (isCollection(o) && isCollection(n) && o.is_array() == n.is_array()) {
      if (a != nullptr && a->block != nullptr && o.is_array()) {
        diffBlocks(indent, name, o, n, *a, path, forced);
      } else if (o.is_array()) {
        diffList(indent, padded, o, n, forced);
      } else {
        diffMap(indent, padded, o, n, forced);
      }
      return;
    }
    // An old collection is shortened, so a list that becomes unknown reads "ports = [...] ->
    // (known after apply)". The new value is written in full.
    const std::string before =
        isCollection(o) ? std::string(o.is_array() ? "[...]" : "{...}") : scalarText(o);
    line(indent, '~', padded + " = " + before + " -> " + scalarText(n) + forced);
  }

  void diffBlocks(int indent, const std::string& name, const Json& o, const Json& n,
                  const Attribute& a, const std::string& path, const std::string& forced) {
    int unchanged = 0;
    // Order means nothing in a set, so elements are matched by equality. One that changed has no
    // counterpart and is shown as a removal and an addition; the index in its path is its position
    // on its own side.
    if (a.type == "set") {
      for (size_t i = 0; i < o.size(); ++i) {
        if (std::find(n.begin(), n.end(), o[i]) == n.end()) {
          wholeElement(indent, '-', name + forced, o[i], a, elementPath(path, i));
        } else {
          ++unchanged;
        }
      }
      for (size_t i = 0; i < n.size(); ++i) {
        if (std::find(o.begin(), o.end(), n[i]) == o.end()) {
          wholeElement(indent, '+', name + forced, n[i], a, elementPath(path, i));
        }
      }
    } else {
      // In a list, elements are paired by position. From [A, B] to [A, C, D], A is counted as
      // unchanged, B against C is shown as a difference inside the block, and D is added.
      for (size_t i = 0; i < std::max(o.size(), n.size()); ++i) {
        if (i >= n.size()) {
          wholeElement(indent, '-', name + forced, o[i], a, elementPath(path, i));
        } else if (i >= o.size()) {
          wholeElement(indent, '+', name + forced, n[i], a, elementPath(path, i));
        } else if (o[i] == n[i]) {
          ++unchanged;
        } else {
          line(indent, '~', name + " {" + forced);
          diffObject(indent + 4, o[i], n[i], a.block.get(), base::format("%s[%d].", path, i));
          raw(indent + 2, "}");
        }
      }
    }
    if (unchanged > 0) {
      raw(indent + 2, base::format("# (%d unchanged %s block%s hidden)", unchanged, name,
                                   unchanged == 1 ? "" : "s"));
    }
  }

  void diffList(int indent, const std::string& padded, const Json& o, const Json& n,
                const std::string& forced) {
    line(indent, '~', padded + " = [" + forced);
    int unchanged = 0;
    // Elements are matched by value, not position, so only those missing from the other side get a
    // sign. A list that is merely reordered, [1, 2] to [2, 1], shows no signed line, just the
    // count of 2.
    for (const auto& element : o) {
      if (std::find(n.begin(), n.end(), element) == n.end()) {
        line(indent + 4, '-', scalarText(element) + ",");
      } else {
        ++unchanged;
      }
    }
    for (const auto& element : n) {
      if (std::find(o.begin(), o.end(), element) == o.end()) {
        line(indent + 4, '+', scalarText(element) + ",");
      }
    }
    if (unchanged > 0) {
      raw(indent + 6,
          base::format("# (%d unchanged element%s hidden)", unchanged, unchanged == 1 ? "" : "s"));
    }
    raw(indent + 2, "]");
  }

  void diffMap(int indent, const std::string& padded, const Json& o, const Json& n,
               const std::string& forced) {
    line(indent, '~', padded + " = {" + forced);
    std::set<std::string> keys;
    for (const auto& [k, _] : o.items())
      keys.insert(k);
    for (const auto& [k, _] : n.items())
      keys.insert(k);
    // Keys with equal values are passed over without a line or a count, unlike in lists. Each side
    // is indexed only once contains() has ruled out its absence, as reading a missing key of a
    // const Json is not allowed.
    for (const auto& key : keys) {
      const std::string quoted = Json(key).dump();
      if (!n.contains(key)) {
        line(indent + 4, '-', quoted + " = " + scalarText(o[key]) + " -> null");
      } else if (!o.contains(key)) {
        line(indent + 4, '+', quoted + " = " + scalarText(n[key]));
      } else if (o[key] != n[key]) {
        line(indent + 4, '~', quoted + " = " + scalarText(o[key]) + " -> " + scalarText(n[key]));
      }
    }
    raw(indent + 2, "}");
  }

  // Sensitive in the schema, or its value came from a sensitive one: the
  // attribute at path, or for a list or map that is not a block, any part.
  bool sensitive(const Attribute* attribute, const std::string& path) const {
    if (attribute != nullptr && attribute->sensitive) return true;
    if (hidden_ == nullptr) return false;
    if (hidden_->contains(path)) return true;
    // A list or map is hidden whole if any part of it is. A block is not, because its members have
    // paths of their own and are tested separately.
    return !isBlock(attribute) && coversPartOf(*hidden_, path);
  }

  static std::string elementPath(const std::string& path, size_t index) {
    return base::format("%s[%d].", path, index);
  }

  bool forces(const std::string& path) const {
    // The path must match exactly: a forced "http[0].url" marks that attribute and not the block
    // around it.
    return forces_ != nullptr &&
           std::find(forces_->begin(), forces_->end(), path) != forces_->end();
  }

  static std::string pad(std::string_view name, size_t width) {
    std::string out(name);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
  }
  template <typename Value>
  static size_t keyWidth(const Value& map) {
    size_t width = 0;
    forEachMember(map, [&](std::string_view key, const Value&) {
      width = std::max(width, quotedText(key).size());
    });
    return width;
  }

  const std::vector<std::string>* forces_;
  const std::set<std::string>* hidden_;
  std::string out_;
};

// The result points into the schema and lives as long as it does; it is null for a type the schema
// does not have.
const Block* blockOf(const ProviderSchema& schema, const Address& address) {
  const auto& table = address.data ? schema.data_sources : schema.resources;
  auto it = table.find(address.type);
  return it == table.end() ? nullptr : &it->second;
}

std::string resourceWords(const Address& a) {
  return base::format("%s %s %s", a.data ? "data" : "resource", Json(a.type).dump(),
                      Json(a.name).dump());
}

}  // namespace

std::set<std::string> hiddenPaths(const Change& change) {
  // Both sets are needed, as a difference shows old and new values: a path that was sensitive in
  // the prior state stays hidden even if the change no longer lists it.
  std::set<std::string> hidden = change.hidden;
  if (change.prior)
    hidden.insert(change.prior->sensitive_attributes.begin(),
                  change.prior->sensitive_attributes.end());
  return hidden;
}

namespace {

// A replacement also makes a new object, so its identifier is as unknown as that of a create.
bool plansCreate(const Change& change) {
  return change.action == Action::kCreate || change.action == Action::kReplace;
}

// plannedWithUnknowns() as compact text, edited in place of parsed; nullopt
// when the planned text is not in the compact form.
std::optional<std::string> editedPlannedText(const Change& change) {
  const std::string& planned = change.planned;
  if (!isCompactObject(planned)) return std::nullopt;
  // An update or a delete makes no new object, so its planned text needs no edit.
  if (!plansCreate(change)) return planned;
  // The members are in key order: the identifier goes before the first key
  // after "id", or in place of an empty one.
  std::optional<size_t> insertAt;
  std::optional<std::pair<size_t, size_t>> emptyId;
  bool found = false;
  // The offset where the current member starts, first of all just past the opening brace.
  size_t at = 1;
  auto members = compactMembers(planned);
  if (!members) return std::nullopt;
  for (const auto& [name, text] : *members) {
    // Relies on the member texts being slices of planned, so that the difference of the pointers
    // is an offset in it.
    const size_t start = static_cast<size_t>(text.data() - planned.data());
    if (!found && !insertAt && name > "id") insertAt = at;
    if (name == "id") {
      found = true;
      if (text == "\"\"") emptyId = std::pair(start, text.size());
    }
    // Steps past the value and the comma. In {"a":1,"name":"x"} the value of a is at 5, so at
    // becomes 7, where "name" starts; as that sorts after "id", 7 is the place to insert.
    at = start + text.size() + 1;
  }
  std::string out = planned;
  if (emptyId) {
    out.replace(emptyId->first, emptyId->second, kUnknownText);
  } else if (!found) {
    // With no key after "id" the member goes just before the closing brace.
    const size_t position = insertAt.value_or(planned.size() - 1);
    const bool last = !insertAt;
    std::string member = std::string(R"("id":)") + std::string(kUnknownText);
    // Added at the end, the member needs a comma before it, except in "{}", whose length is 2.
    // Added before another member, it needs one after it instead.
    if (last && planned.size() > 2) member.insert(0, ",");
    if (!last) member += ',';
    out.insert(position, member);
  }
  return out;
}

}  // namespace

Json plannedWithUnknowns(const Change& change) {
  Json planned = parseText(change.planned);
  if (plansCreate(change) && planned.is_object()) {
    auto id = planned.find("id");
    // Replaces a missing or empty identifier. One that the plug-in did plan is kept.
    if (id == planned.end() || (id->is_string() && id->get_ref<const std::string&>().empty())) {
      planned["id"] = unknownValue();
    }
  }
  return planned;
}

std::string plannedTextWithUnknowns(const Change& change) {
  // The edit in place avoids parsing and writing the whole object again; text not in compact form
  // takes the slower way and comes out compact.
  if (auto text = editedPlannedText(change)) return std::move(*text);
  return compact(plannedWithUnknowns(change));
}

PlanCounts countChanges(const std::vector<Change>& changes) {
  PlanCounts counts;
  for (const auto& c : changes) {
    // Tested before the action, so that a held create is not counted under add as well.
    if (c.held) {
      ++counts.held;
      continue;
    }
    switch (c.action) {
      case Action::kCreate:
        ++counts.add;
        break;
      case Action::kUpdate:
        ++counts.change;
        break;
      case Action::kReplace:
        // A replacement destroys one object and makes another, so it adds to both numbers.
        ++counts.add, ++counts.destroy;
        break;
      case Action::kDelete:
        ++counts.destroy;
        break;
      case Action::kNoop:
      case Action::kRead:
        break;
    }
  }
  return counts;
}

// Gives the whole entry, from heading to the blank line after it. Updates, replacements and
// deletes read c.prior, which must be set for them.
std::string renderChange(const Change& c, const ProviderSchema& schema) {
  if (c.action == Action::kNoop) return "";
  const Block* block = blockOf(schema, c.address);
  const std::string address = c.address.text();
  const std::string words = resourceWords(c.address);
  const std::set<std::string> hidden = hiddenPaths(c);
  Renderer r;
  // The body has its own renderer because the headings need neither forces nor hidden; it is
  // joined to them after the switch.
  Renderer body(&c.forces, &hidden);
  switch (c.action) {
    case Action::kNoop:
      break;
    case Action::kCreate:
      r.raw(2, c.held ? base::format("# %s will be created once its pending create is resolved "
                                     "(see the warning above)",
                                     address)
                      : base::format("# %s will be created", address));
      r.line(2, '+', words + " {");
      if (isCompactObject(c.planned)) {
        // The tree views c.planned and the TextValue points to the tree, so both have to stay in
        // place until the body is written.
        TextTree tree(c.planned);
        tree.markIdUnknown();
        body.wholeObject(6, '+', TextValue{&tree, 0}, block);
      } else {
        body.wholeObject(6, '+', plannedWithUnknowns(c), block);
      }
      break;
    case Action::kUpdate:
      r.raw(2, base::format("# %s will be updated in-place", address));
      r.line(2, '~', words + " {");
      // The planned values are taken as they are: the object keeps its identity, so no identifier
      // is marked as unknown.
      body.diffObject(6, c.prior->values(), parseText(c.planned), block, "");
      break;
    case Action::kReplace:
      r.raw(2, c.tainted ? base::format("# %s is tainted, so must be replaced", address)
                         : base::format("# %s must be replaced", address));
      // The three-character sign starts at column 0, so the words still begin at column 4, as they
      // do after "+" or "~" at indent 2.
      r.raw(0, "-/+ " + words + " {");
      // With the identifier unknown, an "id" planned as empty or left out reads as the old one
      // followed by "-> (known after apply)".
      body.diffObject(6, c.prior->values(), plannedWithUnknowns(c), block, "");
      break;
    case Action::kDelete:
      r.raw(2, base::format("# %s will be destroyed", address));
      r.line(2, '-', words + " {");
      if (isCompactObject(c.prior->attributes)) {
        const TextTree tree(c.prior->attributes);
        body.wholeObject(6, '-', TextValue{&tree, 0}, block);
      } else {
        body.wholeObject(6, '-', c.prior->values(), block);
      }
      break;
    case Action::kRead:
      r.raw(2, base::format("# %s will be read during apply", address));
      r.raw(2, "<= " + words + " {");
      // Nothing has been read yet, so what is shown is the configuration of the read.
      body.wholeObject(6, ' ', parseText(c.config), block);
      break;
  }
  r.append(std::move(body).text());
  // Column 4 is where line(2, ...) put the resource's words, so the brace closes under them.
  r.raw(4, "}");
  r.raw(0, "");
  return std::move(r).text();
}

std::string renderChanges(const std::vector<Change>& changes, const ProviderSchema& schema) {
  std::string out;
  for (const auto& c : changes)
    out += renderChange(c, schema);
  return out;
}

std::string summaryLine(const PlanCounts& counts) {
  // Creates held back by a pending create are counted apart: apply does not make them.
  const std::string held =
      counts.held == 0 ? "" : base::format(", %d held back until resolved", counts.held);
  return base::format("Plan: %d to add, %d to change, %d to destroy%s.", counts.add, counts.change,
                      counts.destroy, held);
}

std::string renderState(const ResourceState& resource, const ProviderSchema& schema) {
  // There is no change here, so nothing forces a replacement; the paths recorded as sensitive with
  // the resource are hidden.
  Renderer r(nullptr, &resource.sensitive_attributes);
  r.raw(0, base::format("# %s:%s", resource.address.text(), resource.tainted ? " (tainted)" : ""));
  r.raw(0, resourceWords(resource.address) + " {");
  r.wholeObject(2, ' ', resource.values(), blockOf(schema, resource.address));
  r.raw(0, "}");
  return std::move(r).text();
}

}  // namespace host
