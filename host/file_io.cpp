/*
 * Wraps the open, read, write and fsync calls so that a failure comes back as a base::Error with
 * the path and the system's reason. writeAll leaves its descriptor open for the caller, while the
 * other operations open and close their own.
 */
#include "host/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/format.h"

namespace host {

base::Error sysError(std::string_view what, const std::string& path) {
  // errno is read here, so this must run before any other call that could change it.
  return base::Error(base::format("%s %s: %s", what, path, std::strerror(errno)));
}

base::Status writeAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sysError("cannot write", path));
    // write may take only part of the buffer, so the loop goes on with the rest.
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

base::Status syncDirectory(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  // A bare name such as a.json has no parent path, so the current folder is flushed.
  const std::string dir = parent.empty() ? std::string(".") : parent.string();
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sysError("cannot open folder", dir));
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0 && errno != EINVAL) return std::unexpected(sysError("cannot flush folder", dir));
  return {};
}

base::Result<std::optional<std::string>> readWholeFile(const std::string& path,
                                                       std::string_view what) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is a success without a value, while an empty file gives an empty string.
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(sysError(what, path));
  }
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Built before close, which may overwrite errno.
      auto e = sysError(what, path);
      ::close(fd);
      return std::unexpected(e);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

}  // namespace host
