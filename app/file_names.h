#pragma once
// Pieces of a file path as the upload and the status bar use them.

#include <QString>
#include <cstdint>

#include "upload/handshake_byte.h"

namespace chipfeed::app {

using upload::kEepromHandshake;
using upload::kFlashHandshake;

// The folder part with its trailing separator; empty when the path has no separator.
QString FolderPart(const QString& path);

// The text after the last separator.
QString NamePart(const QString& path);

// From the last "." of the name part on, the dot included; empty without a dot.
QString ExtensionPart(const QString& path);

// An EEPROM image is a file whose extension, with a to z upper-cased, is exactly ".EEP".
bool IsEepromImage(const QString& path);

// The byte that asks the target loader for the kind of image `path` holds.
std::uint8_t HandshakeByteFor(const QString& path);

}  // namespace chipfeed::app
