#pragma once
// An owned file descriptor of the settings code: closed when it goes out of scope, or
// explicitly where the result of close() matters (a written file is only safe once it is
// closed without error).

#include <unistd.h>

namespace chipfeed::app {

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : m_fd(fd) {}
  ~TFileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  bool Valid() const { return m_fd >= 0; }
  int Get() const { return m_fd; }
  bool Close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd = -1;
};

}  // namespace chipfeed::app
