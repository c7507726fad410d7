#pragma once
// Where the window's message boxes go. The window never builds a message box itself, so a
// test can read what the user would have been told, and a run without a screen can still
// report it.

#include <QString>

namespace chipfeed::app {

class TMessageSink {
 public:
  virtual ~TMessageSink() = default;

  // An information box with an OK button only.
  virtual void ShowMessage(const QString& text) = 0;
  // An error box for a failure that escaped a command.
  virtual void ShowError(const QString& text) = 0;
};

}  // namespace chipfeed::app
