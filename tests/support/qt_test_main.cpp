#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // Windows are built and grabbed without a screen; CTest sets this too, but test discovery
  // runs the binary outside CTest's environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
