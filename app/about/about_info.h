#pragma once
// What the About window says and where its picture goes, as plain functions.

#include <QString>

namespace chipfeed::app {

// The optional custom logo, looked for beside the executable.
inline constexpr auto kLogoFileName = "logo.bmp";

// A version as four 16-bit parts: major, minor, release, build.
struct TVersionNumber {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
};

// The version the build system compiled in; 0.0.0.0 when the project names none.
TVersionNumber BuildVersion();

// "major.minor.release.build".
QString VersionText(const TVersionNumber& version);

// The operating system's product name as the platform reports it.
QString ProductName();

// The service-pack text; platforms without service packs give an empty text.
QString ServicePackText();

// The information text: version, product name and service pack, in bold, one per line with
// the colons aligned for a fixed-width font.
QString InfoText(const QString& version, const QString& productName, const QString& servicePack);

// The full path of kLogoFileName in folder, or empty when there is no such file.
QString FindLogo(const QString& folder);

// Left edge that centres a picture in the client width; the division truncates toward zero,
// so a picture wider than the window gets a negative left edge.
int LogoLeft(int clientWidth, int pictureWidth);

}  // namespace chipfeed::app
