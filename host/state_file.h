// Reading and writing the state file. A write never leaves a half-written
// file behind: the text goes to a temporary file in the same folder, is
// flushed to disk, the previous file is kept as FILE.backup, and the new one
// is renamed into place. Files are readable by their owner only, since a
// state holds secrets.
#ifndef HOST_STATE_FILE_H_
#define HOST_STATE_FILE_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "host/state.h"

namespace host {

// A missing file is an empty state.
base::Result<State> readStateFile(const std::string& path);

base::Status writeFileAtomically(const std::string& path, std::string_view content);

std::string backupPath(const std::string& path);

}  // namespace host

#endif  // HOST_STATE_FILE_H_
