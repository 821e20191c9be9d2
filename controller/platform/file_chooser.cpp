#include "file_chooser.h"

#include <QFileDialog>
#include <QFileInfo>

namespace platform {

ChosenFile QtFileChooser::ChooseFileToOpen(QWidget *parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The chosen file is only ever read: the dialog offers no read-only choice, and it neither
  // creates nor renames anything.
  dialog.setOption(QFileDialog::ReadOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString path = dialog.selectedFiles().constFirst();
  return {true, path, QFileInfo(path).fileName()};
}

FileChooser &SystemFileChooser() {
  static QtFileChooser chooser;
  return chooser;
}

}  // namespace platform
