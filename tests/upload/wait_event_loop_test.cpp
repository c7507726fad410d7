// The loop that waits on a condition variable (chipfeed-cli's on Windows) runs every case of
// queue_event_loop_test.cpp, and the Upload command on it those of upload_command_test.cpp.

#include "upload/wait_event_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/upload/own_event_loop.h"
#include "tests/upload/upload_command_fixture.h"

namespace chipfeed::upload::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Wait, OwnEventLoop,
                         ::testing::Values(TLoopKind{"WaitLoop", [] { return std::make_unique<TWaitEventLoop>(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Wait, UploadCommand,
                         ::testing::Values(TCommandLoop{"WaitLoop", [] { return std::make_unique<TWaitEventLoop>(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::upload::test
