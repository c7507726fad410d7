// The Upload command's cases (tests/upload/upload_command_test.cpp) on the window's Qt loop.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/qt_event_loop.h"
#include "tests/upload/upload_command_fixture.h"

namespace chipfeed::upload::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Qt, UploadCommand,
                         ::testing::Values(TCommandLoop{"QtLoop",
                                                        [] { return std::make_unique<app::TQtEventLoop>(); }}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace chipfeed::upload::test
