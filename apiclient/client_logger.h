// The two loggers a client handle falls back on when its configuration names none.
#ifndef APICLIENT_CLIENT_LOGGER_H_
#define APICLIENT_CLIENT_LOGGER_H_

#include <memory>

#include "apiclient/client.h"

namespace apiclient {

// Writes each line to standard output, prefixed with the local date and time
// ("2006/01/02 15:04:05 "), and ends it with a newline when it has none.
std::shared_ptr<Logger> newStdoutLogger();

// Drops every line without formatting it.
std::shared_ptr<Logger> newDiscardLogger();

}  // namespace apiclient

#endif  // APICLIENT_CLIENT_LOGGER_H_
