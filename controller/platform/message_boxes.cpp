/*
 * Each MessageBoxes call goes through RunBox, which builds a modal QMessageBox with the Qt icon
 * for the MessageIcon, the application name as its caption and the active window as its parent.
 * The caller then turns the chosen standard button into an ID code; any button other than Retry or
 * Yes, closing the box included, becomes IDCANCEL or IDNO.
 */
#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {
namespace {

QMessageBox::Icon QtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageIcon::Question:
      return QMessageBox::Question;
  }
  // Reached only for a value outside the enum, which then shows no icon.
  return QMessageBox::NoIcon;
}

/** Runs a modal box over the active window. \returns the button the user chose. */
QMessageBox::StandardButton RunBox(const QString &text, MessageIcon icon,
                                   QMessageBox::StandardButtons buttons) {
  QMessageBox box(QtIcon(icon), QApplication::applicationName(), text, buttons,
                  QApplication::activeWindow());
  // Plain text, so markup-like characters in a message are shown as written.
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

int QtMessageBoxes::AfxYesNoBox(const QString &text, MessageIcon icon) {
  return RunBox(text, icon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes ? IDYES : IDNO;
}

}  // namespace platform
