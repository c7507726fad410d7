#pragma once
// The program's pictures, drawn at run time so that the program carries no image files.

#include <QIcon>
#include <QPixmap>

namespace chipfeed::app {

// Side of a menu picture in pixels.
inline constexpr int kMenuPictureSize = 24;

// Menu pictures: the About item (image 0), Upload (image 1) and Select File (image 2).
QPixmap AboutPicture();
QPixmap UploadPicture();
QPixmap SelectFilePicture();

// The program's picture, a chip with an arrow going into it, drawn at any size; the desktop
// icons that an installation carries are drawn from it at build time.
QPixmap ProgramPicture(int size);

// The window and program icon: the program's picture at the usual small sizes.
QIcon ProgramIcon();

}  // namespace chipfeed::app
