// Reads a container that a separate Python script wrote with hand-computed offsets.

#include "bound/bound_file_step.h"
#include "bound/extract_from_exe.h"
#include "bound/memory_stream.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>

namespace chipfeed::bound::test {
namespace {

// BuildTreePath turns the folder the build passes in into a usable path; on Windows it is relative
// to the test program.
const std::filesystem::path kFixtureDir = BuildTreePath(CHIPFEED_BOUND_FIXTURE_DIR);

// Reference contents are read from the fixture's expected subfolder, one file per entry name.
Bytes Expected(const std::string& name) { return ReadFile(kFixtureDir / "expected" / name); }

TEST(PythonFixtureTest, DirectoryIsListedInOrder) {
  TExtractFromEXE reader;
  reader.SetSourcePath((kFixtureDir / "fixture.exe").string());
  reader.LoadEntries();
  const TFileList& entries = reader.Entries();
  ASSERT_EQ(entries.Count(), 4u);

  const struct {
    const char* m_name;
    std::uint32_t m_dataOffset;
    std::uint8_t m_flags;
  } expected[] = {
      {"FIRMWARE.BIN", 88, 0x00}, {"firmware.bin", 113, 0x00}, {"DATA.EEP", 139, 0x06}, {"FIRMWARE.BIN", 127, 0x00}};
  for (std::size_t i = 0; i < entries.Count(); ++i) {
    EXPECT_EQ(entries[i].Name, expected[i].m_name) << i;
    EXPECT_EQ(entries[i].DataOffset, expected[i].m_dataOffset) << i;
    EXPECT_EQ(entries[i].Flags, expected[i].m_flags) << i;
  }
  EXPECT_EQ(entries[0].Size, 16);
  EXPECT_EQ(entries[2].Size, static_cast<std::int32_t>(Expected("DATA.EEP").size()));
  EXPECT_EQ(entries[2].CompressionLevel, 6);
}

TEST(PythonFixtureTest, EntriesExtractByteExact) {
  TExtractFromEXE reader;
  reader.SetSourcePath((kFixtureDir / "fixture.exe").string());
  TMemoryStream out;
  // The same out stream is reused, so each copy must replace its content, since each result is
  // compared in full.
  for (const char* name : {"FIRMWARE.BIN", "firmware.bin", "DATA.EEP"}) {
    // According to the text passed, these entries need no password.
    reader.CopyEntryToStream(name, out, "unused for plain entries");
    EXPECT_EQ(Content(out), Expected(name)) << name;
  }
}

TEST(PythonFixtureTest, BoundFileStepExtractsTheFirstEntry) {
  TTempDir temp;
  // The temporary folder is pointed at the test's folder, so the extracted file lands there and is
  // removed with it.
  TTmpDirOverride tmpdir(temp.Path());
  const auto extracted = RunBoundFileStep((kFixtureDir / "fixture.exe").string(), "");
  ASSERT_TRUE(extracted.has_value());
  EXPECT_EQ(std::filesystem::path(extracted->Path()).filename(), "FIRMWARE.BIN");
  EXPECT_EQ(ReadFile(extracted->Path()), Expected("FIRMWARE.BIN"));
}

}  // namespace
}  // namespace chipfeed::bound::test
