// Writing several lines to a descriptor with as few system calls as it allows.
#ifndef BASE_WRITE_LINES_H_
#define BASE_WRITE_LINES_H_

#include <string>
#include <vector>

namespace base {

// Writes the texts whole and in order (one writev for as many as fit);
// waits while a non-blocking descriptor is full. 0 when all were written,
// else the errno that stopped it.
int writeLines(int fd, const std::vector<std::string>& texts);

}  // namespace base

#endif  // BASE_WRITE_LINES_H_
