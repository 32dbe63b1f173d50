#include "sim/drop.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include <httplib.h>

namespace sim {
namespace {

// The address and port of a socket address, in the server's text form.
bool describe(const sockaddr_storage& addr, std::string* host, int* port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    *port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    *port = ntohs(a->sin6_port);
  } else {
    return false;
  }
  *host = text;
  return true;
}

bool isConnection(int fd, const httplib::Request& request) {
  sockaddr_storage local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
    return false;
  }
  std::string local_host, peer_host;
  int local_port = 0, peer_port = 0;
  return describe(local, &local_host, &local_port) && describe(peer, &peer_host, &peer_port) &&
         local_port == request.local_port && peer_port == request.remote_port &&
         peer_host == request.remote_addr;
}

}  // namespace

bool dropConnection(const httplib::Request& request) {
  int fd = -1;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  if (request.ssl != nullptr) fd = SSL_get_fd(request.ssl);
#endif
  if (fd < 0) {
    // The server library hands handlers no socket. The connection is found by
    // its addresses among the process's descriptors: it is served by the
    // calling thread, so it cannot close or change while we look.
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return false;
    while (dirent* e = readdir(dir)) {
      char* end = nullptr;
      long n = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0' || n == dirfd(dir)) continue;
      if (isConnection(static_cast<int>(n), request)) {
        fd = static_cast<int>(n);
        break;
      }
    }
    closedir(dir);
  }
  return fd >= 0 && shutdown(fd, SHUT_RDWR) == 0;
}

}  // namespace sim
