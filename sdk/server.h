// Serving a provider to the host over the plug-in protocol: newline-delimited
// JSON-RPC 2.0 on standard input and output (docs/protocol.md).
#ifndef SDK_SERVER_H_
#define SDK_SERVER_H_

#include <cstddef>
#include <functional>

#include "sdk/protocol_rpc.h"
#include "sdk/schema.h"

namespace sdk {

using ProviderFunc = std::function<Provider()>;

struct ServeOptions {
  ProviderFunc provider;  // returns the provider definition
};

// Builds the definition once, then serves the host until standard input
// ends, and returns once every request under way has been answered.
//
// Protocol messages go to the standard output the process started with;
// descriptor 1 is pointed at standard error first, so that nothing else
// written to standard output can corrupt the channel.
void serve(const ServeOptions& options);

// Limits of one served channel.
struct ServeLimits {
  size_t max_line = 4 << 20;  // bytes of one request line
  size_t max_threads = 64;    // requests served at once; beyond them reading waits
  // Bytes of request text in flight at once. Decoding a request
  // costs a multiple of its text, so this bounds the memory of a burst of
  // large requests; requests of usual size are far below it.
  size_t max_held_text = 6 << 20;
};

// Serves requests read from in_fd, writing answers to out_fd, until in_fd
// ends; returns when every request read has been answered.
void serveChannel(ProtocolHandler& handler, int in_fd, int out_fd, const ServeLimits& limits);

}  // namespace sdk

#endif  // SDK_SERVER_H_
