/*
 * Turns a state file plus its journal into one State, and replaces the file on disk so that a
 * crash leaves either the old text or the new. Reads load the file, then replay the journal over
 * it in memory. Writes put the new file in place first and remove the journal second; the serial
 * in each tells a later read whether the journal has already been taken in. Folding joins the two,
 * reading with the journal and writing back only if it changed something.
 */
#include "host/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/format.h"
#include "host/file_io.h"
#include "host/state_journal.h"

namespace host {
namespace {

// Keeps the current file as the backup: a hard link where the file system
// has them, else a copy; either way the backup appears whole or not at all.
base::Status keepBackup(const std::string& path) {
  const std::string backup = backupPath(path);
  const std::string staging = backup + ".tmp";
  ::unlink(staging.c_str());
  // link() refuses an existing target, so a leftover staging name has to be gone by now. The link
  // shares the current file's data, which survives when the path is later renamed over.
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

namespace {

// "The copy kept before its last write is FILE.backup." or that none was kept.
std::string backupNote(const std::string& path) {
  const std::string backup = backupPath(path);
  return ::access(backup.c_str(), F_OK) == 0
             ? base::format("The copy kept before its last write is %s.", backup)
             : base::format("No copy of it was kept (%s does not exist).", backup);
}

base::Result<State> readState(const std::string& path, JournalUse* use) {
  auto content = readWholeFile(path, "cannot read the state");
  if (!content) return std::unexpected(content.error());
  State state;
  // Without a file the state keeps serial 0, so a journal whose state_serial is 0 still applies to
  // it.
  if (*content) {
    auto parsed = parseState(**content, path);
    if (!parsed) {
      // Nothing is written over a file that cannot be read: the operator
      // mends it, or puts the copy kept before the last write in its place.
      return base::fail(
          base::format("%s\n  The state file is left as it is and nothing was done. %s",
                       parsed.error().text, backupNote(path)));
    }
    state = std::move(*parsed);
  }
  const std::string journal = journalPath(path);
  auto changes = readWholeFile(journal, "cannot read the state journal");
  if (!changes) return std::unexpected(changes.error());
  if (!*changes) return state;
  // Changes the state in place; if a record fails midway, the partly changed state is dropped with
  // the error.
  auto applied = applyJournal(state, **changes, journal);
  if (!applied) {
    return base::fail(base::format(
        "%s\n  The state file and its journal are left as they are and nothing was done. %s",
        applied.error().text, backupNote(path)));
  }
  if (use != nullptr) *use = *applied;
  return state;
}

}  // namespace

base::Result<State> readStateFile(const std::string& path) {
  return readState(path, nullptr);
}

base::Status writeStateFile(const std::string& path, const State& state) {
  return writeStateText(path, stateText(state));
}

base::Status writeStateText(const std::string& path, std::string_view text) {
  // A crash between this write and the unlink is harmless when the written serial is one above the
  // journal's: with file 8 and journal 7, applyJournal answers kFolded.
  if (auto written = writeFileAtomically(path, text); !written) return written;
  // The file now holds what the journal recorded.
  if (::unlink(journalPath(path).c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(sysError("cannot remove", journalPath(path)));
  }
  return {};
}

base::Status foldJournal(const std::string& path) {
  if (::access(journalPath(path).c_str(), F_OK) != 0) return {};
  JournalUse use = JournalUse::kEmpty;
  auto state = readState(path, &use);
  if (!state) return std::unexpected(state.error());
  // Journal 7 over file 7 gives kApplied and serial 8, which must be saved. With kEmpty or kFolded
  // the file lacks nothing, so the journal is just removed.
  if (use == JournalUse::kApplied) return writeStateFile(path, *state);
  if (::unlink(journalPath(path).c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(sysError("cannot remove", journalPath(path)));
  }
  return {};
}

base::Status writeFileAtomically(const std::string& path, std::string_view content) {
  std::string temp = path + ".tmp.XXXXXX";
  int fd = ::mkstemp(temp.data());  // created owner-only
  if (fd < 0) return std::unexpected(sysError("cannot create a temporary file beside", path));
  // Callers build the error before close and unlink run, since those may change errno.
  auto abandon = [&](base::Error e) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  if (::fchmod(fd, 0600) != 0) return abandon(sysError("cannot restrict", temp));
  if (auto s = writeAll(fd, content, temp); !s) return abandon(s.error());
  // Must precede the rename, or a crash could leave the final name on content that never reached
  // the disk.
  if (::fsync(fd) != 0) return abandon(sysError("cannot flush", temp));
  // Does not go through abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(sysError("cannot close", temp));
  }
  // Runs once the new content is on disk, so an earlier failure leaves the previous backup
  // untouched.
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
