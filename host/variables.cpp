/*
 * Reads the declared input variables, settles one value for each, and puts those values into the
 * declaration's texts. parseVariables gives the Variables map, variableValues layers the given
 * values over its defaults, and substituteVariables walks a JSON value with both maps. The two
 * maps have to belong together: substitution looks a declared name up with values.at(), which
 * throws when variableValues was not run on the same variables. Problems in the user's input come
 * back as base::Result errors, and warnings go into the caller's vector.
 */
#include "host/variables.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "host/address.h"
#include "host/reference.h"

namespace host {
namespace {

constexpr std::string_view kPrefix = "var.";

// "${" in a value is literal text: the reference resolver reads "$${" as that.
std::string escaped(std::string_view text) {
  // Each "${" gains one more "$", so "a${b}" becomes "a$${b}". compare() clips its count at the
  // end of the text, so a lone "$" in last place is copied without reading past it.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "${") == 0) out += '$';
    out += text[i];
  }
  return out;
}

// Escapes the texts inside lists and maps at any depth; map keys and other scalars stay as they
// are. The unknown marker holds just a boolean, so it comes through unchanged.
Json escapedValue(const Json& value) {
  if (value.is_string()) return escaped(value.get_ref<const std::string&>());
  if (value.is_array() || value.is_object()) {
    Json out = value;
    for (auto& element : out)
      element = escapedValue(element);
    return out;
  }
  return value;
}

// The word for a value's kind in error messages; signed, unsigned and floating numbers share the
// default case.
const char* kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "text";
    case Json::value_t::boolean:
      return "true or false";
    case Json::value_t::array:
      return "list";
    case Json::value_t::object:
      return "map";
    case Json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

// One ${...} of a text: where it begins and ends, and the variable it names
// (empty for any other reference, which is left for the resolver).
struct Piece {
  // Offsets into the text, end being one past the '}': in "a-${var.x}-b" the piece has begin 2 and
  // end 10.
  size_t begin, end;
  std::string variable;
};

// The references of a text, "$${" escapes passed over.
std::vector<Piece> piecesOf(std::string_view text) {
  std::vector<Piece> out;
  size_t i = 0;
  while (i < text.size()) {
    // The escape is tested first; otherwise the next step would take the "${" inside it for a
    // reference.
    if (text.compare(i, 3, "$${") == 0) {
      i += 3;
      continue;
    }
    if (text.compare(i, 2, "${") != 0) {
      ++i;
      continue;
    }
    // The first '}' closes the reference, so references do not nest. Pieces found before an
    // unclosed one are still returned.
    const size_t close = text.find('}', i + 2);
    if (close == std::string_view::npos) break;  // the resolver reports it
    const std::string_view body = trimBlanks(text.substr(i + 2, close - i - 2));
    std::string variable;
    if (body.starts_with(kPrefix)) variable = body.substr(kPrefix.size());
    // "${var}" and "${var.}" are variable references without a valid name.
    if (body == "var" || (body.starts_with(kPrefix) && variable.empty())) variable = " ";
    out.push_back({i, close + 1, std::move(variable)});
    i = close + 1;
  }
  return out;
}

// Works in two passes: the first checks the variable references and notes sensitivity, the second
// builds the result. A bad name is thus reported before a value is looked up, and sensitive is set
// even where the result turns out unknown. The flag is raised but never cleared, so one flag can
// gather over many texts and the caller has to start it at false.
base::Result<Json> substituteText(const std::string& text, const Variables& variables,
                                  const VariableValues& values, bool& sensitive) {
  if (text.find("${") == std::string::npos) return Json(text);
  const auto pieces = piecesOf(text);
  bool any = false;
  for (const auto& piece : pieces) {
    if (piece.variable.empty()) continue;
    any = true;
    // The " " that piecesOf gives for "${var}" is caught here: it is not empty, so it is not left
    // to the resolver, and it is no valid name.
    if (!validObjectName(piece.variable)) {
      return base::fail(base::format("invalid reference %s: a variable is named ${var.NAME}",
                                     text.substr(piece.begin, piece.end - piece.begin)));
    }
    auto declared = variables.find(piece.variable);
    if (declared == variables.end()) {
      return base::fail(
          base::format("${var.%s}: no variable %q is declared", piece.variable, piece.variable));
    }
    if (declared->second.sensitive) sensitive = true;
  }
  // A text with just escapes or other references goes back untouched, for the resolver to read.
  if (!any) return Json(text);
  // Exactly one reference: the value as it is, a list staying a list.
  if (pieces.size() == 1 && pieces[0].begin == 0 && pieces[0].end == text.size()) {
    // The value is escaped and not scanned again, so a "${var.b}" inside it is not replaced in
    // turn.
    return escapedValue(values.at(pieces[0].variable));
  }
  // With x = 120, "a-${var.x}-b" is built like this: "a-" is copied, at moves to 10, "120" is
  // appended, and the tail from 10 adds "-b".
  std::string out;
  size_t at = 0;
  for (const auto& piece : pieces) {
    // at stays where it is, so this reference is copied as written, along with the text before the
    // next variable or with the tail.
    if (piece.variable.empty()) continue;
    out += text.substr(at, piece.begin - at);
    at = piece.end;
    const Json& value = values.at(piece.variable);
    // One unknown part makes the whole text unknown. This has to come before the test below,
    // because the unknown marker is itself an object and would be refused as a map.
    if (isUnknown(value)) return unknownValue();
    if (value.is_array() || value.is_object()) {
      return base::fail(
          base::format("${var.%s} is a %s and cannot be part of a text; use the reference alone",
                       piece.variable, kindOf(value)));
    }
    if (value.is_string()) {
      out += escaped(value.get_ref<const std::string&>());
    } else if (value.is_boolean()) {
      out += value.get<bool>() ? "true" : "false";
    } else if (!value.is_null()) {
      // Numbers go in as their JSON text; a null is passed over and adds nothing.
      out += value.dump();
    }
  }
  out += text.substr(at);
  return Json(std::move(out));
}

// Rebuilds a list or map with its elements substituted at any depth; map keys are not looked at.
// The first error ends the walk and is handed back as it is.
base::Result<Json> substitute(const Json& value, const Variables& variables,
                              const VariableValues& values, bool& sensitive) {
  if (value.is_string()) {
    return substituteText(value.get_ref<const std::string&>(), variables, values, sensitive);
  }
  if (!value.is_array() && !value.is_object()) return value;
  Json out = value;
  for (auto& element : out) {
    auto done = substitute(element, variables, values, sensitive);
    if (!done) return done;
    element = std::move(*done);
  }
  return out;
}

// A -var VALUE: a variable whose default is not a text takes JSON, so that
// -var period=120 stays a number; otherwise the text as it is.
base::Result<Json> assignedValue(const std::string& name, const std::string& text,
                                 const Variable& variable) {
  // Without a default, or with a null one, there is no kind to go by, so 120 is taken as the text
  // "120".
  if (!variable.default_value || variable.default_value->is_string() ||
      variable.default_value->is_null()) {
    return Json(text);
  }
  // With exceptions off, malformed JSON gives a discarded value. A JSON text is refused as well,
  // since the default is of another kind here.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || parsed.is_string()) {
    return base::fail(base::format(
        "-var %s=%s: the variable %q takes a %s (its default is %s), written as JSON", name, text,
        name, kindOf(*variable.default_value), variable.default_value->dump()));
  }
  return parsed;
}

base::Result<Json> readVariableFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return base::fail(base::format("-var-file %s: cannot be read: %s", path, std::strerror(errno)));
  }
  // An empty file is not JSON either, so it ends in the same error as malformed content.
  std::ostringstream text;
  text << in.rdbuf();
  Json parsed = Json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return base::fail(base::format(
        "-var-file %s: must hold a JSON object of variable values, such as {\"region\": \"eu\"}",
        path));
  }
  return parsed;
}

}  // namespace

// Checks the name, then the shape of the body, then its keys, and stops at the first problem. main
// is compared before the fixed keys. What the body leaves out stays at the defaults of
// SectionEntry.
base::Result<SectionEntry> parseSectionEntry(const std::string& kind, const std::string& name,
                                             const Json& body, const std::string& main,
                                             const SourceMap& source) {
  const std::string at = source.locate({kind, name});
  if (!validObjectName(name)) {
    return base::fail(base::format(
        "%s: %q is not a valid %s name (letters, digits, \"_\" and \"-\", not starting with a "
        "digit or \"-\")",
        at, name, kind));
  }
  if (!body.is_object()) {
    return base::fail(
        base::format("%s: %s %q must be an object, such as {%q: ...}", at, kind, name, main));
  }
  SectionEntry entry;
  for (const auto& [key, value] : body.items()) {
    if (key == main) {
      // A null is stored too: "default": null is a default whose value is null, while a missing
      // key leaves main empty and the variable without a default.
      entry.main = value;
    } else if (key == "sensitive" && value.is_boolean()) {
      entry.sensitive = value.get<bool>();
    } else if (key == "description" && value.is_string()) {
      entry.description = value.get<std::string>();
    } else if (key == "sensitive" || key == "description") {
      // Reached when the key is known but its value is of the wrong kind, since the branches above
      // test both.
      return base::fail(base::format("%s: %s %q: %q must be %s", source.locate({kind, name, key}),
                                     kind, name, key,
                                     key == "sensitive" ? "true or false" : "a text"));
    } else {
      return base::fail(base::format(
          "%s: %s %q: unknown key %q (the keys are %q, \"sensitive\" and \"description\")",
          source.locate({kind, name, key}), kind, name, key, main));
    }
  }
  return entry;
}

base::Result<Variables> parseVariables(const Json& section, const SourceMap& source) {
  if (!section.is_object()) {
    return base::fail(base::format("%s: \"variable\" must be an object of variables",
                                   source.locate({"variable"})));
  }
  Variables out;
  for (const auto& [name, body] : section.items()) {
    auto entry = parseSectionEntry("variable", name, body, "default", source);
    if (!entry) return std::unexpected(entry.error());
    // Keys of a JSON object are unique, so emplace() does not meet a name that is already there.
    out.emplace(name,
                Variable{std::move(entry->main), entry->sensitive, std::move(entry->description)});
  }
  return out;
}

// Later sources overwrite earlier ones in one map: with a default of 60, a file giving 90 and a
// -var giving 120, the value is 120. On success every declared variable has an entry, which
// substituteText relies on.
base::Result<VariableValues> variableValues(const Variables& variables,
                                            const VariableInputs& inputs, bool missing_unknown,
                                            std::vector<std::string>& warnings) {
  VariableValues values;
  for (const auto& [name, variable] : variables) {
    if (variable.default_value) values[name] = *variable.default_value;
  }
  for (const auto& path : inputs.files) {
    auto file = readVariableFile(path);
    if (!file) return std::unexpected(file.error());
    for (const auto& [name, value] : file->items()) {
      if (!variables.contains(name)) {
        warnings.push_back(base::format(
            "-var-file %s: a value for %q, which is not declared as a variable, was ignored", path,
            name));
        continue;
      }
      // Taken with its JSON type, without the conversion that a -var value goes through. A later
      // file replaces the value of an earlier one.
      values[name] = value;
    }
  }
  for (const auto& assignment : inputs.assignments) {
    // The first '=' splits name from value, so "a=b=c" sets a to "b=c". An empty name is refused,
    // an empty value is not.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      return base::fail(base::format("-var %s: a variable is set as -var NAME=VALUE", assignment));
    }
    const std::string name = assignment.substr(0, equals);
    auto declared = variables.find(name);
    if (declared == variables.end()) {
      return base::fail(
          base::format("-var %s: no variable %q is declared in the declaration", assignment, name));
    }
    auto value = assignedValue(name, assignment.substr(equals + 1), declared->second);
    if (!value) return std::unexpected(value.error());
    values[name] = std::move(*value);
  }
  // Missing names are gathered first, so that one error lists them together.
  std::vector<std::string> missing;
  for (const auto& [name, _] : variables) {
    if (values.contains(name)) continue;
    if (missing_unknown) {
      // A text that embeds this variable then becomes unknown as a whole in substituteText.
      values[name] = unknownValue();
    } else {
      missing.push_back(name);
    }
  }
  if (!missing.empty()) {
    // Dumping a name as JSON puts it in quotes: for a and b the list reads "a", "b" and the hint
    // says NAME, while a alone gives the hint -var a=VALUE.
    std::string names;
    for (const auto& name : missing)
      names += (names.empty() ? "" : ", ") + Json(name).dump();
    return base::fail(base::format(
        "no value for the variable%s %s: give %s with -var %s=VALUE or in a -var-file, or "
        "declare a \"default\"",
        missing.size() == 1 ? "" : "s", names, missing.size() == 1 ? "it" : "each",
        missing.size() == 1 ? missing[0] : "NAME"));
  }
  return values;
}

base::Result<Json> substituteVariables(const Json& value, const Variables& variables,
                                       const VariableValues& values, bool& sensitive) {
  return substitute(value, variables, values, sensitive);
}

}  // namespace host
