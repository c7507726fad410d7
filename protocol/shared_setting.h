#pragma once
// A setting of the transfer record that the user-interface thread may write while the
// handler reads it on the dispatcher thread. It is an atomic that can be copied, so that a
// group of settings copies whole; each copy takes or gives one value at a time, which is all
// the atomics of the record ever promised.

#include <atomic>

namespace chipfeed::protocol {

template <typename T>
class TSharedSetting {
 public:
  constexpr TSharedSetting() noexcept = default;
  constexpr TSharedSetting(T value) noexcept : m_value(value) {}
  TSharedSetting(const TSharedSetting& other) noexcept : m_value(other.load()) {}
  TSharedSetting& operator=(const TSharedSetting& other) noexcept {
    store(other.load());
    return *this;
  }
  TSharedSetting& operator=(T value) noexcept {
    store(value);
    return *this;
  }

  T load() const noexcept { return m_value.load(); }
  void store(T value) noexcept { m_value.store(value); }
  operator T() const noexcept { return load(); }

  // Bit settings change one bit without losing a change made meanwhile.
  TSharedSetting& operator|=(T bits) noexcept {
    m_value.fetch_or(bits);
    return *this;
  }
  TSharedSetting& operator&=(T bits) noexcept {
    m_value.fetch_and(bits);
    return *this;
  }

 private:
  std::atomic<T> m_value{};
};

}  // namespace chipfeed::protocol
