#include "port/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace chipfeed::port {
namespace {

namespace fs = std::filesystem;

constexpr auto kLockPrefix = "LCK..";
constexpr auto kTemporaryPattern = "LTMP.XXXXXX";
constexpr auto kDevicePrefix = "/dev/";
constexpr mode_t kLockMode = 0644;  // others must read the PID to tell a stale lock
// Old (HDB-less) programs wrote the PID as a binary int of this size.
constexpr std::size_t kBinaryPidSize = sizeof(int);
constexpr std::size_t kMaxLockContent = 64;
// Rounds of "create, find a stale lock, remove it" before giving the device up as busy;
// more than one only when another program races for the same device.
constexpr int kTakeRounds = 3;

// The lock files this process holds, so that a lock naming our own PID can be told from
// one an earlier run with the same PID left behind.
std::mutex g_heldLock;
std::set<std::string>& HeldPaths() {
  static std::set<std::string> paths;
  return paths;
}

bool HeldHere(const std::string& path) {
  std::lock_guard lock(g_heldLock);
  return HeldPaths().contains(path);
}

void SetHeldHere(const std::string& path, bool held) {
  std::lock_guard lock(g_heldLock);
  if (held) {
    HeldPaths().insert(path);
  } else {
    HeldPaths().erase(path);
  }
}

// The PID a lock file names: nothing when there is no such file, 0 when its content names
// no process.
std::optional<pid_t> ReadHolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return pid_t{0};
  }
  std::array<char, kMaxLockContent + 1> text{};
  ssize_t size = 0;
  do {
    size = ::read(fd, text.data(), kMaxLockContent);
  } while (size < 0 && errno == EINTR);
  ::close(fd);
  if (size <= 0) return pid_t{0};
  const auto length = static_cast<std::size_t>(size);
  const bool ascii = std::all_of(text.begin(), text.begin() + size, [](char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '\n' || c == '\t' || c == '\r';
  });
  if (!ascii) {
    if (length != kBinaryPidSize) return pid_t{0};
    int pid = 0;
    std::memcpy(&pid, text.data(), kBinaryPidSize);
    return pid > 0 ? pid_t{pid} : pid_t{0};
  }
  char* end = nullptr;
  const long pid = std::strtol(text.data(), &end, 10);
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : pid_t{0};
}

bool ProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Whether a lock naming `holder` keeps us from the device.
bool Blocks(pid_t holder, const std::string& path) {
  if (holder == ::getpid()) return HeldHere(path);
  return ProcessAlive(holder);
}

std::vector<std::string> DistinctFolders(std::span<const std::string> folders) {
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error || !fs::is_directory(real, error)) continue;
    if (seen.insert(real.string()).second) distinct.push_back(folder);
  }
  return distinct;
}

// A fresh file holding our PID, made under a temporary name so that nobody ever reads a
// half-written lock: link(2) then gives it the lock's name atomically, or fails if taken.
std::optional<std::string> WriteTemporaryLock(const std::string& folder) {
  std::string name = folder + "/" + kTemporaryPattern;
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 16> text{};
  const int length = std::snprintf(text.data(), text.size(), "%10d\n", static_cast<int>(::getpid()));
  bool written = ::fchmod(fd, kLockMode) == 0;
  if (written) {
    ssize_t result = 0;
    do {
      result = ::write(fd, text.data(), static_cast<std::size_t>(length));
    } while (result < 0 && errno == EINTR);
    written = result == length;
  }
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(name.c_str());
    return std::nullopt;
  }
  return name;
}

}  // namespace

std::vector<std::string> DefaultLockFolders() { return {"/run/lock", "/var/lock"}; }

TUucpLock::~TUucpLock() { Release(); }

TUucpLock::TUucpLock(TUucpLock&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

TUucpLock& TUucpLock::operator=(TUucpLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_path = std::exchange(other.m_path, {});
  }
  return *this;
}

std::string TUucpLock::LockName(const std::string& devicePath) {
  std::error_code error;
  const fs::path real = fs::canonical(devicePath, error);
  std::string name = error ? devicePath : real.string();
  if (name.starts_with(kDevicePrefix)) {
    name.erase(0, std::strlen(kDevicePrefix));
  } else {
    name = fs::path(name).filename().string();
  }
  std::replace(name.begin(), name.end(), '/', '_');
  return kLockPrefix + name;
}

TUucpLock::TResult TUucpLock::Take(const std::string& devicePath, std::span<const std::string> folders) {
  Release();
  const std::string name = LockName(devicePath);
  const std::vector<std::string> distinct = DistinctFolders(folders);

  // A live lock in any folder counts, also in one we could not write to ourselves.
  for (const std::string& folder : distinct) {
    const std::string path = folder + "/" + name;
    if (const std::optional<pid_t> holder = ReadHolder(path); holder && Blocks(*holder, path)) {
      return {TOutcome::Held, *holder};
    }
  }

  const auto writable = std::find_if(distinct.begin(), distinct.end(),
                                     [](const std::string& folder) { return ::access(folder.c_str(), W_OK) == 0; });
  if (writable == distinct.end()) return {};
  const std::string path = *writable + "/" + name;
  for (int round = 0; round < kTakeRounds; ++round) {
    const std::optional<std::string> temporary = WriteTemporaryLock(*writable);
    if (!temporary) return {};
    const bool linked = ::link(temporary->c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary->c_str());
    if (linked) {
      m_path = path;
      SetHeldHere(path, true);
      return {TOutcome::Locked, 0};
    }
    // A folder that takes no links (or no new files from us) holds no lock for anyone.
    if (linkError != EEXIST) return {};
    const std::optional<pid_t> holder = ReadHolder(path);
    if (holder && Blocks(*holder, path)) return {TOutcome::Held, *holder};
    ::unlink(path.c_str());  // stale: its process has ended
  }
  return {TOutcome::Held, 0};
}

void TUucpLock::Release() noexcept {
  if (m_path.empty()) return;
  // Someone may have removed a lock of ours they took for stale and made their own.
  if (ReadHolder(m_path) == ::getpid()) ::unlink(m_path.c_str());
  SetHeldHere(m_path, false);
  m_path.clear();
}

}  // namespace chipfeed::port
