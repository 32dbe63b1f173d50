// Plain file operations on descriptors, with errors that name the file.
#ifndef HOST_FILE_IO_H_
#define HOST_FILE_IO_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace host {

// "WHAT PATH: the system's reason", from errno.
base::Error sysError(std::string_view what, const std::string& path);

base::Status writeAll(int fd, std::string_view content, const std::string& path);

// Flushes the folder holding path, so that a file created, renamed or removed
// there stays so after a crash.
base::Status syncDirectory(const std::string& path);

// The whole file; nullopt when it does not exist.
base::Result<std::optional<std::string>> readWholeFile(const std::string& path,
                                                       std::string_view what);

}  // namespace host

#endif  // HOST_FILE_IO_H_
