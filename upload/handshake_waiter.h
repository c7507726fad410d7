#pragma once
// Lets the handshake loop wait for the loader's answer instead of sleeping blindly: while it
// is attached, the port's data notices wake the waiting thread at once, so a loader that
// answers straight away is heard within the pass that offered the byte.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "port/custom_com_port.h"

namespace chipfeed::upload {

class THandshakeWaiter {
 public:
  // The port's user slot that leads the data notice back to this waiter.
  static constexpr int kUserSlot = port::kHandshakeUserSlot;

  // The waiter must outlive the port's threads: the dispatcher may still be delivering a
  // notice when Detach returns.
  explicit THandshakeWaiter(port::TCustomComPort& port);

  THandshakeWaiter(const THandshakeWaiter&) = delete;
  THandshakeWaiter& operator=(const THandshakeWaiter&) = delete;

  // Between these two calls (on an open port) data notices wake WaitForByte.
  void Attach();
  void Detach() noexcept;

  // Blocks until a byte waits in the port or `timeout` has passed; true when a byte waits.
  bool WaitForByte(std::chrono::milliseconds timeout);

 private:
  static int HandleTrigger(port::TCustomComPort& port, unsigned message, unsigned value, std::int32_t lparam);
  void HandleDataAvailable();

  port::TCustomComPort& m_port;
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::uint64_t m_arrivals = 0;  // data notices seen so far
};

}  // namespace chipfeed::upload
