#pragma once
// The serial port on this system's serial devices (see TLineDevice and its backends).
//
// `ComNumber` is turned into a device path by the port's resolver. Opening takes the device
// for exclusive use (another opener, in this process or another, or, on POSIX systems, a
// program holding the device's UUCP lock file, is refused with -2008),
// sets raw 8N1 at `Baud` without flow control, and applies the stored DTR (low unless set)
// and RTS (high unless cleared). An open port runs two threads: an I/O thread that blocks in
// the device's wait for the device and a wake-up, and a dispatcher thread that sleeps until
// bytes arrive, a timer is due or a status condition holds, and then calls the attached
// handlers. A closed port answers the settings and `OutputRoom` (kOutSize); everything else
// raises the not-open exception.
//
// Closing joins both threads. Watchers hear "closing" before the threads are stopped, and a
// handler in progress is waited for; a close made by a handler on the dispatcher thread
// lets that thread go instead of waiting for itself. Output already written is still handed
// to the device before it is released, for at most kCloseDrainLimit, and then leaves the
// device before its settings are restored (see TLineDevice::Release).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "port/custom_com_port.h"
#include "port/line_device.h"
#include "port/open_failure.h"
#include "port/port_resolver.h"

namespace chipfeed::port {

class TPortCore;
class TLineWorker;
class TDispatcher;

class TComPort final : public TCustomComPort {
 public:
  static constexpr int kDefaultBaud = 19200;
  // How long a close waits for the device to take the output still pending. A line that
  // is not flow-controlled takes it at once; only a stalled one meets the limit.
  static constexpr std::chrono::milliseconds kCloseDrainLimit{2000};

  TComPort();
  // A port on the devices `devices` makes (tests inject failures this way).
  explicit TComPort(TLineDeviceFactory devices);
  ~TComPort() override;

  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // The port-number-to-device mapping used at the next open.
  void SetResolver(TPortResolver resolver);
  // The devices the next open takes its device from.
  void SetDevices(TLineDeviceFactory devices);
  TPortResolver Resolver() const;

  int ComNumber() const override;
  void SetComNumber(int number) override;
  int Baud() const override;
  // Standard baud rates only (kStandardBauds); any other raises EBadArgument (-1002).
  void SetBaud(int baud) override;

  bool Open() const override;
  void SetOpen(bool open) override;

  bool DTR() const override;
  void SetDTR(bool on) override;
  bool RTS() const override;
  void SetRTS(bool on) override;
  bool CarrierPresent() override;
  std::optional<TModemLineRefusal> TakeModemLineRefusal() override;

  void DiscardInput() override;
  void DiscardOutput() override;

  unsigned OutputRoom() override;
  unsigned OutputPending() override;
  void WriteByte(std::uint8_t byte) override;
  void WriteBlock(const void* data, std::size_t size) override;

  bool ByteWaiting() override;
  std::uint8_t ReadByte() override;
  unsigned InputCount() override;
  unsigned InputRoom() override;

  TLineSettings ReadLineSettings() override;
  bool LineLost() const override;

  // A data notice is given when new bytes have arrived and at least `count` wait (1 when
  // never set); 0 gives no data notices.
  void SetDataThreshold(unsigned count) override;
  int CreateTimerTrigger() override;
  int CreateStatusTrigger(int kind) override;
  void ArmTimerTrigger(int handle, long ticks, bool on) override;
  void ArmStatusTrigger(int handle, unsigned value, bool on) override;
  long TimerTriggerLeft(int handle) override;
  void DropTrigger(int handle) override;
  void AttachTriggerHandler(TTriggerHandler handler) override;
  void DetachTriggerHandler(TTriggerHandler handler) override;

  void SetUserSlot(int slot, void* value) override;
  void* GetUserSlot(int slot) const override;

  int DispatcherIndex() const override;

  void AddPortWatcher(TPortWatcher* watcher) override;
  void RemovePortWatcher(TPortWatcher* watcher) override;

 private:
  enum class TState { Closed, Opening, Open, Closing };

  struct TSession {
    std::shared_ptr<TPortCore> Core;
    std::unique_ptr<TLineWorker> Worker;
    std::unique_ptr<TDispatcher> Dispatcher;
    int Index = -1;
  };

  void OpenPort();
  void ClosePort();
  int StartSession(const TLineDeviceFactory& devices, const std::string& path, int baud, bool dtr, bool rts,
                   TSession& session, std::string& detail, TOpenFailure& failure);
  void EndTransition(TState state);
  void NotifyWatchers(TPortNotice notice, std::uint64_t sessionSerial);
  std::shared_ptr<TPortCore> CoreIfOpen() const;
  std::shared_ptr<TPortCore> OpenCore() const;

  mutable std::mutex m_stateLock;  // everything below
  std::condition_variable m_stateChanged;
  TState m_state = TState::Closed;
  std::thread::id m_transitionThread;  // the thread opening or closing the port
  std::thread::id m_dispatcherThread;  // the open port's dispatcher thread
  std::uint64_t m_sessionSerial = 0;
  TSession m_session;

  TLineDeviceFactory m_devices;
  int m_comNumber = 0;
  int m_baud = kDefaultBaud;
  bool m_dtr = false;
  bool m_rts = true;
  TPortResolver m_resolver;
  std::vector<TPortWatcher*> m_watchers;
  std::vector<void*> m_userSlots = std::vector<void*>(kLastUserSlot - kFirstUserSlot + 1, nullptr);
};

}  // namespace chipfeed::port
