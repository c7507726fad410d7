/*
 * Builds the About window's texts and logo position as free functions that share no state. The
 * version comes from build macros, becomes dotted text, and joins the platform's product name and
 * the service-pack text in one rich-text block.
 */
#include "app/about/about_info.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

// Filled in by the build from the project's version; a project without one gives zeros.
#ifndef CHIPFEED_VERSION_MAJOR
#define CHIPFEED_VERSION_MAJOR 0
#endif
#ifndef CHIPFEED_VERSION_MINOR
#define CHIPFEED_VERSION_MINOR 0
#endif
#ifndef CHIPFEED_VERSION_PATCH
#define CHIPFEED_VERSION_PATCH 0
#endif
#ifndef CHIPFEED_VERSION_TWEAK
#define CHIPFEED_VERSION_TWEAK 0
#endif

namespace chipfeed::app {

// Each part falls back to 0 when the build defines no macro for it.
TVersionNumber BuildVersion() {
  return {CHIPFEED_VERSION_MAJOR, CHIPFEED_VERSION_MINOR, CHIPFEED_VERSION_PATCH, CHIPFEED_VERSION_TWEAK};
}

QString VersionText(const TVersionNumber& version) {
  return QStringLiteral("%1.%2.%3.%4").arg(version.Major).arg(version.Minor).arg(version.Release).arg(version.Build);
}

QString ProductName() { return QSysInfo::prettyProductName(); }

// Returns an empty text on every platform.
QString ServicePackText() { return {}; }

QString InfoText(const QString& version, const QString& productName, const QString& servicePack) {
  return QStringLiteral("Version          : <b>") + version + QStringLiteral("</b><br><br>") +
         QStringLiteral("Windows OS       : <b>") + productName + QStringLiteral("</b><br>") +
         QStringLiteral("Windows SP       : <b>") + servicePack + QStringLiteral("</b><br><br><br><br><br>");
}

QString FindLogo(const QString& folder) {
  const QFileInfo logo(QDir(folder), QString::fromLatin1(kLogoFileName));
  // A folder, or a name that does not exist, yields an empty text, so callers test for emptiness.
  return logo.isFile() ? logo.absoluteFilePath() : QString();
}

// For example a 96-pixel picture in the 499-pixel window gives (499 - 96) / 2 = 201. A 600-pixel
// picture gives -101 / 2 = -50.
int LogoLeft(int clientWidth, int pictureWidth) { return (clientWidth - pictureWidth) / 2; }

}  // namespace chipfeed::app
