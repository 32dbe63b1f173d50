/*
 * Turns a saved plan into JSON text and back, and moves that text to and from disk. Writing goes
 * from planFileText, which renders each change through changeJson, to writePlanFile, which stages
 * the text beside the target and renames it. Reading goes from readPlanFile to parsePlanFile,
 * which checks the format version, then the fields, then the refreshed state, and last the
 * changes, whose priors are looked up in that state. Both directions share the kActions table, and
 * failures come back as error results carrying a message.
 */
#include "host/plan_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/format.h"

namespace host {
namespace {

// These names are part of the file format: changeJson writes them and parseChange accepts no
// others, so renaming one makes plans already saved unreadable. A new Action needs a row here, or
// it is written as "?" and refused on reading.
constexpr std::pair<Action, const char*> kActions[] = {
    {Action::kNoop, "no-op"},      {Action::kCreate, "create"}, {Action::kUpdate, "update"},
    {Action::kReplace, "replace"}, {Action::kDelete, "delete"}, {Action::kRead, "read"}};

const char* actionName(Action action) {
  for (const auto& [a, name] : kActions) {
    if (a == action) return name;
  }
  return "?";
}

// Each byte gives two digits, high half first: 0x3f gives 3 and then 15, so "3f".
std::string hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return hex(digest, size);
}

// With missingIsEmpty, a file that does not exist reads as an empty string, the same result as an
// empty file; a caller that must tell them apart has to check for itself. Other failures to open
// remain errors.
base::Result<std::string> readFile(const std::string& path, bool missingIsEmpty) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (missingIsEmpty && errno == ENOENT) return std::string();
    return base::fail(base::format("cannot read %s: %s", path, std::strerror(errno)));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return base::fail(base::format("cannot read %s", path));
  return text.str();
}

// The prior state is not written with the change, since parseChange takes it from the refreshed
// state by address. The config and planned texts are parsed so that they nest as JSON rather than
// as quoted strings.
Json changeJson(const Change& c) {
  return {{"address", c.address.text()},
          {"action", actionName(c.action)},
          {"config", parseText(c.config)},
          {"planned", parseText(c.planned)},
          {"replace_paths", c.forces},
          {"tainted", c.tainted},
          {"held", c.held},
          {"deferred", c.deferred},
          {"dependencies", c.dependencies},
          {"hidden", c.hidden}};
}

// False covers both a missing key and a value of the wrong type, so callers can chain calls into
// one wholeness check. The library's exception stops here.
template <typename T>
bool take(const Json& entry, const char* key, T& out) {
  auto it = entry.find(key);
  if (it == entry.end()) return false;
  try {
    out = it->get<T>();
  } catch (const Json::exception&) {
    return false;
  }
  return true;
}

// Every field is required, even when false or empty, so a truncated or hand-edited entry is
// refused instead of being filled with defaults.
base::Result<Change> parseChange(const Json& entry, const State& refreshed) {
  Change c;
  std::string address, action;
  if (!entry.is_object() || !take(entry, "address", address) || !take(entry, "action", action) ||
      !take(entry, "replace_paths", c.forces) || !take(entry, "tainted", c.tainted) ||
      !take(entry, "held", c.held) || !take(entry, "deferred", c.deferred) ||
      !take(entry, "dependencies", c.dependencies) || !take(entry, "hidden", c.hidden) ||
      !entry.contains("config") || !entry.contains("planned")) {
    return base::fail("a change is not whole");
  }
  auto parsed = parseAddress(address);
  if (!parsed) return std::unexpected(parsed.error());
  c.address = *parsed;
  bool known = false;
  for (const auto& [a, name] : kActions) {
    if (action == name) c.action = a, known = true;
  }
  if (!known) return base::fail(base::format("%s: unknown action %q", address, action));
  c.config = compact(entry["config"]);
  c.planned = compact(entry["planned"]);
  // The address text as written in the entry is the lookup key, so it must match the key in the
  // refreshed state exactly.
  if (auto prior = refreshed.resources.find(address); prior != refreshed.resources.end()) {
    c.prior = prior->second;
  }
  // These three act on an object that already exists, so they cannot go ahead without its recorded
  // state. For the other actions a missing prior is accepted.
  const bool needsPrior =
      c.action == Action::kUpdate || c.action == Action::kReplace || c.action == Action::kDelete;
  if (needsPrior && !c.prior) {
    return base::fail(
        base::format("%s: %s of a resource the recorded state does not hold", address, action));
  }
  return c;
}

}  // namespace

base::Result<std::string> fileDigest(const std::string& path) {
  auto bytes = readFile(path, true);
  if (!bytes) return std::unexpected(bytes.error());
  // Both a missing and an empty file arrive here as no bytes. Only the missing one yields ""; an
  // existing empty file gets the ordinary digest of zero bytes.
  if (bytes->empty() && ::access(path.c_str(), F_OK) != 0) return std::string();
  return sha256(*bytes);
}

std::string planFileText(const SavedPlan& plan) {
  Json changes = Json::array();
  for (const auto& c : plan.changes)
    changes.push_back(changeJson(c));
  Json data = Json::object();
  for (const auto& [address, text] : plan.data)
    data[address] = parseText(text);
  Json variables = Json::object();
  for (const auto& [name, value] : plan.variables)
    variables[name] = value;
  const Json file = {{"format_version", kPlanFormatVersion},
                     {"gantrel_lite_version", GANTREL_LITE_VERSION},
                     {"state_serial", plan.state_serial},
                     {"state_digest", plan.state_digest},
                     {"declaration_digest", plan.declaration_digest},
                     {"variables", std::move(variables)},
                     {"refreshed_state", parseText(stateText(plan.refreshed))},
                     {"changes", std::move(changes)},
                     {"data", std::move(data)}};
  return file.dump(1) + "\n";
}

base::Result<SavedPlan> parsePlanFile(std::string_view text, const std::string& file) {
  auto invalid = [&](const std::string& why) {
    return base::fail(
        base::format("%s is not a plan file that this gantrel-lite can apply (%s); make one with "
                     "gantrel-lite plan -out %s",
                     file, why, file));
  };
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line tests.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return invalid("not a JSON object");
  int version = 0;
  if (!take(root, "format_version", version)) return invalid("no format_version");
  // Checked before the other fields, so that a plan in another format is reported by its version
  // and not as an incomplete file.
  if (version != kPlanFormatVersion) {
    return invalid(
        base::format("format version %d, this one reads %d", version, kPlanFormatVersion));
  }
  SavedPlan plan;
  Json variables, refreshed, changes, data;
  if (!take(root, "state_serial", plan.state_serial) ||
      !take(root, "state_digest", plan.state_digest) ||
      !take(root, "declaration_digest", plan.declaration_digest) ||
      !take(root, "variables", variables) || !variables.is_object() ||
      !take(root, "refreshed_state", refreshed) || !take(root, "changes", changes) ||
      !changes.is_array() || !take(root, "data", data) || !data.is_object()) {
    return invalid("it is not whole");
  }
  for (const auto& [name, value] : variables.items())
    plan.variables[name] = value;
  // This has to come before the loop over the changes, because parseChange finds each prior in
  // plan.refreshed.
  auto state = parseState(compact(refreshed), file + ": refreshed_state");
  if (!state) return invalid(state.error().text);
  plan.refreshed = std::move(*state);
  // One bad change rejects the whole file, so a caller never gets a plan with some of its changes
  // left out.
  for (const auto& entry : changes) {
    auto change = parseChange(entry, plan.refreshed);
    if (!change) return invalid(change.error().text);
    plan.changes.push_back(std::move(*change));
  }
  for (const auto& [address, value] : data.items())
    plan.data[address] = compact(value);
  return plan;
}

base::Status writePlanFile(const std::string& path, const SavedPlan& plan) {
  const std::string text = planFileText(plan);
  // Staging in the same directory keeps both names on one file system, which rename requires.
  const std::string staging = path + ".tmp";
  auto failed = [&](const char* what) {
    // The reason is copied first because unlink may overwrite errno.
    const std::string reason = std::strerror(errno);
    ::unlink(staging.c_str());
    return base::fail(
        base::format("the plan could not be written to %s: %s: %s", path, what, reason));
  };
  ::unlink(staging.c_str());
  // O_EXCL insists on creating the file, which is why any leftover staging file is removed just
  // before. A new file also ensures that mode 0600 applies, as open ignores the mode for a file
  // that exists.
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failed("cannot create it");
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return failed("cannot write it");
    }
    // A write may take only part of the text: if 4096 of 10000 bytes go out, the loop continues
    // with the remaining 5904.
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // The bytes are flushed before the rename, so that after a crash the final name does not point
  // to a half-written plan. Until the rename, an earlier plan at that path stays untouched.
  if (::fsync(fd) != 0) {
    ::close(fd);
    return failed("cannot flush it");
  }
  ::close(fd);
  if (::rename(staging.c_str(), path.c_str()) != 0) return failed("cannot put it in place");
  return {};
}

base::Result<SavedPlan> readPlanFile(const std::string& path) {
  auto text = readFile(path, false);
  if (!text) return std::unexpected(text.error());
  return parsePlanFile(*text, path);
}

}  // namespace host
