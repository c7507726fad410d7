/*
 * Tests RunBoundFileStep, which looks for a container at the end of an executable and, when one is
 * there, extracts its first entry into a run folder of its own inside a private folder under the
 * temporary folder. The returned TExtractedEntry owns that file: destroying it, or assigning
 * another entry over it, removes its run folder. Executables come from the fixture, holding
 * containers written either by TContainerWriter or field by field with TByteWriter. The table of
 * cases checks that only a missing trailer signature means no bound file, while each damaged
 * container gives its own exact message.
 */
#include "bound/bound_file_step.h"
#include "bound/bound_exceptions.h"
#include "bound/bound_password.h"
#include "bound/container_format.h"
#include "bound/container_writer.h"
#include "bound/stream_errors.h"
#include "tests/bound/bound_file_step_fixture.h"
#include "tests/bound/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>

namespace chipfeed::bound::test {
namespace {

// Two entries are written, but only the first, encrypted at level 9 under the default password, is
// extracted. The run folder's name is eight characters from a-z and 0-9, the folders get 0700 and
// the file 0600, and leaving the scope removes the run folder and leaves the private folder empty.
TEST_F(BoundFileStepTest, FirstEntryLandsInARunFolderOfItsOwnAndGoesWithTheObject) {
  const Bytes first = RandomBytes(4000, 1);
  TContainerWriter writer;
  writer.AddEntry("DATA.EEP", first, 9, true, DefaultBoundPassword());
  writer.AddEntry("other.bin", RandomBytes(10, 2), 0, false, "");
  Bytes file = kStepExecutable;
  const Bytes container = writer.Build();
  file.insert(file.end(), container.begin(), container.end());

  std::filesystem::path runFolder;
  {
    const std::optional<TExtractedEntry> extracted = RunBoundFileStep(Executable(file), DefaultBoundPassword());
    ASSERT_TRUE(extracted.has_value());
    const std::filesystem::path path = extracted->Path();
    runFolder = path.parent_path();
    EXPECT_EQ(path.filename(), "DATA.EEP");
    EXPECT_EQ(runFolder.parent_path(), PrivateFolder());
    EXPECT_TRUE(std::regex_match(runFolder.filename().string(), std::regex("[a-z0-9]{8}"))) << runFolder.filename();
    EXPECT_EQ(ReadFile(path), first);
    EXPECT_EQ(FolderEntries(runFolder), std::vector<std::string>{"DATA.EEP"});
    ExpectPrivate(PrivateFolder(), 0700);
    ExpectPrivate(runFolder, 0700);
    ExpectPrivate(path, 0600);
  }
  EXPECT_FALSE(std::filesystem::exists(runFolder));
  EXPECT_TRUE(FolderEntries(PrivateFolder()).empty());
}

TEST_F(BoundFileStepTest, TwoRunsKeepTheirOwnFiles) {
  // Two bound programs of one user carrying entries of the same name: the second run must
  // not replace the file the first one is still sending.
  const auto first = RunBoundFileStep(Bound({{"fw.bin", 0, ToBytes("first"), 0, 5}}), "");
  const auto second = RunBoundFileStep(Bound({{"fw.bin", 0, ToBytes("second"), 0, 6}}), "");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // The entry names match, so distinct paths show that each run made its own run folder.
  EXPECT_NE(first->Path(), second->Path());
  EXPECT_EQ(ReadFile(first->Path()), ToBytes("first"));
  EXPECT_EQ(ReadFile(second->Path()), ToBytes("second"));
}

// Moving leaves the source with an empty path, so resetting it removes nothing. Move assignment
// removes the run folder of the entry held before, here the parent of firstPath.
TEST_F(BoundFileStepTest, MovingHandsTheFileOverAndAssignmentRemovesTheOldOne) {
  std::optional<TExtractedEntry> first = RunBoundFileStep(Bound({{"a.bin", 0, ToBytes("a"), 0, 1}}), "");
  std::optional<TExtractedEntry> second = RunBoundFileStep(Bound({{"b.bin", 0, ToBytes("b"), 0, 1}}), "");
  ASSERT_TRUE(first && second);
  const std::string firstPath = first->Path();
  const std::string secondPath = second->Path();

  TExtractedEntry taken(std::move(*first));
  EXPECT_EQ(taken.Path(), firstPath);
  EXPECT_TRUE(first->Path().empty());
  first.reset();
  EXPECT_EQ(ReadFile(firstPath), ToBytes("a"));

  taken = std::move(*second);
  EXPECT_EQ(taken.Path(), secondPath);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(firstPath).parent_path()));
  // second was moved from, so resetting it leaves secondPath to taken.
  second.reset();
  EXPECT_EQ(ReadFile(secondPath), ToBytes("b"));
}

// Every name that is not a single plain file name is refused with EBXInvalidEntryName before
// anything reaches the disk: empty, dot, dot-dot, parent and absolute paths, a subfolder, a
// backslash, an embedded NUL and a slash after a non-ASCII byte.
TEST_F(BoundFileStepTest, HostileNamesAreRefusedAndNothingIsWritten) {
  // The length 7 keeps the NUL, where a plain literal would end the string.
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("../evil"), std::string("sub/fw.bin"),
        std::string("/etc/evil"), std::string("..\\evil"), std::string("fw\0.bin", 7), std::string("\xFC/evil")}) {
    SCOPED_TRACE(name);
    const std::string exe = Bound({{name, 0, ToBytes("payload"), 0, 7}});
    try {
      (void)RunBoundFileStep(exe, "");
      ADD_FAILURE() << "no exception";
    } catch (const EBXInvalidEntryName& error) {
      EXPECT_NE(std::string(error.what()).find("not a plain file name"), std::string::npos) << error.what();
    }
  }
  EXPECT_TRUE(FolderEntries(m_temp.Path()).empty());
  // Nothing named evil may appear beside the executables' folder either.
  EXPECT_FALSE(std::filesystem::exists(m_exeDir.Path().parent_path() / "evil"));
}

TEST_F(BoundFileStepTest, NamesThatAreNotUtf8AreTakenAsLatin1) {
  // "Grüß.EEP" as another binder writes it in ISO-8859-1: the file gets the UTF-8 name and
  // the entry is still found by its own bytes.
  const auto latin1 = RunBoundFileStep(Bound({{"Gr\xFC\xDF.EEP", 0, ToBytes("eeprom"), 0, 6}}), "");
  ASSERT_TRUE(latin1.has_value());
  EXPECT_EQ(PathFromUtf8(latin1->Path()).filename().string(), "Gr\xC3\xBC\xC3\x9F.EEP");
  EXPECT_EQ(ReadFile(PathFromUtf8(latin1->Path())), ToBytes("eeprom"));

  // A name that is already valid UTF-8 is kept as it is.
  const auto utf8 = RunBoundFileStep(Bound({{"Gr\xC3\xBC\xC3\x9F.bin", 0, ToBytes("flash"), 0, 5}}), "");
  ASSERT_TRUE(utf8.has_value());
  EXPECT_EQ(PathFromUtf8(utf8->Path()).filename().string(), "Gr\xC3\xBC\xC3\x9F.bin");
  EXPECT_EQ(ReadFile(PathFromUtf8(utf8->Path())), ToBytes("flash"));
}

// A wrong password throws EBXIncorrectPassword and leaves the temporary folder empty, without even
// a private folder. A name of 300 characters passes the name check but fails at file creation with
// EFCreateError.
TEST_F(BoundFileStepTest, ExtractionFailuresPropagateAndLeaveNothingBehind) {
  TContainerWriter writer;
  writer.AddEntry("fw.bin", ToBytes("secret"), 0, true, "right");
  Bytes file = kStepExecutable;
  const Bytes container = writer.Build();
  file.insert(file.end(), container.begin(), container.end());
  EXPECT_THROW((void)RunBoundFileStep(Executable(file), "wrong"), EBXIncorrectPassword);
  EXPECT_TRUE(FolderEntries(m_temp.Path()).empty());

  // Longer than any file name the file system takes: the file cannot be created.
  const std::string longName(300, 'n');
  try {
    (void)RunBoundFileStep(Bound({{longName, 0, ToBytes("x"), 0, 1}}), "");
    FAIL() << "no exception";
  } catch (const EFCreateError& error) {
    const std::string message = error.what();
    // The message begins with the private folder and a separator, where the run folder follows,
    // and it carries the long name followed by the system's name-too-long text.
    EXPECT_EQ(message.rfind("Cannot create file \"" + PrivateFolder().string() + kSeparator, 0), 0u) << message;
    EXPECT_NE(message.find(longName + "\". " + NameTooLongText()), std::string::npos) << message;
  }
  // The run folder made for the failed file is gone again.
  EXPECT_TRUE(FolderEntries(PrivateFolder()).empty());
}

// Only a missing trailer signature means that nothing is bound; once the signature is there,
// a container that cannot be read is an error the user must see.
struct TStepCase {
  const char* Name;
  std::function<std::optional<Bytes>()> File;  // nullopt: no file at all
  const char* Message;  // nullptr: no bound file; "{path}" stands for the file, "{no such file}" for the system's text
};

// Lets gtest print a case by its Name instead of by its bytes when a test fails.
void PrintTo(const TStepCase& c, std::ostream* out) { *out << c.Name; }

// Fourteen bytes: the signature, a 16-bit count, a zero 32-bit field and the 32-bit directory
// offset.
Bytes Central(std::uint16_t count, std::uint32_t directory) {
  return TByteWriter().U32(format::kCentralSignature).U16(count).U32(0).U32(directory).Get();
}

Bytes WithContainer(const Bytes& container) { return BindRaw(kStepExecutable, container); }

// A container shorter than the 14 bytes Central writes, such as the 13-byte one here, fails on the
// central signature just as a wrong signature does.
const TStepCase kStepCases[] = {
    {"NoTrailerSignature", [] { return kStepExecutable; }, nullptr},
    {"EightBytesEndingInTheSignature", [] { return TByteWriter().U32(0).U32(format::kTrailerSignature).Get(); },
     nullptr},
    {"EntryCountZero", [] { return WithContainer(BuildRawContainer({})); }, nullptr},
    {"ExecutableMissing", [] { return std::nullopt; }, "Cannot open file \"{path}\". {no such file}"},
    {"SizeFieldLargerThanTheFile",
     [] {
       // The trailer holds a size one byte larger than the whole executable before it, followed by
       // the signature.
       return TByteWriter()
           .Raw(kStepExecutable)
           .U32(static_cast<std::uint32_t>(kStepExecutable.size() + 1))
           .U32(format::kTrailerSignature)
           .Get();
     },
     "Stream read error"},
    {"CentralSignatureWrong",
     [] {
       Bytes container = BuildRawContainer({{"A", 0, ToBytes("a"), 0, 1}});
       // The central info sits at the very end of the container, so this flips the lowest bit of
       // its first byte.
       container[container.size() - format::kCentralInfoSize] ^= 1;
       return WithContainer(container);
     },
     "Invalid signature in central header information."},
    {"ContainerShorterThanTheCentralInfo", [] { return WithContainer(ToBytes("0123456789abc")); },
     "Invalid signature in central header information."},
    {"DirectoryOffsetPastTheEnd", [] { return WithContainer(Central(1, 0xFFFFFFF0)); },
     "The directory of the bound files starts past the end of the container."},
    {"EntryCountBeyondTheBytes",
     [] { return WithContainer(TByteWriter().U32(0).U8(0).U32(0).U16(1).Text("A").Raw(Central(0xFFFF, 0)).Get()); },
     "The entry count of the bound files is larger than the container can hold."},
    {"RecordCutByTheEnd",
     [] {
       return WithContainer(TByteWriter().U32(0).U8(0).U32(0).U16(20).Text("ABCDEFGHIJK").Raw(Central(2, 0)).Get());
     },
     "A directory record of the bound files runs past the end of the container."},
    {"NamePastTheEnd",
     [] { return WithContainer(TByteWriter().U32(0).U8(0).U32(0).U16(0xFFFF).Text("A").Raw(Central(1, 0)).Get()); },
     "A file entry name runs past the end of the container."},
    {"DataHeaderPastTheEnd",
     [] { return WithContainer(TByteWriter().U32(0xFFFFFFF0).U8(0).U32(0).U16(1).Text("A").Raw(Central(1, 0)).Get()); },
     "The data header of a file entry runs past the end of the container."},
    {"StoredBytesPastTheEnd",
     [] {
       // The bytes before the directory are 1 + 4 + 4 bytes plus "xy", so the directory starts at
       // 11. The 0xFFFFFFFF field then sends the read of the stored bytes past the end.
       return WithContainer(TByteWriter()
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
                                .Get());
     },
     "Stream read error"},
    {"CompressedDataCorrupt",
     [] {
       // An entry marked as compressed whose bytes are not zlib data; its exception text must be
       // exactly "error".
       return WithContainer(BuildRawContainer({{"A", 6, ToBytes("not zlib"), 4, 4}}));
     },
     "error"},
};

class BoundFileStepCaseTest : public BoundFileStepTestBase, public ::testing::TestWithParam<TStepCase> {};

// Uses the case's file, or a path that does not exist when File gives nullopt. With no Message the
// step must return nullopt; otherwise what() must equal the message once its placeholders are
// filled.
TEST_P(BoundFileStepCaseTest, OnlyAMissingTrailerMeansNoBoundFile) {
  const TStepCase& c = GetParam();
  const std::optional<Bytes> file = c.File();
  const std::string path = file ? Executable(*file) : (m_exeDir / "missing").string();
  if (c.Message == nullptr) {
    EXPECT_FALSE(RunBoundFileStep(path, "pw").has_value());
  } else {
    std::string expected = c.Message;
    if (const auto at = expected.find("{path}"); at != std::string::npos) {
      // The counts 6 and 14 are the lengths of "{path}" and "{no such file}".
      expected.replace(at, 6, path);
    }
    if (const auto at = expected.find("{no such file}"); at != std::string::npos) {
      expected.replace(at, 14, NoSuchFileText());
    }
    try {
      (void)RunBoundFileStep(path, "pw");
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), expected);
    }
  }
  // Whether or not the case throws, nothing may be left in the temporary folder.
  EXPECT_TRUE(FolderEntries(m_temp.Path()).empty());
}

// The generator uses each case's Name as its test name, so Names must stay unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Containers, BoundFileStepCaseTest, ::testing::ValuesIn(kStepCases),
                         [](const ::testing::TestParamInfo<TStepCase>& info) { return info.param.Name; });

// An empty executable path yields no entry and writes nothing.
TEST_F(BoundFileStepTest, RunningTestProgramCarriesNoFile) {
  EXPECT_FALSE(RunBoundFileStep("", "pw").has_value());
  EXPECT_TRUE(FolderEntries(m_temp.Path()).empty());
}

}  // namespace
}  // namespace chipfeed::bound::test
