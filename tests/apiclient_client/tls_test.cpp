/*
 * Checks which certificates the client accepts over https, and that trust settings do not disturb
 * plain http. A local TLS server presents a freshly made test certificate, and the table varies
 * only the trust settings of the client that calls it. A call either succeeds or must fail with an
 * error that mentions the certificate.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/apiclient_client/client_fixture.h"
#include "tests/support/test_cert.h"

namespace apiclient {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Which trust settings an https call uses: TLSConfig as given, else CACert,
// else the system store (which does not know the test certificate).
TEST_F(ClientTest, TrustSettings) {
  // The server presents the first certificate. The second is unrelated to it and serves as the
  // wrong CA.
  test::TestCert cert = test::makeTestCert();
  test::TestCert other = test::makeTestCert();
  ASSERT_FALSE(cert.cert_pem.empty());
  test::ScriptedServer server({.tls = true, .cert_pem = cert.cert_pem, .key_pem = cert.key_pem});
  server.setDefault({.status = 200, .body = "{}"});

  std::string ca_file = testing::TempDir() + "nivora_test_ca.pem";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a client reads it.
  std::ofstream(ca_file) << cert.cert_pem;

  auto pool = [](const test::TestCert& c) { return std::make_shared<CertPool>(c.cert_pem); };
  auto tls = [](TLSSettings s) { return std::make_shared<TLSSettings>(std::move(s)); };
  struct Case {
    const char* name;
    std::shared_ptr<const CertPool> ca;
    std::shared_ptr<const TLSSettings> settings;
    bool ok;
  } cases[] = {
      {"system store", nullptr, nullptr, false},
      {"CA set", pool(cert), nullptr, true},
      {"wrong CA set", pool(other), nullptr, false},
      {"settings win over the CA set", pool(other), tls({.ca_pem = cert.cert_pem}), true},
      {"settings with the system store ignore the CA set", pool(cert), tls({}), false},
      {"settings with a CA file", nullptr, tls({.ca_file = ca_file}), true},
      {"settings without verification", nullptr, tls({.insecure_skip_verify = true}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto api = client({.URL = server.url() + "/v2", .CACert = c.ca, .TLSConfig = c.settings});
    auto result = api->Get("/account/current");
    ASSERT_EQ(result.has_value(), c.ok) << (c.ok ? result.error().text : *result);
    if (!c.ok) {
      EXPECT_THAT(result.error().text,
                  StartsWith("Get \"" + server.url() + "/v2/account/current\": "));
      // Without this check, a call that failed for another reason, such as a refused connection,
      // would pass as rejected trust.
      EXPECT_THAT(result.error().text, HasSubstr("certificate"));
    }
  }
  std::remove(ca_file.c_str());
}

// TLS settings apply to https only; a plain URL ignores them.
TEST_F(ClientTest, PlainHttpIgnoresTrustSettings) {
  server_.setDefault({.status = 200, .body = "{}"});
  // Neither setting is usable, so an attempt to load them would be expected to fail; the call over
  // http must succeed all the same.
  auto api = client({.CACert = std::make_shared<CertPool>(CertPool{"not a certificate"}),
                     .TLSConfig = std::make_shared<TLSSettings>(TLSSettings{.ca_file = "/nope"})});
  auto result = api->Get("/account/current");
  ASSERT_TRUE(result.has_value()) << result.error().text;
}

}  // namespace
}  // namespace apiclient
