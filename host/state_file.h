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

// A missing file is an empty state. The journal beside it, if any, is
// applied (see state_journal.h).
base::Result<State> readStateFile(const std::string& path);

// Writes the whole state and removes the journal, which it then holds.
base::Status writeStateFile(const std::string& path, const State& state);
base::Status writeStateText(const std::string& path, std::string_view text);

// Writes a journal left by a run that ended without folding it into the
// state file, and removes it. Only a run holding the lock may do this.
base::Status foldJournal(const std::string& path);

base::Status writeFileAtomically(const std::string& path, std::string_view content);

std::string backupPath(const std::string& path);

}  // namespace host

#endif  // HOST_STATE_FILE_H_
