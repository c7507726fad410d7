#include "app/dialog_file_chooser.h"

#include <QFileDialog>

#include "app/dialog_message_sink.h"

namespace chipfeed::app {

TDialogFileChooser::TDialogFileChooser(QWidget* parent) : m_parent(parent) {}

std::optional<QString> TDialogFileChooser::ChooseFile(const TOpenDialog& dialog) {
  // A dialog nobody can see would wait for ever.
  if (TDialogMessageSink::Unanswerable()) return std::nullopt;
  QFileDialog box(m_parent, dialog.Title, dialog.InitialDir);
  box.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist yet: the transfer reports a file it cannot open.
  box.setFileMode(QFileDialog::AnyFile);
  box.setOption(QFileDialog::DontConfirmOverwrite);

  QStringList filters;
  for (const TFileFilter& f : dialog.Filters) filters << QStringLiteral("%1 (%2)").arg(f.Description, f.Pattern);
  box.setNameFilters(filters);
  if (dialog.FilterIndex >= 0 && dialog.FilterIndex < filters.size())
    box.selectNameFilter(filters.at(dialog.FilterIndex));
  box.setDefaultSuffix(dialog.DefaultExt);
  if (!dialog.FileName.isEmpty()) box.selectFile(dialog.FileName);

  if (box.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = box.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.constFirst();
}

}  // namespace chipfeed::app
