#pragma once
// The file chooser the user sees: a modal QFileDialog.

#include <QPointer>
#include <QWidget>

#include "app/file_chooser.h"

namespace chipfeed::app {

class TDialogFileChooser : public TFileChooser {
 public:
  explicit TDialogFileChooser(QWidget* parent);

  std::optional<QString> ChooseFile(const TOpenDialog& dialog) override;

 private:
  QPointer<QWidget> m_parent;
};

}  // namespace chipfeed::app
