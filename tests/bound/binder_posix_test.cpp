// The binder where POSIX decides: permission bits and ELF programs.

#include "bound/bound_password.h"
#include "tests/bound/binder_fixture.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace chipfeed::bound::test {
namespace {

// 06751 is 0751 with the set-user-ID and set-group-ID bits added; the bound output must keep 0751
// and drop both set-id bits.
TEST_F(BinderTest, OutputTakesThePermissionBitsOfTheInputButNotSetId) {
  ASSERT_EQ(::chmod(m_input.c_str(), 06751), 0);
  ASSERT_EQ(Run({"-o", Path("bound"), m_input.string(), Path("a.bin")}), 0) << m_output;
  EXPECT_EQ(std::filesystem::status(m_dir / "bound").permissions(), std::filesystem::perms(0751));
}

// Binds a real ELF program at level 9 with encryption; the bound copy must still exit with status
// 0, and its entry must come back with the default password.
TEST_F(BinderTest, BoundRealExecutableStillRuns) {
  const std::filesystem::path trueProgram = "/bin/true";
  if (!std::filesystem::exists(trueProgram)) {
    GTEST_SKIP() << "no /bin/true";
  }
  ASSERT_EQ(Run({"-o", Path("true-bound"), trueProgram.string(), "-l", "9", "-e", Path("a.bin")}), 0) << m_output;
  EXPECT_EQ(RunProgram({Path("true-bound")}, m_dir / "run.txt"), 0);
  EXPECT_EQ(Extract(m_dir / "true-bound", "a.bin", DefaultBoundPassword()), m_stored);
}

}  // namespace
}  // namespace chipfeed::bound::test
