/*
 * Takes a URL apart and puts it together again, with escape and unescape applying the rules of
 * each part by its Mode. parseUrl cuts off the fragment, then parseWithoutFragment takes the
 * scheme, the query and the authority in that order, so that a delimiter inside the query or
 * fragment is not mistaken for an earlier one. Path, host and fragment are stored decoded; the
 * query, the user and an opaque part stay as written. raw_path keeps a spelling of the path that
 * the decoded form would lose, and escapedPath brings it back.
 */
#include "base/url.h"

#include <algorithm>

#include "base/format.h"

namespace base {
namespace {

// Appends "%" and the byte in two upper-case hexadecimal digits.
void appendEscape(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Where char is signed, a byte from 0x80 up would be negative and index outside the table
  // without this cast.
  auto b = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

enum class Mode { kPath, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHex accepts; any other would give a meaningless number.
int unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool oneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// Whether c must be percent-encoded in the given part of a URL.
bool shouldEscape(char c, Mode mode) {
  if (isAlnum(c) || oneOf(c, "-_.~")) return false;
  // A host keeps its own delimiters, such as the brackets and colons of "[::1]:80". unescape
  // relies on the same set to decide which ASCII characters a host may hold unescaped.
  if ((mode == Mode::kHost || mode == Mode::kZone) && oneOf(c, "!$&'()*+,;=:[]<>\"")) return false;
  if (oneOf(c, "$&+,/:;=?@")) {
    switch (mode) {
      case Mode::kPath:
        // Of these characters only "?" would end the path; "/" and ":" stay as they are.
        return c == '?';
      case Mode::kUserPassword:
        return oneOf(c, "@/?:");
      case Mode::kQueryComponent:
        return true;
      case Mode::kFragment:
        return false;
      default:
        return true;
    }
  }
  if (mode == Mode::kFragment && oneOf(c, "!()*")) return false;
  // What is left, among it the space, "%" and the bytes of non-ASCII characters, is escaped in
  // every mode.
  return true;
}

Result<std::string> unescape(std::string_view s, Mode mode) {
  // The first pass checks the whole text, so the second can decode without looking at bounds or
  // digits again.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        std::string_view bad = s.substr(i, std::min<size_t>(3, s.size() - i));
        return fail("invalid URL escape " + quote(bad));
      }
      // In a host, an escape may only stand for a non-ASCII byte (or "%25" in a zone).
      if (mode == Mode::kHost && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return fail("invalid URL escape " + quote(s.substr(i, 3)));
      }
      i += 2;
    } else if ((mode == Mode::kHost || mode == Mode::kZone) &&
               static_cast<unsigned char>(s[i]) < 0x80 && shouldEscape(s[i], mode)) {
      return fail("invalid character " + quote(s.substr(i, 1)) + " in host name");
    }
  }
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      out.push_back(static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2])));
      i += 2;
    } else if (s[i] == '+' && mode == Mode::kQueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string escape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // A plus sign of the text itself becomes "%2B", so the two stay distinct: "a b+c" gives
    // "a+b%2Bc".
    if (c == ' ' && mode == Mode::kQueryComponent) {
      out.push_back('+');
    } else if (shouldEscape(c, mode)) {
      appendEscape(out, c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// What a path may hold as written, besides escapes.
bool pathChar(char c) {
  return isAlnum(c) || oneOf(c, "-._~!$&'()*+,;=:@/");
}

// Takes the port together with its colon: the empty text, ":" and ":8080" pass. Only digits are
// checked for, not the size of the number.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // An address in brackets holds colons of its own, so the port is looked for only after the
    // closing bracket.
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    std::string_view colon_port = host.substr(close + 1);
    if (!validOptionalPort(colon_port)) {
      return fail("invalid port " + quote(colon_port) + " after host");
    }
    // An IPv6 zone ("%25eth0") keeps its own, looser escaping.
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      // The three pieces are decoded apart and joined: "[fe80::1%25eth0]:80" gives "[fe80::1",
      // "%eth0" and "]:80".
      auto h1 = unescape(host.substr(0, zone), Mode::kHost);
      if (!h1) return h1;
      auto h2 = unescape(host.substr(zone, close - zone), Mode::kZone);
      if (!h2) return h2;
      auto h3 = unescape(host.substr(close), Mode::kHost);
      if (!h3) return h3;
      return *h1 + *h2 + *h3;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!validOptionalPort(colon_port)) {
      return fail("invalid port " + quote(colon_port) + " after host");
    }
  }
  return unescape(host, Mode::kHost);
}

// Checks the characters only; the caller stores the text undecoded, and toString writes it back
// unchanged. An "@" may occur because the authority is split at its last one.
bool validUserinfo(std::string_view s) {
  for (char c : s) {
    if (!isAlnum(c) && !oneOf(c, "-._:~!$&'()*+,;=%@")) return false;
  }
  return true;
}

// Splits off a leading "scheme:"; returns an empty scheme when there is none.
Result<std::pair<std::string, std::string_view>> splitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter, so a text that begins with a digit, "+", "-" or "." has
      // none.
      if (i == 0) return std::pair{std::string(), raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      return std::pair{std::string(raw.substr(0, i)), raw.substr(i + 1)};
    }
    // Any other character before a colon rules out a scheme: "a/b:c" is all path. The returned
    // view points into raw, which must outlive it.
    return std::pair{std::string(), raw};
  }
  return std::pair{std::string(), raw};
}

Result<Url> parseWithoutFragment(std::string_view raw) {
  for (char c : raw) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return fail("net/url: invalid control character in URL");
  }
  Url url;
  if (raw == "*") {
    url.path = "*";
    return url;
  }
  auto scheme = splitScheme(raw);
  if (!scheme) return fail(scheme.error());
  url.scheme = scheme->first;
  for (char& c : url.scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = scheme->second;

  size_t first_q = rest.find('?');
  if (!rest.empty() && rest.back() == '?' && first_q == rest.size() - 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (first_q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(first_q + 1));
    rest = rest.substr(0, first_q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      // After a scheme, a rest without a leading slash is not split further: "mailto:x" gets the
      // opaque part "x" and no host or path.
      url.opaque = std::string(rest);
      return url;
    }
    // Avoid confusion with malformed schemes such as "cache_object:foo/bar".
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return fail("first path segment in URL cannot contain colon");
    }
  }

  if ((!url.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    // Cleared first, so that an authority with no slash after it leaves an empty path.
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    // The last "@" separates user and host, so earlier ones belong to the user.
    size_t at = authority.rfind('@');
    auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return fail(host.error());
    url.host = *host;
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      if (!validUserinfo(userinfo)) return fail("net/url: invalid userinfo");
      url.user = std::string(userinfo);
    }
  }

  auto path = unescape(rest, Mode::kPath);
  if (!path) return fail(path.error());
  url.path = *path;
  // Kept only where escaping the decoded path does not give back the input: "/a%2Fb" decodes to
  // "/a/b", which would be written with a plain slash.
  if (escape(url.path, Mode::kPath) != rest) url.raw_path = std::string(rest);
  return url;
}

}  // namespace

std::string Url::hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    // For "[::1]:80" the bracket closes at index 4, and the 3 characters from index 1 on give
    // "::1".
    return std::string(h.substr(1, close == std::string_view::npos ? h.size() - 1 : close - 1));
  }
  size_t colon = h.rfind(':');
  return std::string(colon == std::string_view::npos ? h : h.substr(0, colon));
}

std::string Url::port() const {
  std::string_view h = host;
  size_t start = 0;
  if (!h.empty() && h[0] == '[') {
    // Starting at the closing bracket keeps the colons of the address from being taken for the
    // port's.
    start = h.find(']');
    if (start == std::string_view::npos) return "";
  }
  size_t colon = h.find(':', start);
  if (colon == std::string_view::npos) return "";
  return std::string(h.substr(colon + 1));
}

std::string Url::escapedPath() const {
  // raw_path counts only while it still decodes to path. Once path has been changed on its own,
  // the old spelling is passed over and the path is escaped afresh.
  if (!raw_path.empty()) {
    auto decoded = unescape(raw_path, Mode::kPath);
    if (decoded && *decoded == path) return raw_path;
  }
  // escape would turn the star into "%2A".
  if (path == "*") return "*";
  return escape(path, Mode::kPath);
}

std::string Url::toString() const {
  std::string out;
  if (!scheme.empty()) out.append(scheme).append(":");
  // An opaque part takes the place of user, host and path, which are not written beside it.
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user) {
      if (!host.empty() || !path.empty() || user) out += "//";
      if (user) out.append(*user).append("@");
      // Escaping turns the "%" before a decoded IPv6 zone back into "%25", the form parseHost
      // looks for.
      out += escape(host, Mode::kHost);
    }
    std::string p = escapedPath();
    // Without this slash the path would run on into the host name: host "h" and path "x" give
    // "//h/x".
    if (!p.empty() && p[0] != '/' && !host.empty()) out.push_back('/');
    if (out.empty()) {
      // A relative path whose first segment holds a colon would read as a scheme.
      size_t colon = p.find(':');
      if (colon != std::string::npos && p.substr(0, colon).find('/') == std::string::npos) {
        out += "./";
      }
    }
    out += p;
  }
  // raw_query is written as it stands, so whoever sets it must have encoded it, for example with
  // encodeQuery.
  if (force_query || !raw_query.empty()) out.append("?").append(raw_query);
  if (!fragment.empty()) out.append("#").append(escape(fragment, Mode::kFragment));
  return out;
}

Result<Url> parseUrl(std::string_view text) {
  // The fragment goes first, so a "?", "/" or "@" after the "#" has no effect on the other parts.
  // Without a "#", substr takes the whole text.
  size_t hash = text.find('#');
  std::string_view main = text.substr(0, hash);
  auto url = parseWithoutFragment(main);
  if (!url) return fail("parse " + quote(main) + ": " + url.error().text);
  if (hash != std::string_view::npos) {
    auto frag = unescape(text.substr(hash + 1), Mode::kFragment);
    if (!frag) return fail("parse " + quote(text) + ": " + frag.error().text);
    url->fragment = *frag;
  }
  return url;
}

std::string queryEscape(std::string_view text) {
  return escape(text, Mode::kQueryComponent);
}

std::string encodeQuery(const std::map<std::string, std::vector<std::string>>& params) {
  std::string out;
  // The map yields the names in sorted order, so equal parameters give equal text; values keep
  // their own order. {a: [1, 2], b: ["x y"]} gives "a=1&a=2&b=x+y", and a name without values is
  // left out.
  for (const auto& [name, values] : params) {
    std::string key = queryEscape(name);
    for (const std::string& value : values) {
      if (!out.empty()) out.push_back('&');
      out.append(key).append("=").append(queryEscape(value));
    }
  }
  return out;
}

// Decodes escapes and nothing else: a plus sign stays, so "a%20b+c" gives "a b+c". The first
// malformed escape fails the whole text.
Result<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
      return fail("invalid URL escape " +
                  quote(text.substr(i, std::min<size_t>(3, text.size() - i))));
    }
    out.push_back(static_cast<char>(unhex(text[i + 1]) << 4 | unhex(text[i + 2])));
    i += 2;
  }
  return out;
}

// Mends a target without touching what is already well formed: "/a b%20c%zz" becomes
// "/a%20b%20c%25zz". Applying it a second time changes nothing, since each "%" it writes begins a
// valid escape.
std::string escapeRequestTarget(std::string_view target) {
  std::string out;
  out.reserve(target.size());
  for (size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    bool validEscape =
        c == '%' && i + 2 < target.size() && isHex(target[i + 1]) && isHex(target[i + 2]);
    // The first "?" begins the query, where any later one may stand as well.
    if (pathChar(c) || c == '?' || validEscape) {
      // For a valid escape only the "%" is copied here; its two digits follow as ordinary path
      // characters.
      out.push_back(c);
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

}  // namespace base
