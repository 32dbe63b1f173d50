/*
 * Reads whole files into memory and replaces a file in one step, reporting failures as texts that
 * name the path. The list loader builds on the plain reader: it parses the bytes, insists on an
 * array of objects and fills in missing CIDs. The writer leaves the target alone until a complete
 * temporary file can be renamed over it, so the order write, fsync, close, rename matters.
 */
#include "sim/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace sim {
namespace {

// Reads errno, so it must run before a close or unlink, which may overwrite it.
base::Error sysError(std::string_view what, const std::string& path) {
  return base::errorf("%s %q: %s", what, path, std::strerror(errno));
}

// Gives "." for "state.json", "/" for "/state.json" and "/srv" for "/srv/state.json".
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

base::Result<std::optional<std::string>> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as no value; an empty file yields an empty string.
    if (errno == ENOENT) return std::optional<std::string>();
    return base::fail(sysError("cannot open", path));
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      base::Error err = sysError("cannot read", path);
      ::close(fd);
      return base::fail(err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(data));
}

base::Result<std::vector<nlohmann::json>> loadRecordList(const std::string& path,
                                                         std::string_view what,
                                                         std::string_view record,
                                                         std::string_view cid_prefix) {
  auto data = readWholeFile(path);
  if (!data) return base::fail(data.error());
  if (!data->has_value()) return base::fail(base::format("%s file %q: no such file", what, path));
  nlohmann::json list = nlohmann::json::parse(**data, nullptr, false);
  if (list.is_discarded() || !list.is_array()) {
    return base::fail(
        base::format("%s file %q: want a JSON list of %s records", what, path, record));
  }
  std::vector<nlohmann::json> out;
  for (size_t i = 0; i < list.size(); ++i) {
    nlohmann::json& entry = list[i];
    if (!entry.is_object()) {
      return base::fail(base::format("%s file %q: entry %d is not an object", what, path, i + 1));
    }
    // The position counts every entry, also those with their own CID: with prefix "/broker/", a
    // third entry without one becomes "/broker/3".
    if (!entry.contains("_cid")) entry["_cid"] = std::string(cid_prefix) + std::to_string(i + 1);
    out.push_back(std::move(entry));
  }
  return out;
}

base::Status writeFileAtomically(const std::string& path, std::string_view data) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return base::fail(sysError("cannot create", tmp));
  auto abandon = [&](std::string_view what) {
    base::Error err = sysError(what, tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return base::fail(err);
  };
  // A temporary file left by an earlier run may carry wider permissions.
  if (::fchmod(fd, 0600) != 0) return abandon("cannot set permissions of");
  // One write may take only part of the data, so the view shrinks by what was taken until nothing
  // is left.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon("cannot write");
    data.remove_prefix(static_cast<size_t>(n));
  }
  // The bytes must reach the disk before the rename does, or a crash could leave the new name on
  // incomplete data.
  if (::fsync(fd) != 0) return abandon("cannot flush");
  // The descriptor is given up even when close fails, so this path removes the file without the
  // second close that abandon would make.
  if (::close(fd) != 0) {
    base::Error err = sysError("cannot close", tmp);
    ::unlink(tmp.c_str());
    return base::fail(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    base::Error err = sysError("cannot rename onto", path);
    ::unlink(tmp.c_str());
    return base::fail(err);
  }
  // The rename itself is durable only once the folder is flushed.
  std::string folder = folderOf(path);
  // The path already names the new file here, so trouble with the folder is not reported: a caller
  // that undoes its change on failure would then disagree with the file.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace sim
