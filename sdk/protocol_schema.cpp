#include "sdk/protocol_schema.h"

#include <map>
#include <string_view>

#include "sdk/protocol_json.h"
#include "sdk/protocol_rpc.h"
#include "sdk/protocol_text.h"
#include "sdk/version.h"

namespace sdk {
namespace {

// Writes the members of one object in the order they are added, which the
// callers keep ascending.
class Members {
 public:
  explicit Members(std::string& out) : out_(out) { out_ += '{'; }
  ~Members() { out_ += '}'; }
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  std::string& add(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    appendStringText(out_, name);
    out_ += ':';
    return out_;
  }

  // A member of the attribute form, whose name needs no escape.
  std::string& addPlain(std::string_view name) {
    out_ += first_ ? "\"" : ",\"";
    first_ = false;
    out_ += name;
    out_ += "\":";
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void appendBool(std::string& out, bool b) {
  out += b ? "true" : "false";
}

// ["a","b"] of the dotted path "a.b".
void appendDottedPath(std::string& out, std::string_view dotted) {
  out += '[';
  size_t start = 0;
  while (true) {
    const size_t dot = dotted.find('.', start);
    appendStringText(out, dotted.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    out += ',';
    start = dot + 1;
  }
  out += ']';
}

// The default shown: only the declared one, since the environment's value may
// be a secret (an API token) and belongs to this process alone.
Json shownDefault(const Attribute& attr) {
  Attribute shown = attr;
  shown.env_default = EnvDefault{};
  if (shown.default_value.isNull()) shown.default_value = attr.env_default.fallback;
  return encodeValue(defaultValue(shown));
}

void appendAttributeText(std::string& out, const Attribute& attr) {
  Members m(out);
  appendBool(m.addPlain("computed"), attr.computed);
  if (!attr.conflicts_with.empty()) {
    std::string& paths = m.addPlain("conflicts_with");
    paths += '[';
    for (size_t i = 0; i < attr.conflicts_with.size(); ++i) {
      if (i > 0) paths += ',';
      appendDottedPath(paths, attr.conflicts_with[i]);
    }
    paths += ']';
  }
  if (attr.hasDefault() && !attr.sensitive) {
    if (Json shown = shownDefault(attr); !shown.is_null())
      appendJsonText(m.addPlain("default"), shown);
  }
  appendStringText(m.addPlain("description"), attr.description);
  if (attr.isBlock()) {
    appendBlockText(m.addPlain("elem"), attr.block->schema);
  } else if (attr.type == Type::kList || attr.type == Type::kSet || attr.type == Type::kMap) {
    Members elem(m.addPlain("elem"));
    appendStringText(elem.addPlain("type"), typeName(attr.elem));
  }
  appendBool(m.addPlain("force_new"), attr.force_new);
  if (attr.max_items > 0) m.addPlain("max_items") += std::to_string(attr.max_items);
  if (attr.min_items > 0) m.addPlain("min_items") += std::to_string(attr.min_items);
  appendBool(m.addPlain("optional"), attr.optional);
  appendBool(m.addPlain("required"), attr.required);
  appendBool(m.addPlain("sensitive"), attr.sensitive);
  appendStringText(m.addPlain("type"), typeName(attr.type));
}

// Name to block, in ascending order of the names; of two entries with one
// name the later holds.
template <typename T>
void appendRegistryText(std::string& out, const Registry<T>& registry) {
  std::map<std::string_view, const Schema*> sorted;
  for (const auto& [name, entry] : registry)
    sorted.insert_or_assign(name, &entry->schema);
  Members m(out);
  for (const auto& [name, schema] : sorted)
    appendBlockText(m.add(name), *schema);
}

}  // namespace

void appendBlockText(std::string& out, const Schema& schema) {
  Members block(out);
  Members attributes(block.addPlain("attributes"));
  for (const auto& [name, attr] : schema)
    appendAttributeText(attributes.add(name), *attr);
}

std::string schemaResultText(const Provider& provider, const Diagnostics& diagnostics) {
  std::string out;
  out.reserve(1 << 16);  // the provider's schema is about 50 KB
  {
    Members m(out);
    appendRegistryText(m.add("data_sources"), provider.data_sources);
    appendDiagnosticsText(m.add("diagnostics"), diagnostics);
    appendStringText(m.add("framework_version"), versionString());
    m.add("protocol_version") += std::to_string(kProtocolVersion);
    appendBlockText(m.add("provider"), provider.schema);
    appendRegistryText(m.add("resources"), provider.resources);
  }
  return out;
}

}  // namespace sdk
