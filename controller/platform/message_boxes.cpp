#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

int QtMessageBoxes::AfxMessageBox(const QString &text, MessageIcon icon) {
  const QMessageBox::Icon shown =
      icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning;
  QMessageBox box(shown, QApplication::applicationName(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
  return IDOK;
}

}  // namespace platform
