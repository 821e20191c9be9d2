#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {
namespace {

/** Runs a modal box over the active window. \returns the button the user chose. */
QMessageBox::StandardButton RunBox(const QString &text, MessageIcon icon,
                                   QMessageBox::StandardButtons buttons) {
  const QMessageBox::Icon shown =
      icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning;
  QMessageBox box(shown, QApplication::applicationName(), text, buttons,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

int QtMessageBoxes::AfxMessageBox(const QString &text, MessageIcon icon) {
  RunBox(text, icon, QMessageBox::Ok);
  return IDOK;
}

int QtMessageBoxes::AfxRetryCancelBox(const QString &text, MessageIcon icon) {
  const bool retry =
      RunBox(text, icon, QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
  return retry ? IDRETRY : IDCANCEL;
}

}  // namespace platform
