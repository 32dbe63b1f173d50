/*
 * Checks URL parsing, printing and escaping against tables of literal inputs and exact results. A
 * parse gives either the URL's parts or an error text, so the tests settle has_value() before they
 * read one or the other. The error texts are compared whole, which makes their wording part of the
 * contract.
 */
#include "base/url.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// The path comes back decoded ("/a%20b" gives "/a b") while the query stays raw. The scheme is
// lowercased, the host keeps its case and port, and user information does not show up in the host.
TEST(Url, Parse) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    const char* query;
    const char* fragment;
  } cases[] = {
      {"https://api.example.com/v2", "https", "api.example.com", "/v2", "", ""},
      {"HTTP://Host:8080/a%20b?x=1&y#frag", "http", "Host:8080", "/a b", "x=1&y", "frag"},
      {"https://user:pw@host/", "https", "host", "/", "", ""},
      {"https://[::1]:443/p", "https", "[::1]:443", "/p", "", ""},
      {"example.com", "", "", "example.com", "", ""},
      {"/just/a/path", "", "", "/just/a/path", "", ""},
      {"//host/path", "", "host", "/path", "", ""},
      {"example.com:8080", "example.com", "", "", "", ""},  // "scheme:opaque"
  };
  for (const auto& c : cases) {
    auto u = parseUrl(c.text);
    ASSERT_TRUE(u.has_value()) << c.text << ": " << u.error().text;
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
    EXPECT_EQ(u->raw_query, c.query) << c.text;
    EXPECT_EQ(u->fragment, c.fragment) << c.text;
  }
  // The host field holds "host:8443"; the accessors split it, and the port comes without its
  // colon.
  auto u = parseUrl("https://host:8443/v2");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->hostname(), "host");
  EXPECT_EQ(u->port(), "8443");
}

TEST(Url, ParseErrors) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"://x", R"(parse "://x": missing protocol scheme)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://host:port/", R"(parse "http://host:port/": invalid port ":port" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://host/%zz", R"(parse "http://host/%zz": invalid URL escape "%zz")"},
      {"a:b/c:d", ""},  // scheme "a" with an opaque part: accepted
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://host/\n", R"(parse "http://host/\n": net/url: invalid control character in URL)"},
  };
  for (const auto& c : cases) {
    auto u = parseUrl(c.text);
    // An empty want marks an input that must parse, so there is no error to read.
    if (std::string(c.want).empty()) {
      EXPECT_TRUE(u.has_value()) << c.text;
      continue;
    }
    ASSERT_FALSE(u.has_value()) << c.text;
    EXPECT_EQ(u.error().text, c.want);
  }
}

// "a%2Fb" is the hard case: printed from a decoded path it would turn into "a/b", a different URL.
TEST(Url, RoundTrip) {
  for (const char* text : {"https://api.example.com/v2", "http://127.0.0.1:8080/v2",
                           "https://host/a%2Fb", "https://host/path?q=1#f"}) {
    auto u = parseUrl(text);
    ASSERT_TRUE(u.has_value()) << text;
    EXPECT_EQ(u->toString(), text);
  }
}

// Keys come out sorted, so "f" precedes "search" although it is given second; values of one key
// keep their order.
TEST(Url, QueryEncoding) {
  EXPECT_EQ(encodeQuery({{"search", {"a b"}}, {"f", {"x", "y"}}}), "f=x&f=y&search=a+b");
  EXPECT_EQ(queryEscape("a&b=c/d~e"), "a%26b%3Dc%2Fd~e");
  EXPECT_EQ(encodeQuery({}), "");
}

// An escape cut short and one with non-hex digits both fail the whole decode.
TEST(Url, PercentDecode) {
  EXPECT_EQ(percentDecode("%2Frule_set%2F1_x%60").value(), "/rule_set/1_x`");
  EXPECT_EQ(percentDecode("plain").value(), "plain");
  EXPECT_FALSE(percentDecode("bad%2").has_value());
  EXPECT_FALSE(percentDecode("bad%zz").has_value());
}

}  // namespace
}  // namespace base
