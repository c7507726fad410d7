/*
 * Closes an end-to-end run according to the expected reach: it either waits for the target to exit
 * and compares its stored file with the block-padded image, or stops the target and checks that
 * nothing was stored.
 */
#include "tests/app/target_reach.h"

#include <gtest/gtest.h>

#include <QFile>

#include "tests/app/image_files.h"
#include "tests/app/offscreen_program.h"

namespace chipfeed::app::test {

void ExpectTargetReached(TReach reach, TTargetLoader& target, const QString& received, const QByteArray& expected,
                         const std::string& report) {
  switch (reach) {
    case TReach::Image:
      // A failed wait returns at once, so no bytes are compared.
      ASSERT_TRUE(target.WaitForExit(kProgramPatienceMs)) << report;
      EXPECT_TRUE(SameBytes(PaddedToBlocks(expected), ReadBytes(received))) << report;
      break;
    case TReach::NoImage:
      target.Stop();
      EXPECT_FALSE(QFile::exists(received)) << report;
      break;
    case TReach::PortUntouched:
      target.Stop();
      // Any log entry containing "byte" counts as traffic on the port.
      EXPECT_FALSE(target.EventLog().contains("byte")) << report;
      EXPECT_FALSE(QFile::exists(received)) << report;
      break;
  }
}

}  // namespace chipfeed::app::test
