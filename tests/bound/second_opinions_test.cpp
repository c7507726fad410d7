// Built only where a tool for the tests that compare with a second implementation is
// missing: the test report then says what was not checked, instead of nothing.

#include <gtest/gtest.h>

namespace chipfeed::bound {
namespace {

#ifdef CHIPFEED_MISSING_OPENSSL
TEST(SecondOpinion, OpenSslCipherAndHash) {
  GTEST_SKIP() << "OpenSSL's libcrypto was not found when the tests were configured (Debian: libssl-dev): "
                  "Blowfish and MD4 are not compared with a second implementation";
}
#endif

#ifdef CHIPFEED_MISSING_PYTHON
TEST(SecondOpinion, ContainerWrittenByPython) {
  GTEST_SKIP() << "python3 was not found when the tests were configured: the reader is not checked against a "
                  "container written by hand";
}
#endif

}  // namespace
}  // namespace chipfeed::bound
