#pragma once
// The traditional UUCP lock file of a serial device: LCK..<device name> in /run/lock or
// /var/lock, holding the owner's PID as ten ASCII digits and a newline. Terminal programs
// (minicom, picocom, cu) check and create it, so honouring it keeps Chipfeed and them from
// talking over each other on one line even where the exclusive open cannot see them.

#include <sys/types.h>

#include <span>
#include <string>
#include <vector>

namespace chipfeed::port {

// Where the lock files are looked for and made: /run/lock, and /var/lock where it is not
// the same folder. The first folder the user may write to gets the lock.
std::vector<std::string> DefaultLockFolders();

class TUucpLock {
 public:
  enum class TOutcome {
    Locked,   // the lock file is ours until Release
    Skipped,  // no lock folder could take it; the device is used without one
    Held,     // a live process holds the device
  };
  struct TResult {
    TOutcome Outcome = TOutcome::Skipped;
    pid_t Holder = 0;  // with Held: the PID the lock file names
  };

  TUucpLock() = default;
  ~TUucpLock();
  TUucpLock(TUucpLock&& other) noexcept;
  TUucpLock& operator=(TUucpLock&& other) noexcept;
  TUucpLock(const TUucpLock&) = delete;
  TUucpLock& operator=(const TUucpLock&) = delete;

  // Takes the lock of `devicePath` (a link such as /dev/serial/by-id/... counts as the
  // device it names). A lock whose process has ended is removed, as is one naming this
  // process that this process does not hold (left by an earlier run with the same PID).
  TResult Take(const std::string& devicePath, std::span<const std::string> folders);
  // Removes the lock file if it still names this process.
  void Release() noexcept;
  bool Locked() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }

  // The lock file's name for a device: "LCK.." and the device's path below /dev, with any
  // further '/' turned into '_' (/dev/ttyUSB0 -> LCK..ttyUSB0, /dev/pts/3 -> LCK..pts_3).
  static std::string LockName(const std::string& devicePath);

 private:
  std::string m_path;
};

}  // namespace chipfeed::port
