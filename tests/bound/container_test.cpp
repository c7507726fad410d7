/*
 * Tests the reader of a container appended to an executable. The file ends with an 8-byte trailer
 * (container size, signature); the container ends with 14 bytes of central information (signature,
 * 16-bit entry count, a zero word, directory offset) that point to directory records, and these in
 * turn point to 9-byte data headers. The fixture's Reader writes the bytes to a temporary file,
 * and TExtractFromEXE then goes ReadContainer, LoadEntries, and CopyEntryToStream or
 * SaveEntryToFile. Containers are built by hand with TByteWriter, BuildRawContainer and BindRaw,
 * or through TContainerWriter. The tests check exception types and texts on bad input, and that a
 * failed load keeps the list it had.
 */
#include "bound/bound_exceptions.h"
#include "bound/container_format.h"
#include "bound/container_reader.h"
#include "bound/container_writer.h"
#include "bound/extract_from_exe.h"
#include "bound/file_list.h"
#include "bound/memory_stream.h"
#include "bound/stream_errors.h"
#include "tests/bound/container_fixture.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

namespace chipfeed::bound::test {
namespace {

TEST_F(ContainerTest, ShortFilesAndMissingTrailerHaveNoContainer) {
  // Eight bytes that are nothing but a trailer with size 0: the signature matches, yet the file
  // must still be rejected.
  const Bytes trailerOnly = TByteWriter().U32(0).U32(format::kTrailerSignature).Get();
  const struct {
    const char* m_what;
    Bytes m_file;
  } cases[] = {
      {"empty file", {}},
      {"8 bytes, even with the signature at the end", trailerOnly},
      {"plain executable", kExecutable},
      {"signature one byte off", TByteWriter().Raw(kExecutable).U32(0).U32(format::kTrailerSignature + 1).Get()},
  };
  // Every case must raise EBXInvalidEXESignature with the same text, whatever way the trailer is
  // missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m_what);
    TExtractFromEXE reader = Reader(c.m_file);
    TMemoryStream container;
    try {
      reader.ReadContainer(container);
      ADD_FAILURE() << "no exception";
    } catch (const EBXInvalidEXESignature& error) {
      EXPECT_STREQ(error.what(), "Invalid signature in EXE file, cannot extract files from it!");
    }
  }
}

TEST_F(ContainerTest, NineByteFileIsExaminedAndHoldsAnEmptyContainerOfSizeOne) {
  // From 9 bytes on the trailer is read: one container byte, size 1, signature.
  const Bytes nine = TByteWriter().U8(0x55).U32(1).U32(format::kTrailerSignature).Get();
  TExtractFromEXE reader = Reader(nine);
  TMemoryStream container;
  reader.ReadContainer(container);
  EXPECT_EQ(Content(container), Bytes{0x55});
  EXPECT_THROW(reader.LoadEntries(), EBXInvalidCentralInfo);
}

TEST_F(ContainerTest, MissingFileIsAnOpenError) {
  TExtractFromEXE reader;
  reader.SetSourcePath((m_dir / "absent").string());
  try {
    reader.LoadEntries();
    FAIL() << "no exception";
  } catch (const EFOpenError& error) {
    // NoSuchFileText supplies the system's own wording, so the expected message follows the
    // platform.
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + (m_dir / "absent").string() + "\". " + NoSuchFileText());
  }
}

TEST_F(ContainerTest, EmptySourcePathReadsTheRunningProgram) {
  // The test program carries no container; what matters is that it was the one read.
  TExtractFromEXE reader;
  TMemoryStream container;
  // With no path set, the running program is read; it has no trailer, so both calls fail, and
  // SourcePath reports the file that was read.
  EXPECT_THROW(reader.ReadContainer(container), EBXInvalidEXESignature);
  EXPECT_EQ(reader.SourcePath(), RunningTestProgramPath());
  EXPECT_THROW(reader.LoadEntries(), EBXInvalidEXESignature);
}

TEST_F(ContainerTest, RunningProgramThatCannotBeOpenedIsAnOpenError) {
  const std::string link = (m_dir / "no-such-link").string();
  // A path passed to the constructor that cannot be opened fails the same way as one set later.
  TExtractFromEXE reader(link);
  try {
    reader.LoadEntries();
    FAIL() << "no exception";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + link + "\". " + NoSuchFileText());
  }
}

TEST_F(ContainerTest, ContainerSizeBeyondTheFileIsAReadError) {
  // The size field is one byte larger than everything before the trailer, so the container would
  // have to start before the file does.
  const Bytes file = TByteWriter()
                         .Raw(kExecutable)
                         .U32(static_cast<std::uint32_t>(kExecutable.size() + 1))
                         .U32(format::kTrailerSignature)
                         .Get();
  TExtractFromEXE reader = Reader(file);
  TMemoryStream container;
  try {
    reader.ReadContainer(container);
    FAIL() << "no exception";
  } catch (const EReadError& error) {
    EXPECT_STREQ(error.what(), "Stream read error");
  }
  // A size field of 4 GiB - 1 must not turn into an allocation either.
  const Bytes huge = TByteWriter().Raw(kExecutable).U32(0xFFFFFFFF).U32(format::kTrailerSignature).Get();
  TExtractFromEXE hugeReader = Reader(huge);
  EXPECT_THROW(hugeReader.ReadContainer(container), EReadError);
}

TEST_F(ContainerTest, WrongCentralSignatureIsRejected) {
  Bytes container = BuildRawContainer({{"A", 0, ToBytes("a"), 0, 1}});
  // Flips one bit in the first byte of the central information, where its signature starts.
  container[container.size() - format::kCentralInfoSize] ^= 1;
  TExtractFromEXE reader = Reader(BindRaw(kExecutable, container));
  try {
    reader.LoadEntries();
    FAIL() << "no exception";
  } catch (const EBXInvalidCentralInfo& error) {
    EXPECT_STREQ(error.what(), "Invalid signature in central header information.");
  }
  // Shorter than the central information.
  TExtractFromEXE shortReader = Reader(BindRaw(kExecutable, ToBytes("0123456789abc")));
  EXPECT_THROW(shortReader.LoadEntries(), EBXInvalidCentralInfo);
}

TEST_F(ContainerTest, CountZeroListsNothing) {
  TExtractFromEXE reader = Reader(BindRaw(kExecutable, BuildRawContainer({})));
  reader.LoadEntries();
  EXPECT_EQ(reader.Entries().Count(), 0u);
}

TEST_F(ContainerTest, DirectoryFieldsAreReadAsStored) {
  // Flags are split into a high bit for encryption and seven bits for the compression level: 0x86
  // gives encrypted with level 6, and 0x7F gives level 127, unencrypted.
  TExtractFromEXE reader = Reader(BindRaw(kExecutable, BuildRawContainer({
                                                           {"FIRMWARE.BIN", 0x00, ToBytes("abc"), 0, 3},
                                                           {"DATA.EEP", 0x86, ToBytes("xyz"), 0, -1},
                                                           {"n", 0x7F, {}, 0, 123456},
                                                       })));
  reader.LoadEntries();
  const TFileList& entries = reader.Entries();
  ASSERT_EQ(entries.Count(), 3u);
  EXPECT_EQ(entries[0].Name, "FIRMWARE.BIN");
  EXPECT_EQ(entries[0].DataOffset, 0u);
  EXPECT_EQ(entries[0].Size, 3);
  EXPECT_FALSE(entries[0].Encrypted);
  EXPECT_EQ(entries[0].CompressionLevel, 0);
  EXPECT_EQ(entries[1].Flags, 0x86);
  EXPECT_TRUE(entries[1].Encrypted);
  EXPECT_EQ(entries[1].CompressionLevel, 6);
  EXPECT_EQ(entries[1].Size, -1);
  // Entry 1's data starts after entry 0's 9-byte data header and its 3 bytes "abc", at offset 12.
  EXPECT_EQ(entries[1].DataOffset, 12u);
  EXPECT_EQ(entries[2].CompressionLevel, 0x7F);
  EXPECT_FALSE(entries[2].Encrypted);
}

TEST_F(ContainerTest, NamesAreCaseSensitiveAndTheFirstOfEqualNamesWins) {
  TExtractFromEXE reader = Reader(BindRaw(kExecutable, BuildRawContainer({
                                                           {"fw.bin", 0, ToBytes("lower"), 0, 5},
                                                           {"FW.BIN", 0, ToBytes("upper"), 0, 5},
                                                           {"fw.bin", 0, ToBytes("second"), 0, 6},
                                                       })));
  reader.LoadEntries();
  EXPECT_EQ(reader.Entries().Count(), 3u);
  std::size_t index = 99;
  // FindEntry compares names exactly and sets index to the position found, here 1.
  EXPECT_TRUE(reader.Entries().FindEntry("FW.BIN", index));
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(reader.Entries().FindEntry("Fw.bin", index));

  TMemoryStream out;
  // Two entries are named "fw.bin"; the first, holding "lower", is the one returned.
  reader.CopyEntryToStream("fw.bin", out, "");
  EXPECT_EQ(Content(out), ToBytes("lower"));
  reader.CopyEntryToStream("FW.BIN", out, "");
  EXPECT_EQ(Content(out), ToBytes("upper"));
  try {
    reader.CopyEntryToStream("Fw.Bin", out, "");
    FAIL() << "no exception";
  } catch (const EBXFileEntryNotFound& error) {
    EXPECT_STREQ(error.what(), "Cannot find the file entry with the specified name.");
  }
}

TEST_F(ContainerTest, StoredEntryIsByteForByteWhateverItsUnpackedLengthSays) {
  const Bytes content = RandomBytes(777, 1);
  // Level 0 with no encryption: the bytes are copied as stored, the bogus unpacked length is
  // ignored, and so is the password.
  TExtractFromEXE reader = Reader(BindRaw(kExecutable, BuildRawContainer({{"raw", 0, content, 0xFFFFFFFF, 0}})));
  TMemoryStream out;
  reader.CopyEntryToStream("raw", out, "any password");
  EXPECT_EQ(Content(out), content);
}

TEST_F(ContainerTest, LongestNamesAndMostEntriesFit) {
  TContainerWriter writer;
  const std::string longName(format::kMaxNameLength, 'n');
  writer.AddEntry(longName, ToBytes("long"), 0, false, "");
  TMemoryStream container(writer.Build());
  // Cuts the 8-byte trailer so that ReadDirectory sees the container alone.
  container.SetSize(container.Length() - format::kTrailerSize);
  TFileList list;
  ReadDirectory(list, container);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0].Name, longName);

  TContainerWriter many;
  for (std::size_t i = 0; i < format::kMaxEntryCount; ++i) {
    // Appended rather than "e" + std::to_string(i), which GCC 12 at -O3 wrongly takes for
    // an overlapping copy (-Wrestrict).
    std::string name = "e";
    name += std::to_string(i);
    many.AddEntry(name, {}, 0, false, "");
  }
  // Adding past kMaxEntryCount throws, and the writer still builds the entries it already has.
  EXPECT_THROW(many.AddEntry("one-too-many", {}, 0, false, ""), EBXException);
  TMemoryStream manyContainer(many.Build());
  manyContainer.SetSize(manyContainer.Length() - format::kTrailerSize);
  // The list is reused; its count afterwards equals kMaxEntryCount, so ReadDirectory replaces the
  // earlier contents rather than appending to them.
  ReadDirectory(list, manyContainer);
  ASSERT_EQ(list.Count(), format::kMaxEntryCount);
  // Entry i is named e<i>, so this checks that order is kept 65534 entries deep.
  EXPECT_EQ(list[65534].Name, "e65534");
}

// Containers whose fields point outside themselves. Each must fail cleanly with a message,
// without reading outside the container or allocating by the bad field.
struct THostileCase {
  // Label shown by SCOPED_TRACE.
  const char* What;
  // Built lazily, so each use gets fresh bytes.
  std::function<Bytes()> Container;
  bool FailsInListing;  // else only extraction of "A" fails
};

// 14 bytes of central information, the directory record fields being U32 data offset, U8 flags,
// U32, U16 name length and then the name.
Bytes Central(std::uint16_t count, std::uint32_t directory) {
  return TByteWriter().U32(format::kCentralSignature).U16(count).U32(0).U32(directory).Get();
}

// Every case names a single entry "A"; the cases that do not fail in listing leave a directory
// that LoadEntries accepts.
std::vector<THostileCase> HostileCases() {
  return {
      {"directory offset past the end", [] { return Central(1, 0xFFFFFFF0); }, true},
      {"entry count far beyond the bytes",
       [] { return TByteWriter().U32(0).U8(0).U32(0).U16(1).Text("A").Raw(Central(0xFFFF, 0)).Get(); }, true},
      {"record cut by the end of the container",
       [] {
         // The first name runs over the central information and leaves 5 bytes, too few
         // for the second record; the count check alone cannot see this.
         return TByteWriter().U32(0).U8(0).U32(0).U16(20).Text("ABCDEFGHIJK").Raw(Central(2, 0)).Get();
       },
       true},
      {"name length past the end",
       [] { return TByteWriter().U32(0).U8(0).U32(0).U16(0xFFFF).Text("A").Raw(Central(1, 0)).Get(); }, true},
      {"data offset past the end",
       [] { return TByteWriter().U32(0xFFFFFFF0).U8(0).U32(0).U16(1).Text("A").Raw(Central(1, 0)).Get(); }, false},
      {"data header cut by the end",
       [] {
         // The data record starts 4 bytes before the end of the container.
         return TByteWriter().U32(12 + 14 - 4).U8(0).U32(0).U16(1).Text("A").Raw(Central(1, 0)).Get();
       },
       false},
      {"stored length past the end",
       [] {
         // A data header of U8, U32 stored length and U32, with 2 data bytes, puts the directory
         // at 1 + 4 + 4 + 2 = 11.
         return TByteWriter()
             .U8(0)
             .U32(0xFFFFFFFF)
             .U32(0)
             .Text("xy")
             .U32(0)
             .U8(0)
             .U32(0)
             .U16(1)
             .Text("A")
             .Raw(Central(1, 11))
             .Get();
       },
       false},
      {"compressed entry claiming 2 GiB",
       [] {
         // 64 bytes are enough for zlib's output for 4 input bytes; compress updates packedLength
         // to the real size, and the buffer is trimmed to it.
         Bytes packed(64);
         uLongf packedLength = packed.size();
         compress(packed.data(), &packedLength, reinterpret_cast<const Bytef*>("tiny"), 4);
         packed.resize(packedLength);
         const auto stored = static_cast<std::uint32_t>(packed.size());
         // The header claims an unpacked size of 0x7FFFFFFF for data that inflates to 4 bytes, and
         // the directory gives flags 9 (level 9) and places itself after the 9-byte header and the
         // packed data.
         return TByteWriter()
             .U8(0)
             .U32(stored)
             .U32(0x7FFFFFFF)
             .Raw(packed)
             .U32(0)
             .U8(9)
             .U32(0)
             .U16(1)
             .Text("A")
             .Raw(Central(1, 9 + stored))
             .Get();
       },
       false},
  };
}

// Both the container's own errors and stream read errors count as clean failures; any other
// exception type fails the test.
TEST_F(ContainerTest, HostileContainersFailCleanly) {
  for (const THostileCase& hostile : HostileCases()) {
    SCOPED_TRACE(hostile.What);
    TExtractFromEXE reader = Reader(BindRaw(kExecutable, hostile.Container()));
    TMemoryStream out;
    try {
      if (hostile.FailsInListing) {
        reader.LoadEntries();
      } else {
        reader.LoadEntries();
        ASSERT_EQ(reader.Entries().Count(), 1u);
        reader.CopyEntryToStream("A", out, "");
      }
      ADD_FAILURE() << "no exception";
    } catch (const EBXException& error) {
      // Only checks for a message of real length, since the exact text differs from case to case.
      EXPECT_GT(std::string(error.what()).size(), 5u);
    } catch (const EReadError& error) {
      EXPECT_STREQ(error.what(), "Stream read error");
    }
  }
}

// Each hostile file overwrites the same "program" path, and the reader reads the path again on
// every LoadEntries.
TEST_F(ContainerTest, FailedLoadKeepsThePreviousList) {
  const std::string path = WriteExecutable(BindRaw(kExecutable, BuildRawContainer({{"keep", 0, {}, 0, 0}})));
  TExtractFromEXE reader;
  reader.SetSourcePath(path);
  reader.LoadEntries();
  ASSERT_EQ(reader.Entries().Count(), 1u);

  for (const THostileCase& hostile : HostileCases()) {
    if (!hostile.FailsInListing) {
      continue;
    }
    SCOPED_TRACE(hostile.What);
    WriteExecutable(BindRaw(kExecutable, hostile.Container()));
    EXPECT_ANY_THROW(reader.LoadEntries());
    ASSERT_EQ(reader.Entries().Count(), 1u);
    EXPECT_EQ(reader.Entries()[0].Name, "keep");
  }
  WriteExecutable(kExecutable);
  // A file with no trailer at all must keep the old list too.
  EXPECT_THROW(reader.LoadEntries(), EBXInvalidEXESignature);
  EXPECT_EQ(reader.Entries().Count(), 1u);
}

TEST_F(ContainerTest, WriterRoundTripThroughAFile) {
  const Bytes stored = RandomBytes(5000, 1);
  const Bytes packed = Bytes(80000, 'z');
  TContainerWriter writer;
  writer.AddEntry("stored.bin", stored, 0, false, "pw");
  writer.AddEntry("packed.bin", packed, 9, false, "pw");
  // The four entries cover stored and compressed data, each plain and encrypted, all with password
  // "pw".
  writer.AddEntry("secret.EEP", stored, 0, true, "pw");
  writer.AddEntry("both.bin", packed, 1, true, "pw");
  Bytes file = kExecutable;
  const Bytes container = writer.Build();
  file.insert(file.end(), container.begin(), container.end());
  TExtractFromEXE reader = Reader(file);

  reader.LoadEntries();
  ASSERT_EQ(reader.Entries().Count(), 4u);
  // 0x81 is the encryption bit plus level 1; Size reports the 80000 unpacked bytes.
  EXPECT_EQ(reader.Entries()[3].Flags, 0x81);
  EXPECT_EQ(reader.Entries()[3].Size, 80000);

  TMemoryStream out;
  for (const auto& [name, expected] : {std::pair{"stored.bin", stored}, std::pair{"packed.bin", packed},
                                       std::pair{"secret.EEP", stored}, std::pair{"both.bin", packed}}) {
    reader.CopyEntryToStream(name, out, "pw");
    EXPECT_EQ(Content(out), expected) << name;
  }
  // Passwords are compared case-sensitively for the encrypted, compressed entry.
  EXPECT_THROW(reader.CopyEntryToStream("both.bin", out, "PW"), EBXIncorrectPassword);
}

TEST_F(ContainerTest, SaveEntryToFileReplacesAndFailsWithoutLeavingAFile) {
  TContainerWriter writer;
  writer.AddEntry("fw.bin", ToBytes("new content"), 0, true, "pw");
  Bytes file = kExecutable;
  const Bytes container = writer.Build();
  file.insert(file.end(), container.begin(), container.end());
  TExtractFromEXE reader = Reader(file);

  const auto target = m_dir / "out";
  std::filesystem::create_directory(target);
  WriteFile(target / "fw.bin", ToBytes("an older and longer copy"));
  // The older file is longer, so matching the new content shows it was replaced whole and not
  // written over in place.
  reader.SaveEntryToFile("fw.bin", (target / "fw.bin").string(), "pw");
  EXPECT_EQ(ReadFile(target / "fw.bin"), ToBytes("new content"));

  EXPECT_THROW(reader.SaveEntryToFile("fw.bin", (target / "other.bin").string(), "wrong"), EBXIncorrectPassword);
  EXPECT_THROW(reader.SaveEntryToFile("fw.bin", (m_dir / "no-such-folder" / "x").string(), "pw"), EFCreateError);
  // Neither failed save left other.bin or any other file in the folder.
  EXPECT_EQ(FolderEntries(target), std::vector<std::string>{"fw.bin"});
}

TEST(ReplaceStreamContentsTest, CopiesAllAndRewinds) {
  TMemoryStream source(ToBytes("abcdef"));
  source.SetPosition(4);
  TMemoryStream dest(ToBytes("0123456789"));
  dest.SetPosition(7);
  // The source's position 4 is ignored: all of the source is copied, the longer destination is cut
  // to match, and the destination is rewound to 0.
  ReplaceStreamContents(source, dest);
  EXPECT_EQ(Bytes(dest.Bytes().begin(), dest.Bytes().end()), ToBytes("abcdef"));
  EXPECT_EQ(dest.Position(), 0u);
}

}  // namespace
}  // namespace chipfeed::bound::test
