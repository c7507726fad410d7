#pragma once

namespace chipfeed::target {

// Owns one POSIX file descriptor and closes it exactly once.
class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int fd) noexcept;
  ~TFileDescriptor();

  TFileDescriptor(TFileDescriptor&& other) noexcept;
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const noexcept { return m_fd; }
  bool Valid() const noexcept { return m_fd >= 0; }
  void Reset(int fd = -1) noexcept;

 private:
  int m_fd = -1;
};

}  // namespace chipfeed::target
