/*
 * Checks the About box helpers: the fixed-label HTML lines built from version, system and service
 * pack text, four-part version strings, the logo lookup in a folder, and the logo's left edge.
 * Each test calls one helper with set inputs and compares its output.
 */
#include "app/about/about_info.h"

#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace chipfeed::app {
namespace {

TEST(AboutInfoTest, InfoTextLinesUpTheThreeValues) {
  EXPECT_EQ(InfoText(QStringLiteral("1.2.3.4"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QString()),
            QStringLiteral("Version          : <b>1.2.3.4</b><br><br>"
                           "Windows OS       : <b>Debian GNU/Linux 12 (bookworm)</b><br>"
                           "Windows SP       : <b></b><br><br><br><br><br>"));
}

TEST(AboutInfoTest, VersionTextHasFourParts) {
  EXPECT_EQ(VersionText(TVersionNumber{}), QStringLiteral("0.0.0.0"));
  EXPECT_EQ(VersionText({1, 22, 333, 65535}), QStringLiteral("1.22.333.65535"));
}

TEST(AboutInfoTest, BuildVersionIsTheProjectVersion) {
  EXPECT_EQ(VersionText(BuildVersion()), QStringLiteral(CHIPFEED_EXPECTED_VERSION));
}

TEST(AboutInfoTest, NoServicePackOnThisPlatform) { EXPECT_TRUE(ServicePackText().isEmpty()); }

TEST(AboutInfoTest, LogoIsLookedForBesideTheExecutable) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // An empty folder yields an empty path, the same result as the directory case below.
  EXPECT_TRUE(FindLogo(folder.path()).isEmpty());

  // A folder of that name is no logo.
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("logo.bmp")));
  EXPECT_TRUE(FindLogo(folder.path()).isEmpty());
  // The directory is removed so a file of the same name can be created in its place.
  ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("logo.bmp")));

  QFile logo(folder.filePath(QStringLiteral("logo.bmp")));
  ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
  logo.close();
  EXPECT_EQ(FindLogo(folder.path()), QDir(folder.path()).absoluteFilePath(QStringLiteral("logo.bmp")));
}

TEST(AboutInfoTest, LogoLeftCentresAndTruncatesTowardZero) {
  // (499 − 200) / 2 = 149.5, cut to 149; the next lines follow the same arithmetic, with (499 −
  // 499) / 2 giving 0.
  EXPECT_EQ(LogoLeft(499, 200), 149);
  EXPECT_EQ(LogoLeft(499, 96), 201);
  EXPECT_EQ(LogoLeft(499, 499), 0);
  EXPECT_EQ(LogoLeft(499, 600), -50);  // -50.5: toward zero, not down
}

}  // namespace
}  // namespace chipfeed::app
