// Whole-file reads and crash-safe replacement of a file.
#ifndef SIM_STATE_FILE_H_
#define SIM_STATE_FILE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace sim {

// The file's bytes; no value when the file does not exist.
base::Result<std::optional<std::string>> readWholeFile(const std::string& path);

// Reads a file holding a JSON list of records (what: "collectors"; record:
// "broker", for messages). A record without "_cid" gets cid_prefix and its
// position, counting from 1.
base::Result<std::vector<nlohmann::json>> loadRecordList(const std::string& path,
                                                         std::string_view what,
                                                         std::string_view record,
                                                         std::string_view cid_prefix);

// Replaces the file with data so that a crash leaves either the old or the new
// bytes: a temporary file in the same folder, fsync, rename, fsync of the
// folder. The file is readable and writable by its owner only.
base::Status writeFileAtomically(const std::string& path, std::string_view data);

}  // namespace sim

#endif  // SIM_STATE_FILE_H_
