#pragma once
// The timer and status triggers of one open port. Handles run from 1 to kMaxTriggers; an
// armed trigger fires once and stays created (disarmed) until it is dropped. Not
// synchronised; the port core guards it.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace chipfeed::port {

enum class TTriggerKind { Timer, Modem, OutputFree, OutputUsed };

// What the status triggers are compared with.
struct TLineSnapshot {
  std::size_t OutputRoom = 0;
  std::size_t OutputPending = 0;
  unsigned ModemLines = 0;  // kLine* bits
};

struct TFiredTrigger {
  int Handle = 0;
  bool IsTimer = false;
  std::uint64_t Serial = 0;  // tells a dropped and re-created handle from the one that fired
};

class TTriggerTable {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxTriggers = 32;

  // A new trigger's handle, or ResultNoMoreTriggers.
  int Create(TTriggerKind kind);
  // 0, or ResultBadTriggerHandle when `handle` is no timer.
  int ArmTimer(int handle, Clock::time_point due, bool on);
  // 0, or ResultBadTriggerHandle when `handle` is no status trigger. `lines` is the modem
  // lines' state now, against which a modem trigger looks for a change.
  int ArmStatus(int handle, unsigned value, unsigned lines, bool on);
  // 0 with the ticks until the timer fires in `ticks` (0 when it is not armed, <= 0 once
  // due), or ResultBadTriggerHandle.
  int TimerLeft(int handle, Clock::time_point now, long& ticks) const;
  int Drop(int handle);
  void Clear();

  std::optional<TTriggerKind> KindOf(int handle) const;
  bool StillCreated(int handle, std::uint64_t serial) const;
  std::optional<Clock::time_point> NextTimerDue() const;
  bool ModemArmed() const;
  bool OutputArmed() const;

  // Disarms every trigger whose condition holds and appends it to `fired`: timers first,
  // in order of due time, then status triggers by handle.
  void CollectFired(Clock::time_point now, const TLineSnapshot& line, std::vector<TFiredTrigger>& fired);

 private:
  struct TTrigger {
    bool Created = false;
    TTriggerKind Kind = TTriggerKind::Timer;
    bool Armed = false;
    Clock::time_point Due{};
    unsigned Value = 0;
    unsigned Baseline = 0;
    std::uint64_t Serial = 0;
  };

  TTrigger* Find(int handle);
  const TTrigger* Find(int handle) const;

  std::array<TTrigger, kMaxTriggers> m_triggers{};
  std::uint64_t m_nextSerial = 1;
};

}  // namespace chipfeed::port
