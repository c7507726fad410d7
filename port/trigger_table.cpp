/*
 * Keeps one open port's triggers in a fixed array of kMaxTriggers slots, where a handle is its
 * slot index plus one and a slot is free while Created is false. Create takes a free slot and
 * stamps it with a serial from m_nextSerial; ArmTimer or ArmStatus then set what the trigger waits
 * for. CollectFired compares the armed triggers with the clock and a line snapshot, and disarms
 * each one it reports. Drop and Clear free slots, and StillCreated lets a caller check that a
 * fired handle was not re-created in between.
 */
#include "port/trigger_table.h"

#include <algorithm>

#include "port/result_codes.h"
#include "port/ticks.h"

namespace chipfeed::port {
namespace {

// Every kind except Timer compares line state, so a new enum value would count as a status trigger
// here.
bool IsStatusKind(TTriggerKind kind) { return kind != TTriggerKind::Timer; }

// Modem fires when any bit in value differs from the baseline taken at arming: baseline CTS, value
// CTS|DSR, lines now DSR gives a non-zero result. OutputUsed with value 0 fires once nothing is
// pending.
bool StatusHolds(TTriggerKind kind, unsigned value, unsigned baseline, const TLineSnapshot& line) {
  switch (kind) {
    case TTriggerKind::Modem: return ((line.ModemLines ^ baseline) & value) != 0;
    case TTriggerKind::OutputFree: return line.OutputRoom >= value;
    case TTriggerKind::OutputUsed: return line.OutputPending <= value;
    case TTriggerKind::Timer: break;
  }
  return false;
}

}  // namespace

// Out-of-range handles and freed slots both give null, so every public call rejects them alike.
TTriggerTable::TTrigger* TTriggerTable::Find(int handle) {
  if (handle < 1 || handle > kMaxTriggers) return nullptr;
  TTrigger& t = m_triggers[static_cast<std::size_t>(handle - 1)];
  return t.Created ? &t : nullptr;
}

const TTriggerTable::TTrigger* TTriggerTable::Find(int handle) const {
  return const_cast<TTriggerTable*>(this)->Find(handle);
}

// Takes the lowest free slot. If handle 1 is dropped while 2 lives, the next Create returns 1
// again, with a new serial.
int TTriggerTable::Create(TTriggerKind kind) {
  auto it = std::find_if(m_triggers.begin(), m_triggers.end(), [](const TTrigger& t) { return !t.Created; });
  if (it == m_triggers.end()) return ResultNoMoreTriggers;
  *it = TTrigger{};
  it->Created = true;
  it->Kind = kind;
  it->Serial = m_nextSerial++;
  return static_cast<int>(it - m_triggers.begin()) + 1;
}

// Passing on false disarms the timer but still stores due.
int TTriggerTable::ArmTimer(int handle, Clock::time_point due, bool on) {
  TTrigger* t = Find(handle);
  if (t == nullptr || t->Kind != TTriggerKind::Timer) return ResultBadTriggerHandle;
  t->Armed = on;
  t->Due = due;
  return 0;
}

int TTriggerTable::ArmStatus(int handle, unsigned value, unsigned lines, bool on) {
  TTrigger* t = Find(handle);
  if (t == nullptr || !IsStatusKind(t->Kind)) return ResultBadTriggerHandle;
  t->Armed = on;
  t->Value = value;
  t->Baseline = lines;
  return 0;
}

// Once due, ticks are truncated toward zero: 30 ms late gives 0, and 120 ms late gives -2.
int TTriggerTable::TimerLeft(int handle, Clock::time_point now, long& ticks) const {
  const TTrigger* t = Find(handle);
  if (t == nullptr || t->Kind != TTriggerKind::Timer) return ResultBadTriggerHandle;
  ticks = 0;
  if (!t->Armed) return 0;
  if (now >= t->Due) {
    ticks = -static_cast<long>((now - t->Due) / kTickLength);
  } else {
    // Rounded up, so that a timer not yet due never reports 0 ticks left.
    const auto left = t->Due - now;
    // Adding one tick less one clock unit rounds up: 56 ms left gives 2 ticks, and 55 ms gives 1.
    ticks = static_cast<long>((left + kTickLength - Clock::duration{1}) / kTickLength);
  }
  return 0;
}

// The slot becomes free and its handle may be handed out again by Create.
int TTriggerTable::Drop(int handle) {
  TTrigger* t = Find(handle);
  if (t == nullptr) return ResultBadTriggerHandle;
  *t = TTrigger{};
  return 0;
}

// m_nextSerial keeps counting, so serials stay unique across a clear.
void TTriggerTable::Clear() { m_triggers.fill(TTrigger{}); }

std::optional<TTriggerKind> TTriggerTable::KindOf(int handle) const {
  const TTrigger* t = Find(handle);
  if (t == nullptr) return std::nullopt;
  return t->Kind;
}

bool TTriggerTable::StillCreated(int handle, std::uint64_t serial) const {
  const TTrigger* t = Find(handle);
  return t != nullptr && t->Serial == serial;
}

// The earliest due time among armed timers, or nothing when none is armed.
std::optional<TTriggerTable::Clock::time_point> TTriggerTable::NextTimerDue() const {
  std::optional<Clock::time_point> next;
  for (const TTrigger& t : m_triggers) {
    if (t.Created && t.Armed && t.Kind == TTriggerKind::Timer && (!next || t.Due < *next)) next = t.Due;
  }
  return next;
}

bool TTriggerTable::ModemArmed() const {
  return std::any_of(m_triggers.begin(), m_triggers.end(),
                     [](const TTrigger& t) { return t.Created && t.Armed && t.Kind == TTriggerKind::Modem; });
}

bool TTriggerTable::OutputArmed() const {
  return std::any_of(m_triggers.begin(), m_triggers.end(), [](const TTrigger& t) {
    return t.Created && t.Armed && (t.Kind == TTriggerKind::OutputFree || t.Kind == TTriggerKind::OutputUsed);
  });
}

// Only entries appended here are sorted, so what the caller already put in fired keeps its place.
// A timer due exactly at now fires.
void TTriggerTable::CollectFired(Clock::time_point now, const TLineSnapshot& line, std::vector<TFiredTrigger>& fired) {
  const std::size_t firstTimer = fired.size();
  for (std::size_t i = 0; i < m_triggers.size(); ++i) {
    TTrigger& t = m_triggers[i];
    if (!t.Created || !t.Armed || t.Kind != TTriggerKind::Timer || t.Due > now) continue;
    t.Armed = false;
    fired.push_back(TFiredTrigger{static_cast<int>(i) + 1, true, t.Serial});
  }
  // The sort is stable, so timers with equal due times stay in handle order.
  std::stable_sort(fired.begin() + static_cast<std::ptrdiff_t>(firstTimer), fired.end(),
                   [this](const TFiredTrigger& a, const TFiredTrigger& b) {
                     return m_triggers[static_cast<std::size_t>(a.Handle - 1)].Due <
                            m_triggers[static_cast<std::size_t>(b.Handle - 1)].Due;
                   });
  for (std::size_t i = 0; i < m_triggers.size(); ++i) {
    TTrigger& t = m_triggers[i];
    if (!t.Created || !t.Armed || !IsStatusKind(t.Kind)) continue;
    if (!StatusHolds(t.Kind, t.Value, t.Baseline, line)) continue;
    t.Armed = false;
    fired.push_back(TFiredTrigger{static_cast<int>(i) + 1, false, t.Serial});
  }
}

}  // namespace chipfeed::port
