#pragma once
// Hands out the numbers that tell the open ports of this process apart in a handler's
// lParam. A closed port's number is given to the next port opened.

#include <mutex>
#include <vector>

namespace chipfeed::port {

class TDispatcherIndexPool {
 public:
  // The index must fit the high 16 bits of a positive 32-bit lParam.
  static constexpr int kMaxIndex = 32767;

  // The lowest free index, or -1 when all are taken.
  int Acquire();
  void Release(int index);

  // The pool every port of the process draws from.
  static TDispatcherIndexPool& Process();

 private:
  std::mutex m_lock;
  std::vector<bool> m_taken;
};

}  // namespace chipfeed::port
