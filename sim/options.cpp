/*
 * Splits the listen setting into host and port, and tells whether a host is loopback. The server
 * uses the second answer on the parsed host to decide whether it may start without tokens.
 */
#include "sim/options.h"

#include <arpa/inet.h>

#include <charconv>

#include "base/format.h"

namespace sim {

base::Result<ListenAddress> parseListenAddress(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return base::fail(base::format("invalid listen address %q: %s", text, why));
  };
  // The last colon separates the port: "[::1]:8080" gives "[::1]" and "8080".
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return invalid("want ADDR:PORT");
  std::string_view host = text.substr(0, colon);
  std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return invalid("an IPv6 address needs brackets");
  }
  int value = -1;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Comparing end with the end of the text rejects trailing characters, as in "80x".
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 0 ||
      value > 65535) {
    return invalid("the port must be a number from 0 to 65535");
  }
  ListenAddress out;
  out.host = host.empty() ? "0.0.0.0" : std::string(host);
  out.port = value;
  return out;
}

bool isLoopbackAddress(std::string_view addr) {
  if (addr == "localhost") return true;
  std::string text(addr);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace sim
