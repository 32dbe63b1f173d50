/*
 * Reads the "output" section, checks it against the declared objects and the schema, and later
 * evaluates and prints it. Parsing stops at the first malformed entry, while checking and
 * evaluating collect a problem and go on to the next output. All of them find an output's
 * dependencies through the references held in its value.
 */
#include "host/outputs.h"

#include "base/format.h"
#include "host/address.h"
#include "host/variables.h"

namespace host {

base::Result<OutputDeclarations> parseOutputs(const Json& section, const SourceMap& source) {
  if (!section.is_object()) {
    return base::fail(
        base::format("%s: \"output\" must be an object of outputs", source.locate({"output"})));
  }
  OutputDeclarations out;
  for (const auto& [name, body] : section.items()) {
    auto entry = parseSectionEntry("output", name, body, "value", source);
    if (!entry) return std::unexpected(entry.error());
    if (!entry->main) {
      return base::fail(
          base::format("%s: output %q must be an object with a \"value\", such as {\"value\": "
                       "\"${nivora_check.web.id}\"}",
                       source.locate({"output", name}), name));
    }
    // The last member, uses_sensitive_variable, starts as false here; checkOutputs() reads it to
    // name a sensitive variable as the source.
    OutputDeclaration output{std::move(*entry->main), entry->sensitive,
                             std::move(entry->description), false};
    out.emplace(name, std::move(output));
  }
  return out;
}

std::vector<std::string> checkOutputs(const OutputDeclarations& outputs,
                                      const std::map<std::string, std::set<std::string>>& declared,
                                      const ProviderSchema& schema, const SourceMap& source) {
  std::vector<std::string> problems;
  for (const auto& [name, output] : outputs) {
    const std::string where =
        base::format("%s: output %q", source.locate({"output", name, "value"}), name);
    auto refs = collectReferences(output.value);
    if (!refs) {
      problems.push_back(base::format("%s: %s", where, refs.error().text));
      continue;
    }
    // Holds the first sensitive source found, in words for the message. Later ones do not replace
    // it, so an output gets at most one such problem however many sources it has.
    std::string sensitiveSource = output.uses_sensitive_variable ? "a sensitive variable" : "";
    for (const auto& [_, ref] : *refs) {
      const std::string at = base::format("%s: ${%s}", where, ref.text());
      // The target must be known before declared.at() below, which would throw for a missing
      // address.
      if (!declared.contains(ref.target.text())) {
        problems.push_back(
            base::format("%s refers to %s, which is not declared", at, ref.target.text()));
        continue;
      }
      // Catches an attribute that is not sensitive in the schema but whose configured value was
      // drawn from something sensitive.
      if (sensitiveSource.empty() && coversPartOf(declared.at(ref.target.text()), ref.attribute)) {
        sensitiveSource = base::format("%s.%s, which is drawn from a sensitive value",
                                       ref.target.text(), ref.attribute);
      }
      const Block* block = schema.typeBlock(ref.target.data, ref.target.type);
      // Without a block there is nothing to look the name up in, and "id" is accepted as it is,
      // whether or not the schema lists it.
      if (block == nullptr || ref.attribute == "id") continue;
      const Attribute* attribute = block->find(ref.attribute);
      if (attribute == nullptr) {
        problems.push_back(
            base::format("%s: %s has no attribute %q", at, ref.target.type, ref.attribute));
      } else if (attribute->sensitive && sensitiveSource.empty()) {
        sensitiveSource =
            base::format("the sensitive attribute %s.%s", ref.target.text(), ref.attribute);
      }
    }
    // Runs after all references were seen, since any one of them can make the whole value
    // sensitive.
    if (!sensitiveSource.empty() && !output.sensitive) {
      problems.push_back(base::format(
          "%s: its value comes from %s; declare the output with \"sensitive\": true so that it "
          "is not shown",
          where, sensitiveSource));
    }
  }
  return problems;
}

std::set<std::string> outputDependencies(const OutputDeclarations& outputs) {
  std::set<std::string> out;
  for (const auto& [_, output] : outputs) {
    // A value whose references cannot be read adds no address here; checkOutputs() reports the
    // error.
    if (auto refs = collectReferences(output.value)) {
      for (const auto& found : *refs)
        out.insert(found.reference.target.text());
    }
  }
  return out;
}

std::map<std::string, OutputValue> evaluateOutputs(const OutputDeclarations& outputs,
                                                   const Resolver& resolver,
                                                   std::vector<std::string>& problems) {
  std::map<std::string, OutputValue> out;
  for (const auto& [name, output] : outputs) {
    auto value = resolveReferences(output.value, resolver);
    if (!value) {
      problems.push_back(base::format("output %q: %s", name, value.error().text));
      continue;
    }
    // An unknown part anywhere leaves the output out, so no placeholder ends up among the results.
    if (containsUnknown(*value)) {
      problems.push_back(base::format("output %q: its value is not known", name));
      continue;
    }
    out.emplace(name, OutputValue{std::move(*value), output.sensitive});
  }
  return out;
}

std::string renderOutputs(const std::map<std::string, OutputValue>& outputs) {
  std::string text;
  for (const auto& [name, output] : outputs) {
    // dump() writes JSON, so a text appears in quotes. The sensitive mark is tested before the
    // value is touched.
    text += name + " = " + (output.sensitive ? "(sensitive value)" : output.value.dump()) + "\n";
  }
  return text;
}

}  // namespace host
