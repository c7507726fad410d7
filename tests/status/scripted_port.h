#pragma once
// A serial port without a device for driving a transfer by hand: it is always open, every
// byte written is kept, the test puts the receiver's bytes in and fires the attached handler
// itself, on the test's thread. Timers never run out on their own.

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "port/custom_com_port.h"

namespace chipfeed::protocol::testing {

class TScriptedPort : public port::TCustomComPort {
 public:
  static constexpr int kBaud = 38400;

  // Bytes from the receiver, then a data-available notice to the handler.
  void Receive(std::uint8_t byte);
  // A timer trigger firing.
  void FireTimer(int handle);

  const std::vector<std::uint8_t>& Written() const { return m_written; }

  int ComNumber() const override { return 1; }
  void SetComNumber(int) override {}
  int Baud() const override { return kBaud; }
  void SetBaud(int) override {}
  bool Open() const override { return true; }
  void SetOpen(bool) override {}
  bool DTR() const override { return false; }
  void SetDTR(bool) override {}
  bool RTS() const override { return true; }
  void SetRTS(bool) override {}
  bool CarrierPresent() override { return false; }
  void DiscardInput() override { m_input.clear(); }
  void DiscardOutput() override {}
  unsigned OutputRoom() override { return kOutSize; }
  unsigned OutputPending() override { return 0; }
  void WriteByte(std::uint8_t byte) override { m_written.push_back(byte); }
  void WriteBlock(const void* data, std::size_t size) override;
  bool ByteWaiting() override { return !m_input.empty(); }
  std::uint8_t ReadByte() override;
  unsigned InputCount() override { return static_cast<unsigned>(m_input.size()); }
  unsigned InputRoom() override { return kInSize - InputCount(); }
  port::TLineSettings ReadLineSettings() override { return {kBaud, port::TParity::pNone, 8, 1}; }
  bool LineLost() const override { return false; }
  void SetDataThreshold(unsigned) override {}
  int CreateTimerTrigger() override { return ++m_lastHandle; }
  int CreateStatusTrigger(int) override { return ++m_lastHandle; }
  void ArmTimerTrigger(int, long, bool) override {}
  void ArmStatusTrigger(int, unsigned, bool) override {}
  long TimerTriggerLeft(int) override { return 0; }
  void DropTrigger(int) override {}
  void AttachTriggerHandler(port::TTriggerHandler handler) override { m_handler = handler; }
  void DetachTriggerHandler(port::TTriggerHandler handler) override;
  void SetUserSlot(int slot, void* value) override { m_slots[slot] = value; }
  void* GetUserSlot(int slot) const override;
  int DispatcherIndex() const override { return 0; }
  void AddPortWatcher(port::TPortWatcher*) override {}
  void RemovePortWatcher(port::TPortWatcher*) override {}

 private:
  void Fire(unsigned message, unsigned value);

  std::deque<std::uint8_t> m_input;
  std::vector<std::uint8_t> m_written;
  std::map<int, void*> m_slots;
  port::TTriggerHandler m_handler = nullptr;
  int m_lastHandle = 0;
};

}  // namespace chipfeed::protocol::testing
