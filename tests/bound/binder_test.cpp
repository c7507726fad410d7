// The binder as a user runs it: bind, list, extract with the reader, rebind, refuse.

#include "bound/bound_password.h"
#include "bound/extract_from_exe.h"
#include "bound/memory_stream.h"
#include "tests/bound/binder_fixture.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>

namespace chipfeed::bound::test {
namespace {

// Options carry over to the files that follow them: -l 6 applies from b.EEP on, -e and -l 0 make
// c.bin stored and encrypted, --level=9 keeps encryption on for d.bin, and --name renames only the
// next file, so d.bin is listed as renamed.bin.
TEST_F(BinderTest, BindsListsAndExtractsEveryKindOfEntry) {
  ASSERT_EQ(Run({"-o", Path("bound"), m_input.string(), Path("a.bin"), "-l", "6", Path("b.EEP"), "-e", "-l", "0",
                 Path("c.bin"), "--level=9", "--name", "renamed.bin", Path("d.bin")}),
            0)
      << m_output;

  const std::filesystem::path bound = m_dir / "bound";
  const Bytes boundBytes = ReadFile(bound);
  ASSERT_GT(boundBytes.size(), m_inputBytes.size());
  // The bound file starts with the input unchanged, and the container follows it.
  EXPECT_EQ(Bytes(boundBytes.begin(), boundBytes.begin() + static_cast<long>(m_inputBytes.size())), m_inputBytes);

  const std::string password = DefaultBoundPassword();
  EXPECT_EQ(Extract(bound, "a.bin", password), m_stored);
  EXPECT_EQ(Extract(bound, "b.EEP", password), m_text);
  EXPECT_EQ(Extract(bound, "c.bin", password), m_stored);
  EXPECT_EQ(Extract(bound, "renamed.bin", password), m_text);
  // Extraction with a wrong password must fail.
  EXPECT_ANY_THROW(Extract(bound, "c.bin", password + "x"));

  ASSERT_EQ(Run({"--list", bound.string()}), 0) << m_output;
  // Column widths and line ends are cosmetic: compare with runs of blanks folded into one
  // (and without the carriage returns of Windows' text output).
  std::string listing;
  // Drops every '\r' and keeps a blank only when the kept text does not already end in one, so "a
  // b" becomes "a b".
  for (const char c : m_output) {
    if (c != '\r' && (c != ' ' || listing.empty() || listing.back() != ' ')) {
      listing += c;
    }
  }
  const std::string textSize = std::to_string(m_text.size());
  // In the expected listing, the flag is the level plus 0x80 for encryption, e.g. 0x89 for zlib 9
  // encrypted.
  for (const std::string& line :
       std::vector<std::string>{"0x00 (stored) 10000 a.bin\n", "0x06 (zlib 6) " + textSize + " b.EEP\n",
                                "0x80 (stored, encrypted) 10000 c.bin\n",
                                "0x89 (zlib 9, encrypted) " + textSize + " renamed.bin\n", "4 entries\n"}) {
    EXPECT_NE(listing.find(line), std::string::npos) << "missing: " << line << "in:\n" << m_output;
  }
}

// Only the first line of the password file counts, and the key it gives replaces the default one.
TEST_F(BinderTest, PasswordOptionsChooseTheKey) {
  WriteFile(m_dir / "password.txt", ToBytes("from a file\nsecond line ignored"));
  ASSERT_EQ(Run({"-o", Path("by-option"), "-p", "opt pw", m_input.string(), "-e", Path("a.bin")}), 0) << m_output;
  ASSERT_EQ(
      Run({"-o", Path("by-file"), "--password-file", Path("password.txt"), m_input.string(), "-e", Path("a.bin")}), 0)
      << m_output;
  EXPECT_EQ(Extract(m_dir / "by-option", "a.bin", "opt pw"), m_stored);
  EXPECT_EQ(Extract(m_dir / "by-file", "a.bin", "from a file"), m_stored);
  EXPECT_ANY_THROW(Extract(m_dir / "by-file", "a.bin", DefaultBoundPassword()));
}

// Rebinding strips the old container instead of adding a second one. The input prefix survives,
// only d.bin is left, and that unencrypted entry opens with an empty password.
TEST_F(BinderTest, RebindingReplacesTheOldContainer) {
  ASSERT_EQ(Run({"-o", Path("bound"), m_input.string(), Path("a.bin"), Path("b.EEP")}), 0) << m_output;
  // In place: output and input are the same file.
  ASSERT_EQ(Run({"-o", Path("bound"), Path("bound"), "-l", "1", Path("d.bin")}), 0) << m_output;
  EXPECT_NE(m_output.find("replaced"), std::string::npos) << m_output;

  const Bytes boundBytes = ReadFile(m_dir / "bound");
  EXPECT_EQ(Bytes(boundBytes.begin(), boundBytes.begin() + static_cast<long>(m_inputBytes.size())), m_inputBytes);
  TExtractFromEXE reader;
  reader.SetSourcePath(Path("bound"));
  reader.LoadEntries();
  ASSERT_EQ(reader.Entries().Count(), 1u);
  EXPECT_EQ(reader.Entries()[0].Name, "d.bin");
  EXPECT_EQ(Extract(m_dir / "bound", "d.bin", ""), m_text);
}

// Status 1 marks refusals caused by the content (names, passwords, files, damaged containers) and
// status 2 marks usage errors. Every case must print something and create no output file.
TEST_F(BinderTest, RefusalsWriteNoOutput) {
  Bytes damaged = m_inputBytes;
  const Bytes badTrailer = {0xFF, 0xFF, 0xFF, 0x00, 0x42, 0x58, 0x08, 0x07};
  damaged.insert(damaged.end(), badTrailer.begin(), badTrailer.end());
  WriteFile(m_dir / "damaged", damaged);

  const struct {
    const char* m_what;
    std::vector<std::string> m_arguments;
    int m_status;
  } cases[] = {
      {"path in the entry name", {"-o", Path("out"), m_input.string(), "-n", "../escape", Path("a.bin")}, 1},
      {"backslash in the entry name", {"-o", Path("out"), m_input.string(), "-n", "a\\b", Path("a.bin")}, 1},
      {"dot-dot as entry name", {"-o", Path("out"), m_input.string(), "-n", "..", Path("a.bin")}, 1},
      {"encryption with an empty password", {"-o", Path("out"), "-p", "", m_input.string(), "-e", Path("a.bin")}, 1},
      {"missing file", {"-o", Path("out"), m_input.string(), Path("missing.bin")}, 1},
      {"missing input", {"-o", Path("out"), Path("missing-exe"), Path("a.bin")}, 1},
      {"damaged container at the end of the input", {"-o", Path("out"), Path("damaged"), Path("a.bin")}, 1},
      {"level out of range", {"-o", Path("out"), m_input.string(), "-l", "10", Path("a.bin")}, 2},
      {"unknown option", {"-o", Path("out"), m_input.string(), "--fast", Path("a.bin")}, 2},
      {"no files", {"-o", Path("out"), m_input.string()}, 2},
      {"no output", {m_input.string(), Path("a.bin")}, 2},
      {"name without a file", {"-o", Path("out"), m_input.string(), Path("a.bin"), "-n", "x"}, 2},
  };
  // Counted once, before the first Run creates output.txt, so that file is the one extra entry in
  // every iteration.
  const auto before = FolderEntries(m_dir.Path()).size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_what);
    EXPECT_EQ(Run(c.m_arguments), c.m_status) << m_output;
    EXPECT_FALSE(m_output.empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out"));
    // output.txt is the only new file: no temporary leftovers.
    EXPECT_EQ(FolderEntries(m_dir.Path()).size(), before + 1);
  }
}

TEST_F(BinderTest, ListOfAnUnboundExecutableFails) {
  // An input that carries no container is refused with status 1 and the signature message.
  EXPECT_EQ(Run({"--list", m_input.string()}), 1);
  EXPECT_NE(m_output.find("Invalid signature in EXE file"), std::string::npos) << m_output;
}

// Besides each option, the help text must contain "replaced" and "FIRST entry".
TEST_F(BinderTest, HelpNamesEveryOption) {
  ASSERT_EQ(Run({"--help"}), 0);
  for (const char* option : {"--output", "--password", "--password-file", "--list", "--level", "--encrypt",
                             "--no-encrypt", "--name", "--help", "replaced", "FIRST entry"}) {
    EXPECT_NE(m_output.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace chipfeed::bound::test
