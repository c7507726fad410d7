#pragma once
// Records the trigger-handler calls a port makes, for tests. The probe sits in user slot 1
// and its static handler finds it there, as the transfer engine finds its record.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "port/custom_com_port.h"

namespace chipfeed::port::test {

inline constexpr std::chrono::milliseconds kGenerousWait{5000};

struct THandlerCall {
  int Handler = 0;  // 1 for Handler, 2 for SecondHandler
  unsigned Message = 0;
  unsigned Value = 0;
  std::int32_t LParam = 0;
  std::thread::id Thread;
  std::chrono::steady_clock::time_point At;
};

class THandlerProbe {
 public:
  static constexpr int kSlot = 1;

  static int Handler(TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam);
  static int SecondHandler(TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam);

  // Puts the probe in its slot and attaches Handler.
  void Install(TCustomComPort& port);

  // Runs inside each call before it is recorded; set it before the probe is installed.
  std::function<void(TCustomComPort&, const THandlerCall&)> OnCall;

  // Waits until `done` holds for the calls recorded so far, at most `timeout`.
  bool WaitUntil(const std::function<bool(const std::vector<THandlerCall>&)>& done,
                 std::chrono::milliseconds timeout = kGenerousWait);
  bool WaitForCount(unsigned message, std::size_t count, std::chrono::milliseconds timeout = kGenerousWait);
  std::vector<THandlerCall> Calls();
  std::size_t Count(unsigned message);

 private:
  int Record(int handler, TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam);

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<THandlerCall> m_calls;
};

}  // namespace chipfeed::port::test
