// nivora-sim: a local simulator of the Nivora REST API.
#include <CLI/CLI.hpp>

#include "sim/options.h"
#include "sim/server.h"

#ifndef NIVORA_VERSION
// Used only when the build defines no version.
#define NIVORA_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  // Each add_option below binds a member by reference, so a flag that is not given leaves the
  // default from Options in place. The body size limit has no flag and stays at 16 MiB.
  sim::Options options;
  CLI::App app{
      "nivora-sim: a local simulator of the Nivora REST API (under /v2), with test control under "
      "/_sim/ (journal, faults, reset, dump) for loopback clients."};
  app.set_version_flag("--version", std::string("nivora-sim ") + NIVORA_VERSION);
  app.add_option("--listen", options.listen, "Address to listen on, ADDR:PORT (port 0: a free one)")
      ->capture_default_str();
  app.add_option("--port-file", options.port_file,
                 "Write the chosen port to this file once listening");
  // Left empty, this means any non-empty token, and sim::run then refuses to start unless the
  // listen address is loopback.
  app.add_option("--token", options.tokens,
                 "Accepted API token (repeat for several); none given: any non-empty token");
  app.add_option("--state", options.state_file,
                 "Keep the objects in this JSON file (loaded at start, saved after every change)");
  app.add_option("--collectors", options.collectors_file,
                 "JSON list of broker records to serve instead of the three built-in collectors");
  app.add_option("--users", options.users_file,
                 "JSON list of user records to serve instead of the four built-in users (the first "
                 "one, /user/1, makes every change)");
  // The parser accepts one TLS flag without the other; sim::run fails later if only one is set.
  app.add_option("--tls-cert", options.tls_cert, "Serve https with this certificate (PEM)");
  app.add_option("--tls-key", options.tls_key, "Private key (PEM) of --tls-cert");
  app.add_option("--latency", options.latency_ms, "Milliseconds added to every API request")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--threads", options.threads, "Request workers (0: chosen from the core count)")
      ->capture_default_str();
  app.add_option("--journal-limit", options.journal_limit,
                 "Requests kept in the journal (oldest dropped first; 0: none)")
      ->capture_default_str();
  app.add_option("--rate-limit", options.rate_limit,
                 "API requests per second per token; beyond it 429 with Retry-After (0: none)")
      ->check(CLI::NonNegativeNumber);
  // The parser throws for --help and --version too; app.exit prints the text and returns 0 for
  // these, while its various error codes all become 1.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;  // --help and --version succeed; usage errors are errors
  }
  // Blocks until the server stops; problems with addresses, files or ports also come back as exit
  // status 1.
  return sim::run(options);
}
