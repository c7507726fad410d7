#pragma once
// The settings file as the program's next run will find it.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "app/settings/settings_file.h"

namespace chipfeed::app::test {

inline TSettingsFile StoredSettings(const QString& path) {
  TSettingsFile stored;
  const TLoadResult loaded = stored.Load(QFile::encodeName(path).toStdString());
  EXPECT_EQ(loaded.State, TLoadState::Loaded) << loaded.Message;
  return stored;
}

}  // namespace chipfeed::app::test
