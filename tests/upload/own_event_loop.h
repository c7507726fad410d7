#pragma once
// The loops of chipfeed-cli, each made fresh for a test: the same tests run on every loop
// this system has (poll_event_loop_test.cpp, wait_event_loop_test.cpp).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "upload/queue_event_loop.h"

namespace chipfeed::upload::test {

struct TLoopKind {
  const char* Name;
  std::function<std::unique_ptr<TQueueEventLoop>()> Make;
};

inline void PrintTo(const TLoopKind& kind, std::ostream* out) { *out << kind.Name; }

class OwnEventLoop : public ::testing::TestWithParam<TLoopKind> {
 protected:
  OwnEventLoop() : m_made(GetParam().Make()), loop(*m_made) {}

 private:
  std::unique_ptr<TQueueEventLoop> m_made;

 protected:
  TQueueEventLoop& loop;
};

}  // namespace chipfeed::upload::test
