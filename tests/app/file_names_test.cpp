// Which handshake byte a file gets, and the path pieces the status bar and the dialog use.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "app/file_names.h"

namespace chipfeed::app {
namespace {

// One row of the table: a path handed to HandshakeByteFor and the byte it must return for it.
struct TImageCase {
  const char* Path;
  std::uint8_t Handshake;
};

// gtest calls PrintTo for a failing parameter, so the report shows the row's path and not its raw
// bytes.
void PrintTo(const TImageCase& c, std::ostream* out) { *out << c.Path; }

// The path with every character a test name cannot hold made an underscore.
std::string ImageCaseName(const char* path) {
  // An empty path would give an empty test name, which gtest refuses, so that row gets a fixed
  // name; "/fw/cal.eep" becomes "_fw_cal_eep", and the rows must stay distinct after this mapping.
  std::string name = *path != '\0' ? path : "EmptyPath";
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class HandshakeByte : public ::testing::TestWithParam<TImageCase> {};

// The rows pin the rule down: only the last extension of the last path piece counts, its case is
// ignored, and "eep" must end the path, so "eepx", "ee", a trailing blank or a folder named ".eep"
// all give the flash byte.
TEST_P(HandshakeByte, OnlyAnEepExtensionMeansEeprom) {
  EXPECT_EQ(HandshakeByteFor(QString::fromUtf8(GetParam().Path)), GetParam().Handshake) << GetParam().Path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeByte,
    ::testing::Values(TImageCase{"/fw/cal.eep", kEepromHandshake}, TImageCase{"/fw/CAL.EEP", kEepromHandshake},
                      TImageCase{"/fw/cal.EeP", kEepromHandshake}, TImageCase{"/fw/.eep", kEepromHandshake},
                      TImageCase{"/fw/cal.eep.bin", kFlashHandshake}, TImageCase{"/fw/app.BIN", kFlashHandshake},
                      TImageCase{"/fw/app", kFlashHandshake}, TImageCase{"/fw.eep/app", kFlashHandshake},
                      TImageCase{"/fw/app.eepx", kFlashHandshake}, TImageCase{"/fw/app.ee", kFlashHandshake},
                      TImageCase{"/fw/app.eep ", kFlashHandshake}, TImageCase{"", kFlashHandshake}),
    [](const ::testing::TestParamInfo<TImageCase>& info) { return ImageCaseName(info.param.Path); });

TEST(PathPieces, FolderKeepsItsSeparatorAndNameIsTheRest) {
  EXPECT_EQ(FolderPart("/home/dev/my fw/app.bin"), "/home/dev/my fw/");
  EXPECT_EQ(NamePart("/home/dev/my fw/app.bin"), "app.bin");
  EXPECT_EQ(FolderPart("app.bin"), "");
  EXPECT_EQ(NamePart("app.bin"), "app.bin");
  EXPECT_EQ(FolderPart(""), "");
  EXPECT_EQ(NamePart(""), "");
  // The dot in the folder "a.b" is not an extension, and of "tar.gz" only the part after the last
  // dot is kept.
  EXPECT_EQ(ExtensionPart("/a.b/c"), "");
  EXPECT_EQ(ExtensionPart("/a/c.tar.gz"), ".gz");
}

}  // namespace
}  // namespace chipfeed::app
