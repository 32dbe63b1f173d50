/*
 * Finds, parses and replaces the ${...} references inside JSON values. parseTemplate splits one
 * text into literal pieces and references, and both ways through a value rest on it:
 * scanReferences walks the value and records each reference with its path, while resolveReferences
 * rebuilds the value with what a resolver returns. lookupAttribute gives the value a reference
 * names within one object's state. mayHoldReference guards each walk, so that subtrees without
 * "${" cost neither a parse nor a path.
 */
#include "host/reference.h"

#include <charconv>

#include "base/format.h"

namespace host {

// A cheap test that may say yes for a text with only an escape, but not no for one with a
// reference, so callers may skip a value on false.
bool mayHoldReference(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find("${") != std::string::npos;
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value) {
      if (mayHoldReference(element)) return true;
    }
  }
  return false;
}

namespace {

bool validAttributeName(std::string_view name) {
  if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_')) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Splits the body at its dots, then checks the pieces. "data.t.n.a[2]" gives four parts; the
// leading "data" sets first to 1, so exactly first + 3 = 4 parts are required, and the last one
// holds both the attribute and its index. The target and attribute are filled in only after every
// check has passed.
base::Result<Reference> parseReference(std::string_view body) {
  const std::string_view text = trimBlanks(body);
  auto invalid = [&](std::string_view why) {
    return base::fail(base::format("invalid reference ${%s}: %s", text, why));
  };
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    // At the last piece dot is npos, which substr takes as "up to the end".
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  Reference ref;
  size_t first = 0;
  if (!parts.empty() && parts[0] == "data") {
    ref.target.data = true;
    first = 1;
  }
  if (parts.size() != first + 3) {
    return invalid("expected TYPE.NAME.ATTR, TYPE.NAME.ATTR[N] or data.TYPE.NAME.ATTR");
  }
  if (!validTypeName(parts[first])) return invalid("the type name is not valid");
  if (!validObjectName(parts[first + 1])) return invalid("the object name is not valid");
  std::string_view attribute = parts[first + 2];
  if (const size_t bracket = attribute.find('['); bracket != std::string_view::npos) {
    if (!attribute.ends_with(']')) return invalid("an index is written [N]");
    // The 2 stands for the two brackets: in "ids[12]" bracket is 3 and the size 7, so 7 - 3 - 2 =
    // 2 digits are taken.
    const std::string_view digits = attribute.substr(bracket + 1, attribute.size() - bracket - 2);
    int64_t index = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // Each test catches a different input: "[]" is empty, a number too large for int64_t sets ec,
    // "[1x]" stops before the end, and "[-1]" parses but is negative.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || index < 0) {
      return invalid("an index is a whole number of zero or more");
    }
    ref.index = index;
    attribute = attribute.substr(0, bracket);
  }
  if (!validAttributeName(attribute)) return invalid("the attribute name is not valid");
  ref.target.type = std::string(parts[first]);
  ref.target.name = std::string(parts[first + 1]);
  ref.attribute = std::string(attribute);
  return ref;
}

// Gives a scalar its form inside a longer text: a string goes in without quotes, null as nothing,
// a number as JSON writes it. Lists and maps have no such form and are refused.
base::Result<std::string> interpolationText(const Json& value, const Reference& ref) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::string();
  if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
  if (value.is_number()) return value.dump();
  return base::fail(base::format(
      "${%s} is a %s and cannot be part of a text; refer to one element with [N] or use the "
      "reference alone",
      ref.text(), value.is_array() ? "list" : "map"));
}

// Extends the path on the way down, so a text at "http", element 0, key "url" is recorded under
// "http[0].url". A malformed text adds one error and none of its references, since parseTemplate
// stops at the first problem; the walk then goes on with the other texts.
void collectInto(const Json& value, const std::string& path, ReferenceScan& out) {
  if (!mayHoldReference(value)) return;
  if (value.is_string()) {
    auto parsed = parseTemplate(value.get_ref<const std::string&>());
    if (!parsed) {
      out.malformed.push_back({path, parsed.error()});
      return;
    }
    for (const auto& part : parsed->parts) {
      if (const auto* ref = std::get_if<Reference>(&part)) out.found.push_back({path, *ref});
    }
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      if (mayHoldReference(value[i])) collectInto(value[i], base::format("%s[%d]", path, i), out);
    }
  } else if (value.is_object()) {
    for (const auto& [key, element] : value.items()) {
      if (mayHoldReference(element))
        collectInto(element, path.empty() ? key : path + "." + key, out);
    }
  }
}

}  // namespace

std::string Reference::text() const {
  std::string out = target.text() + "." + attribute;
  if (index) out += base::format("[%d]", *index);
  return out;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Reads left to right, gathering plain characters in literal until a reference ends the piece.
// "a-${t.n.x}-b" gives three parts: "a-", the reference and "-b".
base::Result<Template> parseTemplate(std::string_view text) {
  Template result;
  std::string literal;
  size_t i = 0;
  while (i < text.size()) {
    // Takes all three characters at once; otherwise the first $ would be copied and the "${" after
    // it would open a reference. "$${x}" thus becomes the literal "${x}".
    if (text.compare(i, 3, "$${") == 0) {
      literal += "${";
      i += 3;
      continue;
    }
    if (text.compare(i, 2, "${") != 0) {
      literal += text[i++];
      continue;
    }
    const size_t close = text.find('}', i + 2);
    if (close == std::string_view::npos) {
      return base::fail(
          base::format("unterminated reference in %q: a reference ends with }", text));
    }
    auto ref = parseReference(text.substr(i + 2, close - i - 2));
    if (!ref) return std::unexpected(ref.error());
    if (!literal.empty()) result.parts.emplace_back(std::move(literal));
    // A moved-from string has unspecified content, so it is cleared before the next piece is
    // gathered.
    literal.clear();
    result.parts.emplace_back(std::move(*ref));
    i = close + 1;
  }
  // An empty text still yields one empty literal, so parts holds at least one element on success
  // and resolveReferences can read parts[0] when there is just one.
  if (!literal.empty() || result.parts.empty()) result.parts.emplace_back(std::move(literal));
  return result;
}

ReferenceScan scanReferences(const Json& value) {
  ReferenceScan out;
  collectInto(value, "", out);
  return out;
}

base::Result<std::vector<FoundReference>> collectReferences(const Json& value) {
  ReferenceScan scan = scanReferences(value);
  if (!scan.malformed.empty()) {
    const FoundError& first = scan.malformed.front();
    return base::fail(first.path.empty() ? first.error : base::wrap(first.path, first.error));
  }
  return std::move(scan.found);
}

// Returns a new value and leaves the input as it was. The first error ends the walk, and no partly
// resolved value is returned.
base::Result<Json> resolveReferences(const Json& value, const Resolver& resolver) {
  if (!mayHoldReference(value)) return value;
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) {
      auto resolved = resolveReferences(element, resolver);
      if (!resolved) return resolved;
      out.push_back(std::move(*resolved));
    }
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, element] : value.items()) {
      auto resolved = resolveReferences(element, resolver);
      if (!resolved) return resolved;
      out[key] = std::move(*resolved);
    }
    return out;
  }
  if (!value.is_string()) return value;
  auto parsed = parseTemplate(value.get_ref<const std::string&>());
  if (!parsed) return std::unexpected(parsed.error());
  // A lone reference passes on the resolver's value with its type, so a list stays a list. A lone
  // literal still comes from the parsed part, not the input, because its escapes have been read.
  if (parsed->parts.size() == 1) {
    if (const auto* ref = std::get_if<Reference>(&parsed->parts[0])) return resolver(*ref);
    return Json(std::get<std::string>(parsed->parts[0]));
  }
  std::string text;
  bool unknown = false;
  for (const auto& part : parsed->parts) {
    if (const auto* literal = std::get_if<std::string>(&part)) {
      text += *literal;
      continue;
    }
    const auto& ref = std::get<Reference>(part);
    auto resolved = resolver(ref);
    if (!resolved) return resolved;
    // The loop goes on after an unknown value, so that a later reference that fails to resolve, or
    // that gives a list or map, is still reported.
    if (containsUnknown(*resolved)) {
      unknown = true;
      continue;
    }
    auto piece = interpolationText(*resolved, ref);
    if (!piece) return std::unexpected(piece.error());
    text += *piece;
  }
  if (unknown) return unknownValue();
  return Json(std::move(text));
}

base::Result<Json> lookupAttribute(const Json& state, const Reference& reference) {
  // An unknown state makes each of its attributes unknown, even a misspelled one, as there is
  // nothing to look the name up in.
  if (isUnknown(state)) return unknownValue();
  if (!state.is_object()) {
    return base::fail(base::format("%s has no value yet", reference.target.text()));
  }
  auto it = state.find(reference.attribute);
  if (it == state.end()) {
    return base::fail(
        base::format("%s has no attribute %q", reference.target.text(), reference.attribute));
  }
  if (!reference.index) return *it;
  // The length of an unknown list is unknown too, so the index cannot be checked yet.
  if (isUnknown(*it)) return unknownValue();
  if (!it->is_array()) {
    return base::fail(base::format("${%s}: %s.%s is not a list and has no elements",
                                   reference.text(), reference.target.text(), reference.attribute));
  }
  // Indexes start at 0, so with 3 elements 2 is the last one accepted. The check must come before
  // the element access below, which does no range check of its own.
  if (static_cast<size_t>(*reference.index) >= it->size()) {
    return base::fail(base::format("${%s}: index %d is out of range (%s.%s has %d elements)",
                                   reference.text(), *reference.index, reference.target.text(),
                                   reference.attribute, it->size()));
  }
  return (*it)[*reference.index];
}

}  // namespace host
