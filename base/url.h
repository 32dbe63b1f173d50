// A parser for the generic URL syntax (scheme, authority, path, query,
// fragment) with the conventions operators know from common tooling: the
// scheme is lower-cased, "host:port" without "//" reads as scheme "host" with
// an opaque part, a text without "//" is a path with an empty host.
#ifndef BASE_URL_H_
#define BASE_URL_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

struct Url {
  std::string scheme;               // lower case; empty when there is none
  std::string opaque;               // the rest after "scheme:" when it does not begin with "/"
  std::optional<std::string> user;  // the raw user information before "@", if any
  std::string host;                 // host, or host ":" port; empty when there is no authority
  std::string path;                 // decoded
  std::string raw_path;      // the path as written, when its encoding differs from the default
  bool force_query = false;  // the text ended in a lone "?"
  std::string raw_query;     // without the "?"
  std::string fragment;      // decoded, without the "#"

  // The host without its port, and the port (empty when none).
  std::string hostname() const;
  std::string port() const;
  // The path as it is written into a URL (escaped).
  std::string escapedPath() const;
  // The URL put back together.
  std::string toString() const;
};

// Errors read: parse "<text>": <reason>, with reasons such as "missing protocol
// scheme", "invalid character \" \" in host name", "invalid port \":x\" after
// host", "invalid URL escape \"%zz\"", "first path segment in URL cannot contain
// colon" and "net/url: invalid control character in URL".
Result<Url> parseUrl(std::string_view text);

// Form encoding of one query component: unreserved characters stay, a blank
// becomes "+", everything else is percent-encoded in upper-case hexadecimal.
std::string queryEscape(std::string_view text);

// Form encoding of a query: parameters sorted by name, the values of one name
// in their order, "name=value" joined by "&".
std::string encodeQuery(const std::map<std::string, std::vector<std::string>>& params);

// A request target (path, then an optional "?" and query) with every byte
// that may not stand there as written percent-encoded in upper-case
// hexadecimal: a blank, a double quote, "<", ">", a byte above 0x7F and the
// like, and a "%" that does not begin a valid escape. Unreserved characters,
// sub-delimiters, ":", "@", "/", "?" in the query, and valid escapes stay.
std::string escapeRequestTarget(std::string_view target);

// Decodes every "%" followed by two hexadecimal digits; nothing else changes.
// Fails on a "%" that is not followed by two hexadecimal digits.
Result<std::string> percentDecode(std::string_view text);

}  // namespace base

#endif  // BASE_URL_H_
