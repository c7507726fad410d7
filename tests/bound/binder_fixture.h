/*
 * Runs the built binder program on a temporary folder prepared in SetUp and reads the bound
 * entries back with TExtractFromEXE. SetUp writes an input program of random bytes and four files:
 * a.bin and c.bin share m_stored, and b.EEP and d.bin share m_text, so the files in each pair
 * differ only in how they are bound. Run puts the binder's path first, sends its output to
 * output.txt and keeps that text in m_output, replacing whatever the previous run left.
 */
#pragma once
// The binder as a user runs it, on a folder of files of the test's own.

#include "bound/extract_from_exe.h"
#include "bound/memory_stream.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chipfeed::bound::test {

class BinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_input = m_dir / "chipfeed";
    WriteFile(m_input, m_inputBytes);
    WriteFile(m_dir / "a.bin", m_stored);
    WriteFile(m_dir / "b.EEP", m_text);
    WriteFile(m_dir / "c.bin", m_stored);
    WriteFile(m_dir / "d.bin", m_text);
  }

  int Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), BuildTreePath(CHIPFEED_BIND_EXE).string());
    const int status = RunProgram(arguments, m_dir / "output.txt");
    const Bytes output = ReadFile(m_dir / "output.txt");
    m_output.assign(output.begin(), output.end());
    return status;
  }

  // Tests rely on a failed read, such as one with a wrong password, surfacing from here as an
  // exception.
  Bytes Extract(const std::filesystem::path& executable, const std::string& name, const std::string& password) {
    TExtractFromEXE reader;
    reader.SetSourcePath(executable.string());
    TMemoryStream out;
    reader.CopyEntryToStream(name, out, password);
    return Content(out);
  }

  std::string Path(const std::string& name) const { return (m_dir.Path() / PathFromUtf8(name)).string(); }

  TTempDir m_dir;
  std::filesystem::path m_input;
  const Bytes m_inputBytes = RandomBytes(3000, 42);
  const Bytes m_stored = RandomBytes(10000, 1);
  // Each line is 19 bytes plus the digits of i, so 5000 × 19 + 18890 digits gives 113890 bytes of
  // text that compresses well, unlike the random m_stored.
  const Bytes m_text = [] {
    Bytes text;
    for (int i = 0; i < 5000; ++i) {
      const std::string line = "line " + std::to_string(i) + " of the image\n";
      text.insert(text.end(), line.begin(), line.end());
    }
    return text;
  }();
  std::string m_output;
};

}  // namespace chipfeed::bound::test
