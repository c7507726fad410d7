#pragma once
// Controls of a window found by their object names, as a user-interface test tool finds them:
// the window keeps no accessors for tests.

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace chipfeed::app::test {

template <typename T>
T* Control(const QObject& window, const char* name) {
  T* found = window.findChild<T*>(QLatin1String(name));
  if (found == nullptr) throw std::runtime_error(std::string("the window has no control named ") + name);
  return found;
}

}  // namespace chipfeed::app::test
