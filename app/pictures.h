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

// The window and program icon: a chip with an arrow going into it.
QIcon ProgramIcon();

}  // namespace chipfeed::app
