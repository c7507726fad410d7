#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/settings_file.h"
#include "tests/settings/temp_folder.h"

namespace chipfeed::app {
namespace {

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::string kStoredFile =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
    "<Configuration>\r\n"
    "  <frmLoader>\r\n"
    "    <cboCOM_ItemIndex>2</cboCOM_ItemIndex>\r\n"
    "    <dlgOpen_FileName>/tmp/a.bin</dlgOpen_FileName>\r\n"
    "  </frmLoader>\r\n"
    "</Configuration>\r\n";

TStoredSettings SomeValues() {
  TStoredSettings values;
  values.ShowCmd = 1;
  values.cboCOM_ItemIndex = 5;
  values.dlgOpen_FileName = "/tmp/b.bin";
  values.mnuProgress_Down = true;
  return values;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsFileFailureTest : public ::testing::Test {
 protected:
  std::filesystem::path FilePath() const { return m_folder / "chipfeed.xml"; }
  TTempFolder m_folder;
};

// Slips of hand editing that the file has always been read with: its values stay the user's,
// and nothing is set aside as damaged.
TEST_F(SettingsFileFailureTest, SlipsOfHandEditingAreNoDamage) {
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
  const TLoadResult loaded = file.Load(FilePath());
  ASSERT_EQ(loaded.State, TLoadState::Loaded) << loaded.Message;
  TStoredSettings expected;
  expected.cboCOM_ItemIndex = 2;
  expected.dlgOpen_FileName = "/tmp/a]]>b.bin";
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), expected);

  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"chipfeed.xml"});
  TSettingsFile again;
  ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadStored(kWidth, kHeight), expected);
}

TEST_F(SettingsFileFailureTest, DamagedFileIsReportedThenKeptBesideTheNewOne) {
  const std::string damaged = "<Configuration><frmLoader><ShowCmd>3</Show></frmLoader></Configuration>";
  WriteBytes(FilePath(), damaged);

  TSettingsFile file;
  const TLoadResult loaded = file.Load(FilePath());
  EXPECT_EQ(loaded.State, TLoadState::Damaged);
  EXPECT_NE(loaded.Message.find("\"" + FilePath().string() + "\""), std::string::npos) << loaded.Message;
  EXPECT_NE(loaded.Message.find("at offset " + std::to_string(damaged.find("Show>"))), std::string::npos)
      << loaded.Message;
  EXPECT_NE(loaded.Message.find("chipfeed.xml.damaged"), std::string::npos) << loaded.Message;
  // Nothing of the damaged file is used: the designed values stay.
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), TStoredSettings{});

  file.SaveStored(SomeValues(), kWidth, kHeight);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(m_folder / "chipfeed.xml.damaged"), damaged);

  TSettingsFile again;
  ASSERT_EQ(again.Load(FilePath()).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadStored(kWidth, kHeight), SomeValues());

  // Writing once more must not put the good file over the kept one.
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);
  EXPECT_EQ(ReadBytes(m_folder / "chipfeed.xml.damaged"), damaged);
}

TEST_F(SettingsFileFailureTest, OversizedFileIsNotTakenForSettings) {
  WriteBytes(FilePath(), kStoredFile);
  std::filesystem::resize_file(FilePath(), kMaxSettingsFileSize + 1);
  TSettingsFile file;
  const TLoadResult loaded = file.Load(FilePath());
  EXPECT_EQ(loaded.State, TLoadState::Damaged);
  EXPECT_NE(loaded.Message.find("larger than"), std::string::npos) << loaded.Message;
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), TStoredSettings{});
}

TEST_F(SettingsFileFailureTest, ReadOnlyFileIsReadButNeverChanged) {
  WriteBytes(FilePath(), kStoredFile);
  std::filesystem::permissions(FilePath(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);

  TSettingsFile file;
  const TLoadResult loaded = file.Load(FilePath());
  EXPECT_EQ(loaded.State, TLoadState::Loaded);
  EXPECT_EQ(loaded.Message, "");
  EXPECT_TRUE(file.IsReadOnly());
  const TStoredSettings before = file.ReadStored(kWidth, kHeight);
  EXPECT_EQ(before.cboCOM_ItemIndex, 2);
  EXPECT_EQ(before.dlgOpen_FileName, "/tmp/a.bin");

  file.SaveStored(SomeValues(), kWidth, kHeight);
  file.WriteString("Ports", "COM3", "/dev/ttyUSB0");
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), before);
  EXPECT_FALSE(file.ValueExists("Ports", "COM3"));

  EXPECT_EQ(file.Write(FilePath()), TWriteStatus::ReadOnly);
  EXPECT_EQ(ReadBytes(FilePath()), kStoredFile);
  EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"chipfeed.xml"});
}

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
  const std::filesystem::path target = m_folder / "blocker" / "sub" / "chipfeed.xml";

  TSettingsFile file;
  const TLoadResult loaded = file.Load(target);
  EXPECT_EQ(loaded.State, TLoadState::Missing);
  EXPECT_EQ(loaded.Message, "");
  file.SaveStored(SomeValues(), kWidth, kHeight);
  EXPECT_EQ(file.Write(target), TWriteStatus::Failed);
  EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"blocker"});
  EXPECT_EQ(ReadBytes(m_folder / "blocker"), "x");
}

TEST_F(SettingsFileFailureTest, MissingFolderIsCreated) {
  const std::filesystem::path target = m_folder / "a" / "b" / "chipfeed.xml";
  TSettingsFile file;
  file.Load(target);
  file.SaveStored(SomeValues(), kWidth, kHeight);
  ASSERT_EQ(file.Write(target), TWriteStatus::Written);
  TSettingsFile again;
  ASSERT_EQ(again.Load(target).State, TLoadState::Loaded);
  EXPECT_EQ(again.ReadStored(kWidth, kHeight), SomeValues());
}

// Lowers the file-size limit so that writes fail as on a full disk, and puts it back.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = m_saved;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit m_saved{};
  void (*m_oldHandler)(int) = SIG_DFL;
};

TEST_F(SettingsFileFailureTest, FullDiskLeavesTheOldFileWhole) {
  WriteBytes(FilePath(), kStoredFile);
  TSettingsFile file;
  file.Load(FilePath());
  file.SaveStored(SomeValues(), kWidth, kHeight);
  file.WriteString("frmLoader", "dlgOpen_InitialDir", std::string(4096, 'x'));
  {
    const TFileSizeLimit limit(kStoredFile.size());
    EXPECT_EQ(file.Write(FilePath()), TWriteStatus::Failed);
  }
  EXPECT_EQ(ReadBytes(FilePath()), kStoredFile);
  EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"chipfeed.xml"});
}

TEST_F(SettingsFileFailureTest, ReplacedFileKeepsItsPermissionsAndLinks) {
  const std::filesystem::path real = m_folder / "real.xml";
  WriteBytes(real, kStoredFile);
  std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  std::filesystem::create_symlink(real, FilePath());

  TSettingsFile file;
  ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Loaded);
  file.SaveStored(SomeValues(), kWidth, kHeight);
  ASSERT_EQ(file.Write(FilePath()), TWriteStatus::Written);

  EXPECT_TRUE(std::filesystem::is_symlink(FilePath()));
  EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write |
                                                             std::filesystem::perms::group_read);
  TSettingsFile again;
  again.Load(real);
  EXPECT_EQ(again.ReadStored(kWidth, kHeight).cboCOM_ItemIndex, 5);
}

// The other end of a FIFO: a writer that opens it from another thread, so that a reader
// that opens the FIFO (which it should not) gets an empty stream instead of waiting for
// ever. Whatever happened, the destructor lets the writer through and waits for it.
class TFifoWriter {
 public:
  explicit TFifoWriter(std::filesystem::path fifo)
      : m_fifo(std::move(fifo)), m_thread([path = m_fifo] {
          const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
        }) {}
  ~TFifoWriter() {
    // A reader that does not wait gives the blocked writer its partner; it stays open until
    // the writer is through, however late its thread got to the open.
    const int reader = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_thread.join();
    if (reader >= 0) ::close(reader);
  }
  TFifoWriter(const TFifoWriter&) = delete;
  TFifoWriter& operator=(const TFifoWriter&) = delete;

 private:
  std::filesystem::path m_fifo;
  std::thread m_thread;
};

// Something at the settings file's name that is not a file.
struct TNotAFileCase {
  const char* Name;
  // Puts it at `at`; may use other names in `folder`. Returns what the folder then holds.
  std::function<std::vector<std::string>(const std::filesystem::path& at, const std::filesystem::path& folder)> Make;
  // The kind that must still be there at the end.
  std::filesystem::file_type Kind;
  bool IsFifo;
};

void PrintTo(const TNotAFileCase& c, std::ostream* os) { *os << c.Name; }

void MakeFifo(const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << std::strerror(errno); }

const TNotAFileCase kNotAFileCases[] = {
    {"Folder",
     [](const std::filesystem::path& at, const std::filesystem::path&) {
       std::filesystem::create_directory(at);
       return std::vector<std::string>{"chipfeed.xml"};
     },
     std::filesystem::file_type::directory, false},
    {"Fifo",
     [](const std::filesystem::path& at, const std::filesystem::path&) {
       MakeFifo(at);
       return std::vector<std::string>{"chipfeed.xml"};
     },
     std::filesystem::file_type::fifo, true},
    {"LinkToFolder",
     [](const std::filesystem::path& at, const std::filesystem::path& folder) {
       std::filesystem::create_directory(folder / "elsewhere");
       std::filesystem::create_directory_symlink(folder / "elsewhere", at);
       return std::vector<std::string>{"chipfeed.xml", "elsewhere"};
     },
     std::filesystem::file_type::directory, false},
    {"LinkToFifo",
     [](const std::filesystem::path& at, const std::filesystem::path& folder) {
       MakeFifo(folder / "pipe");
       std::filesystem::create_symlink(folder / "pipe", at);
       return std::vector<std::string>{"chipfeed.xml", "pipe"};
     },
     std::filesystem::file_type::fifo, true},
};

class SettingsNotAFileTest : public SettingsFileFailureTest, public ::testing::WithParamInterface<TNotAFileCase> {
 protected:
  void ExpectLeftAlone(const std::vector<std::string>& entries) {
    EXPECT_EQ(FolderEntries(m_folder.Path()), entries) << "nothing replaced, nothing kept aside, no temporary file";
    EXPECT_EQ(std::filesystem::status(FilePath()).type(), GetParam().Kind);
  }
};

TEST_P(SettingsNotAFileTest, IsReportedOnceWithoutBeingOpenedAndLeftAlone) {
  const std::vector<std::string> entries = GetParam().Make(FilePath(), m_folder.Path());
  ASSERT_FALSE(HasFatalFailure());
  TSettingsFile file;
  TLoadResult loaded;
  {
    std::optional<TFifoWriter> writer;
    if (GetParam().IsFifo) writer.emplace(FilePath());
    loaded = file.Load(FilePath());
  }
  EXPECT_EQ(loaded.State, TLoadState::Damaged);
  EXPECT_NE(loaded.Message.find("\"" + FilePath().string() + "\""), std::string::npos) << loaded.Message;
  EXPECT_NE(loaded.Message.find("not a file"), std::string::npos) << loaded.Message;
  EXPECT_EQ(loaded.Message.find(".damaged"), std::string::npos) << loaded.Message;
  EXPECT_EQ(file.ReadStored(kWidth, kHeight), TStoredSettings{});
  EXPECT_TRUE(file.IsReadOnly());

  file.SaveStored(SomeValues(), kWidth, kHeight);
  EXPECT_EQ(file.Write(FilePath()), TWriteStatus::ReadOnly);
  ExpectLeftAlone(entries);
}

TEST_P(SettingsNotAFileTest, PutThereWhileRunningIsNotReplaced) {
  TSettingsFile file;
  ASSERT_EQ(file.Load(FilePath()).State, TLoadState::Missing);
  const std::vector<std::string> entries = GetParam().Make(FilePath(), m_folder.Path());
  ASSERT_FALSE(HasFatalFailure());
  file.SaveStored(SomeValues(), kWidth, kHeight);
  EXPECT_EQ(file.Write(FilePath()), TWriteStatus::ReadOnly);
  ExpectLeftAlone(entries);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsNotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const ::testing::TestParamInfo<TNotAFileCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace chipfeed::app
