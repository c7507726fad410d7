/*
 * Implements the scripted port's out-of-line members. Bytes given to Receive wait in a queue that
 * ReadByte drains front first, bytes written collect for Written, and each notice goes straight to
 * the attached handler, if there is one, on the caller's thread.
 */
#include "scripted_port.h"

#include "port/port_exception.h"
#include "port/result_codes.h"

namespace chipfeed::protocol::testing {

void TScriptedPort::Receive(std::uint8_t byte) {
  m_input.push_back(byte);
  // The notice carries the input count after the push, so one byte fed to an empty queue reports
  // 1.
  Fire(port::kNoticeDataAvailable, InputCount());
}

void TScriptedPort::FireTimer(int handle) { Fire(port::kNoticeTimer, static_cast<unsigned>(handle)); }

void TScriptedPort::Fire(unsigned message, unsigned value) {
  if (m_handler != nullptr) m_handler(*this, message, value, DispatcherIndex());
}

void TScriptedPort::WriteBlock(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  m_written.insert(m_written.end(), bytes, bytes + size);
}

std::uint8_t TScriptedPort::ReadByte() {
  // An empty queue passes the buffer-empty result code to port::RaiseForCode instead of reading a
  // byte.
  if (m_input.empty()) port::RaiseForCode(port::ResultBufferIsEmpty);
  const std::uint8_t byte = m_input.front();
  m_input.pop_front();
  return byte;
}

void TScriptedPort::DetachTriggerHandler(port::TTriggerHandler handler) {
  // Only the handler that is currently attached is dropped; detaching any other handler leaves it
  // in place.
  if (m_handler == handler) m_handler = nullptr;
}

void* TScriptedPort::GetUserSlot(int slot) const {
  const auto found = m_slots.find(slot);
  return found == m_slots.end() ? nullptr : found->second;
}

}  // namespace chipfeed::protocol::testing
