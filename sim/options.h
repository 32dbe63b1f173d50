// Settings of one simulator run, as the command line gives them.
#ifndef SIM_OPTIONS_H_
#define SIM_OPTIONS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sim {

struct Options {
  std::string listen = "127.0.0.1:8080";  // ADDR:PORT; port 0 picks a free one
  std::string port_file;                  // written with the chosen port once listening
  std::vector<std::string> tokens;        // accepted API tokens; none: any non-empty token
  std::string state_file;                 // empty: memory only
  std::string collectors_file;            // empty: the built-in collectors
  std::string users_file;                 // empty: the built-in users
  std::string tls_cert;                   // both set: serve https
  std::string tls_key;
  int latency_ms = 0;                 // added to every API request
  size_t threads = 0;                 // request workers; 0: chosen from the core count
  size_t journal_limit = 10000;       // entries kept in the request journal; 0: none
  size_t max_body_bytes = 16u << 20;  // larger request bodies are refused
  double rate_limit = 0;              // API requests per second per token; 0: no limit
};

struct ListenAddress {
  std::string host;  // without brackets for IPv6
  int port = 0;
};

// Reads "ADDR:PORT", "[V6ADDR]:PORT" or ":PORT" (all addresses). Errors name the text.
base::Result<ListenAddress> parseListenAddress(std::string_view text);

// True for 127.0.0.0/8, ::1, their IPv4-mapped forms and "localhost".
bool isLoopbackAddress(std::string_view addr);

}  // namespace sim

#endif  // SIM_OPTIONS_H_
