// The settings file when its file or folder fails it, as every system can arrange it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/settings_file.h"
#include "tests/settings/settings_file_failure.h"

namespace chipfeed::app::test {
namespace {

// Slips of hand editing that the file has always been read with: its values stay the user's,
// and nothing is set aside as damaged.
TEST_F(SettingsFileFailureTest, SlipsOfHandEditingAreNoDamage) {
  // The text is a run of slips that strict XML would reject: a stray line of text before the root,
  // a comment holding "--", a repeated attribute, a "<" inside an attribute value, "]]>" inside
  // text, a second Configuration after the first, and a comment ending in "--->". The expected
  // value of 2 shows that the 7 in the second Configuration is never read.
  WriteBytes(FilePath(),
             "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"true\"?>\r\n"
             "Settings of bench 2\r\n"
             "<!-- edited by hand -- J. -->\r\n"
             "<Configuration>\r\n"
             "  <frmLoader>\r\n"
             "    <cboCOM_ItemIndex note=\"2 <COM3>\" note=\"3\">2</cboCOM_ItemIndex>\r\n"
             "    <dlgOpen_FileName>/tmp/a]]>b.bin</dlgOpen_FileName>\r\n"
             "  </frmLoader>\r\n"
             "</Configuration>\r\n"
             "<Configuration><frmLoader><cboCOM_ItemIndex>7</cboCOM_ItemIndex></frmLoader></Configuration>\r\n"
             "<!-- end --->\r\n");

  TSettingsFile file;
  // Load must report Loaded even for this text; the message is printed only if it does not.
  const TLoadResult loaded = file.Load(FilePath());
  ASSERT_EQ(loaded.State, TLoadState::Loaded) << loaded.Message;
  // Only the two values the file holds are set; every other field keeps its default, so nothing is
  // read from the second root.
  TStoredSettings expected;
  expected.cboCOM_ItemIndex = 2;
  expected.dlgOpen_FileName = "/tmp/a]]>b.bin";
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), expected);

  // The file was loaded as Loaded, not Damaged, so writing must set nothing aside: the folder
  // afterwards holds only the settings file.
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(m_folder.Entries(), std::vector<std::string>{"chipfeed.xml"});
  // A fresh document reading what was just written gets the same values, so the slips are not
  // carried over in a form that a later load would reject.
  TSettingsFile again;
  ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadStored(kWidth, kHeight), expected);
}

TEST_F(SettingsFileFailureTest, DamagedFileIsReportedThenKeptBesideTheNewOne) {
  // The end tag "</Show>" does not match the open "<ShowCmd>", so the text is not well-formed.
  const std::string damaged = "<Configuration><frmLoader><ShowCmd>3</Show></frmLoader></Configuration>";
  WriteBytes(FilePath(), damaged);

  TSettingsFile file;
  const TLoadResult loaded = file.Load(FilePath());
  EXPECT_EQ(loaded.State, TLoadState::Damaged);
  // The message names the file in double quotes.
  EXPECT_NE(loaded.Message.find("\"" + FilePath().string() + "\""), std::string::npos) << loaded.Message;
  // "Show>" first occurs inside "</Show>", because "<ShowCmd>" has "Cmd" after "Show": 15 + 11 + 9
  // + 1 + 2 = 38, so the message must say "at offset 38", the start of the bad end tag's name.
  EXPECT_NE(loaded.Message.find("at offset " + std::to_string(damaged.find("Show>"))), std::string::npos)
      << loaded.Message;
  // The message also names the file the damaged bytes are kept under.
  EXPECT_NE(loaded.Message.find("chipfeed.xml.damaged"), std::string::npos) << loaded.Message;
  // Nothing of the damaged file is used: the designed values stay.
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), TStoredSettings{});

  // The kept copy is checked only after Write, once the new file has replaced the damaged one.
  file.SaveStored(SomeValues(), kWidth, kHeight);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(m_folder / "chipfeed.xml.damaged"), damaged);

  // The new file loads cleanly and gives back exactly what was saved.
  TSettingsFile again;
  ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadStored(kWidth, kHeight), SomeValues());

  // Writing once more must not put the good file over the kept one.
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  // After the second Write the kept copy still holds the damaged bytes.
  EXPECT_EQ(ReadBytes(m_folder / "chipfeed.xml.damaged"), damaged);
}

// One byte over the limit is enough for Load to refuse the file, even though its first bytes are
// well-formed settings.
TEST_F(SettingsFileFailureTest, OversizedFileIsNotTakenForSettings) {
  WriteBytes(FilePath(), kStoredFile);
  // resize_file pads with zero bytes up to kMaxSettingsFileSize + 1.
  std::filesystem::resize_file(FilePath(), kMaxSettingsFileSize + 1);
  TSettingsFile file;
  const TLoadResult loaded = file.Load(FilePath());
  EXPECT_EQ(loaded.State, TLoadState::Damaged);
  // The message gives the size as the reason; the stored values are not read.
  EXPECT_NE(loaded.Message.find("larger than"), std::string::npos) << loaded.Message;
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), TStoredSettings{});
}

TEST_F(SettingsFileFailureTest, ReadOnlyFileIsReadButNeverChanged) {
  WriteBytes(FilePath(), kStoredFile);
  // Only read permissions are left, so the file can be read but not written.
  std::filesystem::permissions(FilePath(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);

  TSettingsFile file;
  const TLoadResult loaded = file.Load(FilePath());
  EXPECT_EQ(loaded.State, TLoadState::Loaded);
  // A read-only file loads with no message at all; IsReadOnly is the only sign.
  EXPECT_EQ(loaded.Message, "");
  EXPECT_TRUE(file.IsReadOnly());
  const TStoredSettings before = file.ReadStored(kWidth, kHeight);
  // kStoredFile holds 2 for the port index and "/tmp/a.bin" for the file name.
  EXPECT_EQ(before.cboCOM_ItemIndex, 2);
  EXPECT_EQ(before.dlgOpen_FileName, "/tmp/a.bin");

  // On a read-only document SaveStored and WriteString change nothing: ReadStored still returns
  // what was loaded, and the new Ports entry does not exist.
  file.SaveStored(SomeValues(), kWidth, kHeight);
  file.WriteString("Ports", "COM3", "/dev/ttyUSB0");
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), before);
  EXPECT_FALSE(file.ValueExists("Ports", "COM3"));

  // Write reports ReadOnly instead of Failed, leaves the bytes as they were, and creates no other
  // entry in the folder.
  EXPECT_EQ(file.Write(FilePath()), TWriteStatus::ReadOnly);
  EXPECT_EQ(ReadBytes(FilePath()), kStoredFile);
  EXPECT_EQ(m_folder.Entries(), std::vector<std::string>{"chipfeed.xml"});
}

// The file was writable at Load, so the ReadOnly result shows Write looks at the file's
// permissions again when it writes.
TEST_F(SettingsFileFailureTest, FileMadeReadOnlyAfterLoadingIsNotReplaced) {
  WriteBytes(FilePath(), kStoredFile);
  TSettingsFile file;
  file.Load(FilePath());
  std::filesystem::permissions(FilePath(), std::filesystem::perms::owner_read);
  file.SaveStored(SomeValues(), kWidth, kHeight);
  EXPECT_EQ(file.Write(FilePath()), TWriteStatus::ReadOnly);
  EXPECT_EQ(ReadBytes(FilePath()), kStoredFile);
}

TEST_F(SettingsFileFailureTest, UnwritableFolderFailsQuietly) {
  // A plain file where the folder should be: no user, not even the superuser, can create the
  // folder or anything in it.
  WriteBytes(m_folder / "blocker", "x");
  // Both "sub" and the file sit under "blocker", which is a plain file, so neither can ever exist.
  const std::filesystem::path target = m_folder / "blocker" / "sub" / "chipfeed.xml";

  TSettingsFile file;
  const TLoadResult loaded = file.Load(target);
  // A path whose folder cannot exist loads as Missing with no message, not as Damaged.
  EXPECT_EQ(loaded.State, TLoadState::Missing);
  EXPECT_EQ(loaded.Message, "");
  file.SaveStored(SomeValues(), kWidth, kHeight);
  // Write tries to make the folder, fails, and reports Failed; the blocker keeps its one byte and
  // nothing new appears beside it.
  EXPECT_EQ(file.Write(target), TWriteStatus::Failed);
  EXPECT_EQ(m_folder.Entries(), std::vector<std::string>{"blocker"});
  EXPECT_EQ(ReadBytes(m_folder / "blocker"), "x");
}

TEST_F(SettingsFileFailureTest, MissingFolderIsCreated) {
  // Neither "a" nor "a/b" exists; Write must create both levels before it can write the file.
  const std::filesystem::path target = m_folder / "a" / "b" / "chipfeed.xml";
  TSettingsFile file;
  file.Load(target);
  file.SaveStored(SomeValues(), kWidth, kHeight);
  ASSERT_EQ(file.Write(target), TWriteStatus::Written);
  TSettingsFile again;
  ASSERT_EQ(again.Load(target).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadStored(kWidth, kHeight), SomeValues());
}

TEST_P(SettingsNotAFileTest, IsReportedOnceWithoutBeingOpenedAndLeftAlone) {
  // Make puts something that is not a regular file at the settings path and returns the folder
  // listing the test expects afterwards.
  const std::vector<std::string> entries = GetParam().Make(FilePath(), m_folder.Path());
  // Make asserts inside a helper, where a fatal failure ends only the helper; this check stops the
  // test too.
  ASSERT_FALSE(HasFatalFailure());
  TSettingsFile file;
  TLoadResult loaded;
  {
    // For the cases that have one, Accompany's result lives only until the end of this block, so
    // it is released right after Load; shared_ptr<void> holds any kind of helper. The Folder case
    // has none.
    const std::shared_ptr<void> beside = GetParam().Accompany ? GetParam().Accompany(FilePath()) : nullptr;
    loaded = file.Load(FilePath());
  }
  // A path that is not a file counts as Damaged, is quoted in the message and described as "not a
  // file".
  EXPECT_EQ(loaded.State, TLoadState::Damaged);
  EXPECT_NE(loaded.Message.find("\"" + FilePath().string() + "\""), std::string::npos) << loaded.Message;
  EXPECT_NE(loaded.Message.find("not a file"), std::string::npos) << loaded.Message;
  // Nothing is set aside in this case, so the message names no ".damaged" copy.
  EXPECT_EQ(loaded.Message.find(".damaged"), std::string::npos) << loaded.Message;
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), TStoredSettings{});
  // The document is read-only, so Write below does not touch the path.
  EXPECT_TRUE(file.IsReadOnly());

  file.SaveStored(SomeValues(), kWidth, kHeight);
  EXPECT_EQ(file.Write(FilePath()), TWriteStatus::ReadOnly);
  // The listing that Make returned is passed on to compare against the folder as it is now.
  ExpectLeftAlone(entries);
}

TEST_P(SettingsNotAFileTest, PutThereWhileRunningIsNotReplaced) {
  TSettingsFile file;
  // The path is empty at Load, so the document starts writable; the non-file only appears
  // afterwards.
  ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Missing);
  const std::vector<std::string> entries = GetParam().Make(FilePath(), m_folder.Path());
  ASSERT_FALSE(HasFatalFailure());
  file.SaveStored(SomeValues(), kWidth, kHeight);
  // Write still finds a non-file at the path and reports ReadOnly instead of replacing it.
  EXPECT_EQ(file.Write(FilePath()), TWriteStatus::ReadOnly);
  ExpectLeftAlone(entries);
}

// Only a folder is tried here; the POSIX test file adds FIFO and link cases to the same test under
// its own instantiation.
const TNotAFileCase kNotAFileCases[] = {
    {"Folder",
     [](const std::filesystem::path& at, const std::filesystem::path&) {
       // A directory is created under the settings file's own name.
       std::filesystem::create_directory(at);
       // The folder's listing shows only that name, since the directory stays empty.
       return std::vector<std::string>{"chipfeed.xml"};
     },
     std::filesystem::file_type::directory, nullptr},
};

// Each case's Name becomes the suffix of the test's name, so a failure shows which kind of
// non-file it was.
INSTANTIATE_TEST_SUITE_P(Kinds, SettingsNotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const ::testing::TestParamInfo<TNotAFileCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace chipfeed::app::test
