// The settings file when its file or folder fails it in ways only POSIX systems let a test
// arrange: a full disk, links, FIFOs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/settings_file.h"
#include "tests/settings/settings_file_failure.h"

namespace chipfeed::app::test {
namespace {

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
  EXPECT_EQ(m_folder.Entries(), std::vector<std::string>{"chipfeed.xml"});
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

void MakeFifo(const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << std::strerror(errno); }

std::shared_ptr<void> WriterOf(const std::filesystem::path& fifo) { return std::make_shared<TFifoWriter>(fifo); }

const TNotAFileCase kNotAFileCases[] = {
    {"Fifo",
     [](const std::filesystem::path& at, const std::filesystem::path&) {
       MakeFifo(at);
       return std::vector<std::string>{"chipfeed.xml"};
     },
     std::filesystem::file_type::fifo, WriterOf},
    {"LinkToFolder",
     [](const std::filesystem::path& at, const std::filesystem::path& folder) {
       std::filesystem::create_directory(folder / "elsewhere");
       std::filesystem::create_directory_symlink(folder / "elsewhere", at);
       return std::vector<std::string>{"chipfeed.xml", "elsewhere"};
     },
     std::filesystem::file_type::directory, nullptr},
    {"LinkToFifo",
     [](const std::filesystem::path& at, const std::filesystem::path& folder) {
       MakeFifo(folder / "pipe");
       std::filesystem::create_symlink(folder / "pipe", at);
       return std::vector<std::string>{"chipfeed.xml", "pipe"};
     },
     std::filesystem::file_type::fifo, WriterOf},
};

INSTANTIATE_TEST_SUITE_P(PosixKinds, SettingsNotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const ::testing::TestParamInfo<TNotAFileCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace chipfeed::app::test
