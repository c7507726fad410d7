#include "scripted_port.h"

#include "port/port_exception.h"
#include "port/result_codes.h"

namespace chipfeed::app::test {

void TScriptedPort::Record(const std::string& call) {
  if (!FailOn.empty() && call == FailOn) throw port::EBadId(port::ResultBadId, "scripted failure at " + call);
  Calls.push_back(call);
  CallTimes.push_back(std::chrono::steady_clock::now());
}

void TScriptedPort::RefuseTriggers() const {
  throw port::EInternal(port::ResultInternal, "the scripted port has no triggers");
}

void TScriptedPort::SetOpen(bool open) {
  if (open == m_open) return;
  if (open && m_comNumber < 1) throw port::EBadId(port::ResultBadId, "no such port");
  Record(open ? "Open" : "Close");
  m_open = open;
  if (!open) m_input.clear();
}

void TScriptedPort::SetDTR(bool on) {
  Record(on ? "DTR on" : "DTR off");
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
  if (!Replies.empty()) {
    m_input.push_back(Replies.front());
    Replies.pop_front();
  }
}

void TScriptedPort::WriteBlock(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) WriteByte(bytes[i]);
}

std::uint8_t TScriptedPort::ReadByte() {
  if (m_input.empty()) throw port::EBufferIsEmpty(port::ResultBufferIsEmpty, "nothing to read");
  const std::uint8_t byte = m_input.front();
  m_input.pop_front();
  return byte;
}

int TScriptedPort::CreateTimerTrigger() {
  RefuseTriggers();
  return 0;
}

int TScriptedPort::CreateStatusTrigger(int) {
  RefuseTriggers();
  return 0;
}

void TScriptedPort::ArmTimerTrigger(int, long, bool) { RefuseTriggers(); }
void TScriptedPort::ArmStatusTrigger(int, unsigned, bool) { RefuseTriggers(); }
void TScriptedPort::DropTrigger(int) { RefuseTriggers(); }

}  // namespace chipfeed::app::test
