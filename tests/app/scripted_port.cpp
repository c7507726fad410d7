/*
 * A port that needs no device. Every changing call goes through Record, which appends its name and
 * time to Calls and CallTimes, or throws when the name equals FailOn. Each written byte moves the
 * next scripted reply into m_input, where ReadByte takes it. Watchers hear about opening and
 * closing.
 */
#include "tests/app/scripted_port.h"

#include <algorithm>
#include <vector>

#include "port/port_exception.h"
#include "port/result_codes.h"

namespace chipfeed::app::test {

void TScriptedPort::Record(const std::string& call) {
  // An empty FailOn turns failures off. A failing call throws before it is recorded, so it never
  // appears in Calls.
  if (!FailOn.empty() && call == FailOn) {
    port::EBadId failure(port::ResultBadId, "scripted failure at " + call);
    if (OpenFailureReason) failure.SetOpenFailure(*OpenFailureReason);
    throw failure;
  }
  Calls.push_back(call);
  CallTimes.push_back(std::chrono::steady_clock::now());
}

void TScriptedPort::SetOpen(bool open) {
  if (open == m_open) return;
  // This throws before any record or notice, while the port is still shut.
  if (open && m_comNumber < 1) throw port::EBadId(port::ResultBadId, "no such port");
  // Like the real port: watchers hear "closing" while the line still works.
  if (!open) {
    // Watchers are called on a copy of the list, so one may remove itself while being notified.
    for (port::TPortWatcher* watcher : std::vector(m_watchers))
      watcher->HandlePortNotice(*this, port::TPortNotice::Closing);
  }
  Record(open ? "Open" : "Close");
  m_open = open;
  // Input still unread is dropped when the port closes.
  if (!open) m_input.clear();
  for (port::TPortWatcher* watcher : std::vector(m_watchers)) {
    watcher->HandlePortNotice(*this, open ? port::TPortNotice::Opened : port::TPortNotice::Closed);
  }
}

void TScriptedPort::SetDTR(bool on) {
  Record(on ? "DTR on" : "DTR off");
  if (DtrRefusal) {
    // Only the first refusal is kept until TakeModemLineRefusal collects it, and m_dtr keeps its
    // old value.
    if (!m_refusal) m_refusal = DtrRefusal;
    return;
  }
  m_dtr = on;
}

void TScriptedPort::DiscardInput() {
  Record("DiscardInput");
  m_input.clear();
}

void TScriptedPort::DiscardOutput() { Record("DiscardOutput"); }

unsigned TScriptedPort::OutputRoom() {
  if (OutputRooms.empty()) return kOutSize;
  const unsigned room = OutputRooms.front();
  OutputRooms.pop_front();
  return room;
}

void TScriptedPort::WriteByte(std::uint8_t byte) {
  Record("Write " + std::to_string(byte));
  ++m_writes;
  // Each written byte makes at most one reply readable at once. When the script runs out, writes
  // get no answer.
  if (!Replies.empty()) {
    m_input.push_back(Replies.front());
    Replies.pop_front();
  }
}

void TScriptedPort::WriteBlock(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Each byte goes through WriteByte, so a block is recorded as one "Write n" per byte and takes
  // replies as single writes would.
  for (std::size_t i = 0; i < size; ++i) WriteByte(bytes[i]);
}

std::uint8_t TScriptedPort::ReadByte() {
  if (m_input.empty()) throw port::EBufferIsEmpty(port::ResultBufferIsEmpty, "nothing to read");
  const std::uint8_t byte = m_input.front();
  m_input.pop_front();
  return byte;
}

void TScriptedPort::AddPortWatcher(port::TPortWatcher* watcher) {
  if (std::find(m_watchers.begin(), m_watchers.end(), watcher) == m_watchers.end()) m_watchers.push_back(watcher);
}

void TScriptedPort::RemovePortWatcher(port::TPortWatcher* watcher) { std::erase(m_watchers, watcher); }

}  // namespace chipfeed::app::test
