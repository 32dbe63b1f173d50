#include "host/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/format.h"

namespace host {
namespace {

base::Error sysError(std::string_view what, const std::string& path) {
  return base::Error(base::format("%s %s: %s", what, path, std::strerror(errno)));
}

base::Status writeAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sysError("cannot write", path));
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

base::Status syncDirectory(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  const std::string dir = parent.empty() ? std::string(".") : parent.string();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("cannot open folder", dir));
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0 && errno != EINVAL) return std::unexpected(sysError("cannot flush folder", dir));
  return {};
}

// Keeps the current file as the backup: a hard link where the file system
// has them, else a copy; either way the backup appears whole or not at all.
base::Status keepBackup(const std::string& path) {
  const std::string backup = backupPath(path);
  const std::string staging = backup + ".tmp";
  ::unlink(staging.c_str());
  if (::link(path.c_str(), staging.c_str()) != 0) {
    if (errno == ENOENT) return {};  // no previous file
    std::error_code ec;
    std::filesystem::copy_file(path, staging, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) return base::fail(base::format("cannot keep a backup of %s: %s", path, ec.message()));
    ::chmod(staging.c_str(), 0600);
  }
  if (::rename(staging.c_str(), backup.c_str()) != 0) {
    return std::unexpected(sysError("cannot keep the backup", backup));
  }
  return {};
}

}  // namespace

std::string backupPath(const std::string& path) {
  return path + ".backup";
}

base::Result<State> readStateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return State{};
    return std::unexpected(sysError("cannot read the state", path));
  }
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto e = sysError("cannot read the state", path);
      ::close(fd);
      return std::unexpected(e);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  auto state = parseState(content, path);
  if (!state) {
    // Nothing is written over a file that cannot be read: the operator
    // mends it, or puts the copy kept before the last write in its place.
    const std::string backup = backupPath(path);
    const bool kept = ::access(backup.c_str(), F_OK) == 0;
    return base::fail(base::format(
        "%s\n  The state file is left as it is and nothing was done. %s", state.error().text,
        kept ? base::format("The copy kept before its last write is %s.", backup)
             : base::format("No copy of it was kept (%s does not exist).", backup)));
  }
  return state;
}

base::Status writeFileAtomically(const std::string& path, std::string_view content) {
  std::string temp = path + ".tmp.XXXXXX";
  int fd = ::mkstemp(temp.data());  // created owner-only
  if (fd < 0) return std::unexpected(sysError("cannot create a temporary file beside", path));
  auto abandon = [&](base::Error e) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  if (::fchmod(fd, 0600) != 0) return abandon(sysError("cannot restrict", temp));
  if (auto s = writeAll(fd, content, temp); !s) return abandon(s.error());
  if (::fsync(fd) != 0) return abandon(sysError("cannot flush", temp));
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(sysError("cannot close", temp));
  }
  if (auto s = keepBackup(path); !s) {
    ::unlink(temp.c_str());
    return s;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto e = sysError("cannot replace", path);
    ::unlink(temp.c_str());
    return std::unexpected(e);
  }
  return syncDirectory(path);
}

}  // namespace host
