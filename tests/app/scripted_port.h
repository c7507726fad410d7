#pragma once
// A serial port without a device: it records what the window does to it, answers written
// bytes from a script, and fails on request. Triggers are not needed by the window and are
// refused.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/custom_com_port.h"
#include "port/open_failure.h"

namespace chipfeed::app::test {

class TScriptedPort : public port::TCustomComPort {
 public:
  // Every call that changes the port, in order: "Open", "Close", "DiscardInput",
  // "DiscardOutput", "DTR on", "DTR off", "Write 123".
  std::vector<std::string> Calls;
  // When each of Calls happened.
  std::vector<std::chrono::steady_clock::time_point> CallTimes;
  // Each written byte makes the next of these arrive (none when the script is used up).
  std::deque<std::uint8_t> Replies;
  // OutputRoom answers these values first, then kOutSize.
  std::deque<unsigned> OutputRooms;
  // The call of this name (as in Calls) raises a port exception. Opening also fails, as on a
  // real port, while the port number is below 1.
  std::string FailOn;
  // Carried by the exception of a failed open, as the real port tells why.
  std::optional<port::TOpenFailure> OpenFailureReason;
  // The device refuses every DTR change, as some adapters do; the port goes on.
  std::optional<port::TModemLineRefusal> DtrRefusal;
  // The device goes away after this many written bytes (never while negative).
  int LoseLineAfterWrites = -1;

  int ComNumber() const override { return m_comNumber; }
  void SetComNumber(int number) override { m_comNumber = number; }
  int Baud() const override { return m_baud; }
  void SetBaud(int baud) override { m_baud = baud; }

  bool Open() const override { return m_open; }
  void SetOpen(bool open) override;

  bool DTR() const override { return m_dtr; }
  void SetDTR(bool on) override;
  bool RTS() const override { return m_rts; }
  void SetRTS(bool on) override { m_rts = on; }
  bool CarrierPresent() override { return false; }
  std::optional<port::TModemLineRefusal> TakeModemLineRefusal() override { return std::exchange(m_refusal, {}); }

  void DiscardInput() override;
  void DiscardOutput() override;

  unsigned OutputRoom() override;
  unsigned OutputPending() override { return 0; }
  void WriteByte(std::uint8_t byte) override;
  void WriteBlock(const void* data, std::size_t size) override;

  bool ByteWaiting() override { return !m_input.empty(); }
  std::uint8_t ReadByte() override;
  unsigned InputCount() override { return static_cast<unsigned>(m_input.size()); }
  unsigned InputRoom() override { return kInSize - InputCount(); }

  port::TLineSettings ReadLineSettings() override { return {m_baud, port::TParity::pNone, 8, 1}; }
  bool LineLost() const override { return LoseLineAfterWrites >= 0 && m_writes >= LoseLineAfterWrites; }

  void SetDataThreshold(unsigned) override {}
  // Triggers exist but never fire: a transfer on this port waits until it is cancelled.
  int CreateTimerTrigger() override { return ++m_lastTrigger; }
  int CreateStatusTrigger(int) override { return ++m_lastTrigger; }
  void ArmTimerTrigger(int, long, bool) override {}
  void ArmStatusTrigger(int, unsigned, bool) override {}
  long TimerTriggerLeft(int) override { return 1; }
  void DropTrigger(int) override {}
  void AttachTriggerHandler(port::TTriggerHandler) override {}
  void DetachTriggerHandler(port::TTriggerHandler) override {}

  void SetUserSlot(int slot, void* value) override { m_userSlots.at(static_cast<std::size_t>(slot)) = value; }
  void* GetUserSlot(int slot) const override { return m_userSlots.at(static_cast<std::size_t>(slot)); }
  int DispatcherIndex() const override { return 0; }
  void AddPortWatcher(port::TPortWatcher* watcher) override;
  void RemovePortWatcher(port::TPortWatcher* watcher) override;

 private:
  void Record(const std::string& call);

  int m_comNumber = 0;
  int m_baud = 0;
  bool m_open = false;
  bool m_dtr = false;
  bool m_rts = true;
  std::deque<std::uint8_t> m_input;
  std::optional<port::TModemLineRefusal> m_refusal;
  int m_lastTrigger = 0;
  int m_writes = 0;
  std::array<void*, port::kLastUserSlot + 1> m_userSlots{};
  std::vector<port::TPortWatcher*> m_watchers;
};

}  // namespace chipfeed::app::test
