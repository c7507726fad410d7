/*
 * Keeps one taken-flag per index under a mutex. Acquire reuses the lowest released slot before it
 * grows the vector, and Release ignores any index it never handed out.
 */
#include "port/dispatcher_index_pool.h"

#include <algorithm>

namespace chipfeed::port {

int TDispatcherIndexPool::Acquire() {
  std::lock_guard lock(m_lock);
  auto it = std::find(m_taken.begin(), m_taken.end(), false);
  if (it != m_taken.end()) {
    *it = true;
    return static_cast<int>(it - m_taken.begin());
  }
  // A size of 32768 means indexes 0 to kMaxIndex all exist and are taken, so growing further would
  // pass the limit.
  if (m_taken.size() > static_cast<std::size_t>(kMaxIndex)) return -1;
  m_taken.push_back(true);
  return static_cast<int>(m_taken.size()) - 1;
}

void TDispatcherIndexPool::Release(int index) {
  std::lock_guard lock(m_lock);
  if (index >= 0 && static_cast<std::size_t>(index) < m_taken.size()) m_taken[static_cast<std::size_t>(index)] = false;
}

TDispatcherIndexPool& TDispatcherIndexPool::Process() {
  static TDispatcherIndexPool pool;
  return pool;
}

}  // namespace chipfeed::port
