// https with a certificate made for the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/sim/sim_process.h"
#include "tests/support/test_cert.h"

namespace simtest {
namespace {

TEST(SimTlsTest, ServesHttpsWithTheGivenCertificate) {
  TempDir dir;
  test::TestCert cert = test::makeTestCert();
  ASSERT_FALSE(cert.cert_pem.empty());
  writeFile(dir.file("cert.pem"), cert.cert_pem);
  writeFile(dir.file("key.pem"), cert.key_pem);
  // Both files are written before this call, since their paths go straight into the start
  // arguments.
  auto sim = SimProcess::start(
      {"--token", kToken, "--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("key.pem")});
  ASSERT_NE(sim, nullptr);
  EXPECT_THAT(sim->log(), ::testing::HasSubstr("https://127.0.0.1:"));

  httplib::SSLClient client("127.0.0.1", sim->port());
  // The test certificate doubles as the client's CA file, so with verification on, the handshake
  // succeeds only if the server presents a certificate that this one vouches for.
  client.set_ca_cert_path(dir.file("cert.pem").c_str());
  client.enable_server_certificate_verification(true);
  httplib::Headers token = {{"X-Nivora-Auth-Token", kToken}};
  auto created = client.Post("/v2/graph", token, R"({"title":"tls"})", "application/json");
  ASSERT_TRUE(created) << httplib::to_string(created.error());
  EXPECT_EQ(created->status, 200);
  auto fetched = client.Get("/v2/graph/1", token);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->body, created->body);

  // A dropped connection works on TLS connections too.
  auto fault = client.Post("/_sim/faults", R"({"count":1,"drop":true})", "application/json");
  ASSERT_TRUE(fault);
  ASSERT_EQ(fault->status, 200);
  // The fault has a count of 1, so this first GET loses its connection and gives an empty result,
  // while the next one gets an answer again. Both lines check only whether a response arrived, not
  // its status.
  EXPECT_FALSE(client.Get("/v2/graph/1", token));
  EXPECT_TRUE(client.Get("/v2/graph/1", token));

  EXPECT_EQ(sim->call("GET", "/v2/graph").status, 0) << "no plain http on the https port";
}

TEST(SimTlsTest, CertificateProblemsStopTheStart) {
  TempDir dir;
  writeFile(dir.file("junk.pem"), "not a certificate");
  // Each case gets one step further than the one before: a missing option, then a key file that
  // does not exist, then two readable files that hold no PEM.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--tls-cert", dir.file("junk.pem")}, "--tls-cert and --tls-key must be given together"},
      {{"--tls-cert", dir.file("junk.pem"), "--tls-key", dir.file("missing.pem")},
       "cannot read TLS file"},
      {{"--tls-cert", dir.file("junk.pem"), "--tls-key", dir.file("junk.pem")},
       "cannot load the TLS certificate"},
  };
  for (const Case& c : cases) {
    // Port 0 lets the system pick a free port, so a port already in use cannot be the reason for
    // the exit.
    std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Exit exit = runToExit(args);
    EXPECT_EQ(exit.status, 1) << c.message;
    EXPECT_THAT(exit.output, ::testing::HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace simtest
