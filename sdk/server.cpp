#include "sdk/server.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "base/format.h"
#include "base/log.h"
#include "sdk/protocol_framing.h"
#include "sdk/protocol_pool.h"

namespace sdk {
namespace {

// Requests of this many bytes of text or more are followed by a trim.
constexpr size_t kTrimAfter = 1 << 20;

// The definition, built once before serving: attribute definitions are
// shared and have their descriptions set while it is built, so building it
// again while operations run would race with them.
std::shared_ptr<const Provider> buildDefinition(const ServeOptions& options, base::Status& check) {
  if (!options.provider) {
    check = base::fail("no provider function was given");
    return std::make_shared<const Provider>();
  }
  try {
    auto definition = std::make_shared<const Provider>(options.provider());
    check = checkProvider(*definition);
    return definition;
  } catch (const std::exception& e) {
    check = base::fail(base::format("building the provider definition failed: %s", e.what()));
  } catch (...) {
    check = base::fail("building the provider definition failed");
  }
  return std::make_shared<const Provider>();
}

}  // namespace

void serveChannel(ProtocolHandler& handler, int in_fd, int out_fd, const ServeLimits& limits) {
  LineWriter writer(out_fd);
  TextBudget budget(limits.max_held_text);
  LineReader reader(in_fd, limits.max_line);
  const LineHandlers handlers{
      .line =
          [&](std::string request) {
            const size_t size = request.size();
            std::string answer = handler.handle(
                request, [&writer](std::string note) { writer.write(std::move(note)); });
            request = std::string();
            if (!answer.empty()) writer.write(std::move(answer));
            // A large request leaves its many small blocks free in this
            // thread's arena; give them back, or each worker would keep the
            // peak of its own.
            if (size >= kTrimAfter) ::malloc_trim(0);
          },
      .too_long =
          [&](const std::string& prefix, size_t length) {
            writer.write(handler.tooLong(prefix, length, limits.max_line));
          },
  };
  serveLines(reader, budget, limits.max_threads, handlers);
}

void serve(const ServeOptions& options) {
  // Keep the real standard output for protocol messages and point descriptor
  // 1 at standard error: a stray write to standard output (a library's debug
  // log, a print left in) then lands in the log instead of the channel.
  int out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    base::logf("[ERROR] plug-in: cannot set up the protocol channel: %s", std::strerror(errno));
    return;
  }
  // A host that has gone away must not end the process while creates are
  // under way on other threads; nor must an interrupt meant for the host.
  // The host stops the plug-in by closing its standard input.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGINT, SIG_IGN);

  base::Status check;
  std::shared_ptr<const Provider> definition = buildDefinition(options, check);
  if (!check) base::logf("[ERROR] plug-in: invalid provider definition: %s", check.error().text);

  ProtocolHandler handler(std::move(definition), std::move(check));
  serveChannel(handler, STDIN_FILENO, out_fd, ServeLimits{});
  ::close(out_fd);
}

}  // namespace sdk
