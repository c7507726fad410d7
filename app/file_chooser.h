#pragma once
// Runs the open-file dialog. The window asks through this interface so that tests can
// answer in place of a user.

#include <QString>
#include <optional>

#include "app/open_dialog.h"

namespace chipfeed::app {

class TFileChooser {
 public:
  virtual ~TFileChooser() = default;

  // Shows the dialog as `dialog` describes it (title, filters, start folder, initial
  // name); returns the chosen full path, or nothing when the user cancelled.
  virtual std::optional<QString> ChooseFile(const TOpenDialog& dialog) = 0;
};

}  // namespace chipfeed::app
