// The UUCP lock file: made beside the other programs' locks, honoured while its process
// lives, cleared when it does not, and never left behind by the port.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "port/com_port.h"
#include "port/port_exception.h"
#include "port/posix_serial_device.h"
#include "port/result_codes.h"
#include "port/uucp_lock.h"
#include "tests/port/port_test_support.h"
#include "tests/port/pty_pair.h"
#include "tests/support/temp_folder.h"

namespace chipfeed::port::test {
namespace {

using chipfeed::test::TTempFolder;

// Reads in binary, so the padding and newline of a lock are compared byte for byte.
std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Right-aligns the PID in ten characters and adds a newline; e.g. 1234 gives six spaces, 1234 and
// a newline, 11 bytes, which the 16-byte buffer holds with its terminator.
std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// A process that lives until the test ends, to hold a lock as another program would.
class TLiveProcess {
 public:
  // The child closes its copy of the write end, so its read returns only when the parent closes
  // m_release. If pipe fails, no child is made and Pid() reports -1.
  TLiveProcess() {
    int ends[2];
    if (::pipe(ends) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ends[1]);
      char byte = 0;
      (void)!::read(ends[0], &byte, 1);  // returns when the test closes its end
      ::_exit(0);
    }
    ::close(ends[0]);
    m_release = ends[1];
  }
  // The close must come first: waiting before it would block for good, as the child is still
  // reading.
  ~TLiveProcess() {
    if (m_release >= 0) ::close(m_release);
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
  }
  TLiveProcess(const TLiveProcess&) = delete;
  TLiveProcess& operator=(const TLiveProcess&) = delete;
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
};

// The PID of a process that has ended.
pid_t EndedProcess() {
  // The child is reaped before returning, so its PID belongs to no running process unless the
  // system hands it out again.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Each test gets a fresh folder as the only lock folder and a pty whose slave path the port's COM
// number resolves to. Members are destroyed in reverse order, so the port goes first and the
// folder last.
class UucpLock : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDevice(m_port, m_pty.SlavePath());
    m_port.SetDevices(PosixSerialDevices(PosixSystemCalls(), {m_folder.Path().string()}));
  }
  // LockName keeps only the path below /dev; e.g. /dev/pts/3 gives LCK..pts_3.
  std::filesystem::path LockPath() const { return m_folder / TUucpLock::LockName(m_pty.SlavePath()); }
  void PlantLock(const std::string& content) const { std::ofstream(LockPath(), std::ios::binary) << content; }

  TTempFolder m_folder;
  TPtyPair m_pty;
  TComPort m_port;
};

TEST(UucpLockName, NamesTheDeviceBelowDev) {
  EXPECT_EQ(TUucpLock::LockName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(TUucpLock::LockName("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(TUucpLock::LockName("/somewhere/else/ttyFAKE"), "LCK..ttyFAKE");
}

// Mode 0644: the owner may read and write, everyone else may only read.
TEST_F(UucpLock, IsHeldWhileThePortIsOpenAndGoneAfterwards) {
  m_port.SetOpen(true);
  EXPECT_EQ(ReadWhole(LockPath()), LockText(::getpid()));
  struct stat info {};
  ASSERT_EQ(::stat(LockPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  m_port.SetOpen(false);
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
  // Nothing else is left in the folder either (no temporary files).
  EXPECT_TRUE(m_folder.Entries().empty());
}

TEST_F(UucpLock, ALiveHolderKeepsThePortClosedAndIsNamed) {
  TLiveProcess holder;
  ASSERT_GT(holder.Pid(), 0);
  PlantLock(LockText(holder.Pid()));
  // If the port opens anyway, FAIL stops the test; any other exception type is reported by gtest
  // as an error.
  try {
    m_port.SetOpen(true);
    FAIL() << "opened a device another program holds";
  } catch (const EAlreadyOpen& e) {
    ASSERT_TRUE(e.OpenFailure());
    EXPECT_EQ(e.OpenFailure()->Problem, TOpenProblem::InUse);
    EXPECT_EQ(e.OpenFailure()->Holder, holder.Pid());
  }
  EXPECT_FALSE(m_port.Open());
  // The other program's lock stays.
  EXPECT_EQ(ReadWhole(LockPath()), LockText(holder.Pid()));
}

// Content is a function, not a string, so a value such as an ended process's PID is made when the
// test runs, not when the suite is built.
struct TStaleCase {
  const char* Name;
  std::string (*Content)();
};

void PrintTo(const TStaleCase& c, std::ostream* out) { *out << c.Name; }

class StaleUucpLock : public UucpLock, public ::testing::WithParamInterface<TStaleCase> {};

// Each leftover must give way: the port writes its own PID over it and removes the file on close.
TEST_P(StaleUucpLock, IsReplaced) {
  PlantLock(GetParam().Content());
  m_port.SetOpen(true);
  EXPECT_EQ(ReadWhole(LockPath()), LockText(::getpid()));
  m_port.SetOpen(false);
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
}

// The empty and garbage cases show that content naming no PID counts as stale.
INSTANTIATE_TEST_SUITE_P(Leftovers, StaleUucpLock,
                         ::testing::Values(TStaleCase{"EndedProcess", [] { return LockText(EndedProcess()); }},
                                           // A crashed earlier run whose PID this process happens to have now.
                                           TStaleCase{"OwnPidFromAnEarlierRun", [] { return LockText(::getpid()); }},
                                           TStaleCase{"Empty", [] { return std::string(); }},
                                           TStaleCase{"Garbage", [] { return std::string("not a pid\n"); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The lock holds the PID as the raw bytes of an int, sizeof(int) long, in host order and with no
// newline. With that holder alive, opening must be refused.
TEST_F(UucpLock, ABinaryPidOfOlderProgramsIsHonoured) {
  TLiveProcess holder;
  const int pid = holder.Pid();
  PlantLock(std::string(reinterpret_cast<const char*>(&pid), sizeof pid));
  EXPECT_EQ(CodeRaisedBy([&] { m_port.SetOpen(true); }), ResultAlreadyOpen);
}

// Unlike the OwnPidFromAnEarlierRun case, this own-PID lock belongs to a port that is still open,
// so the second open must be refused.
TEST_F(UucpLock, ASecondPortOfThisProcessFindsTheDeviceTaken) {
  m_port.SetOpen(true);
  TComPort second;
  UseDevice(second, m_pty.SlavePath());
  second.SetDevices(PosixSerialDevices(PosixSystemCalls(), {m_folder.Path().string()}));
  EXPECT_EQ(CodeRaisedBy([&] { second.SetOpen(true); }), ResultAlreadyOpen);
  // The refused open did not take the first one's lock away.
  EXPECT_EQ(ReadWhole(LockPath()), LockText(::getpid()));
}

// A lock folder that does not exist is passed over, and opening still succeeds.
TEST_F(UucpLock, AFolderThatIsNotThereIsSkipped) {
  m_port.SetDevices(PosixSerialDevices(PosixSystemCalls(), {(m_folder / "missing").string()}));
  m_port.SetOpen(true);
  EXPECT_TRUE(m_port.Open());
}

// Permission bits do not bind root, hence the skip. With write permission removed, the open
// succeeds and no lock file appears.
TEST_F(UucpLock, AFolderTheUserCannotWriteToIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write to any folder";
  std::filesystem::permissions(m_folder.Path(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  m_port.SetOpen(true);
  EXPECT_TRUE(m_port.Open());
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
}

// Folders are tried in list order. The missing one is passed over and `second` takes the lock, so
// the fixture folder, listed third, gets none.
TEST_F(UucpLock, TheFirstWritableFolderGetsTheLock) {
  const std::filesystem::path second = m_folder / "second";
  std::filesystem::create_directory(second);
  m_port.SetDevices(PosixSerialDevices(PosixSystemCalls(),
                                       {(m_folder / "missing").string(), second.string(), m_folder.Path().string()}));
  m_port.SetOpen(true);
  EXPECT_TRUE(std::filesystem::exists(second / LockPath().filename()));
  EXPECT_FALSE(std::filesystem::exists(LockPath()));
}

}  // namespace
}  // namespace chipfeed::port::test
