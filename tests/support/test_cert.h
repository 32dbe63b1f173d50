// A throw-away self-signed certificate for https test servers on 127.0.0.1.
#ifndef TESTS_SUPPORT_TEST_CERT_H_
#define TESTS_SUPPORT_TEST_CERT_H_

#include <string>

namespace test {

struct TestCert {
  std::string cert_pem;  // also the CA a client must trust
  std::string key_pem;
};

// A fresh P-256 key and a certificate for subjectAltName IP:127.0.0.1 and
// DNS:localhost, valid for a day. Empty texts when OpenSSL fails.
TestCert makeTestCert();

}  // namespace test

#endif  // TESTS_SUPPORT_TEST_CERT_H_
