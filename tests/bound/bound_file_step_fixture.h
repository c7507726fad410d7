#pragma once
// What the tests of the bound-file step share: executables with containers made by hand,
// and a temporary folder of the test's own.

#include "bound/bound_file_step.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chipfeed::bound::test {

inline const Bytes kStepExecutable = ToBytes("pretend executable");

class BoundFileStepTestBase {
 protected:
  std::string Executable(const Bytes& bytes) {
    const auto path = m_exeDir / ("exe" + std::to_string(m_count++));
    WriteFile(path, bytes);
    return path.string();
  }

  std::string Bound(const std::vector<TRawEntry>& entries) {
    return Executable(BindRaw(kStepExecutable, BuildRawContainer(entries)));
  }

  std::filesystem::path PrivateFolder() const { return m_temp.Path() / ExpectedPrivateFolderName(); }

  TTempDir m_exeDir;
  TTempDir m_temp;
  TTmpDirOverride m_tmpDir{m_temp.Path()};
  int m_count = 0;
};

class BoundFileStepTest : public BoundFileStepTestBase, public ::testing::Test {};

}  // namespace chipfeed::bound::test
