#include "splash_notice.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>
#include <QWindow>

namespace platform {

namespace {

constexpr int kLongestWaitForScreenMs = 1000;
constexpr int kPollMs = 5;
constexpr int kMarginInLines = 1;

/** The notice's face: `text` centred on the window colour with a thin frame, one line of margin. */
QPixmap Face(const QString &text) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  const int margin = kMarginInLines * metrics.height();
  const QSize size = metrics.size(0, text) + QSize(2 * margin, 2 * margin);
  QPixmap face(size);
  face.fill(QApplication::palette().color(QPalette::Window));
  QPainter painter(&face);
  painter.setPen(QApplication::palette().color(QPalette::Mid));
  painter.drawRect(face.rect().adjusted(0, 0, -1, -1));
  painter.setPen(QApplication::palette().color(QPalette::WindowText));
  painter.setFont(font);
  painter.drawText(face.rect(), Qt::AlignCenter, text);
  return face;
}

/** Runs the event loop until the display has put `window` on the screen: only then can it be
 *  painted. */
void WaitUntilOnScreen(const QWindow &window) {
  const QDeadlineTimer deadline(kLongestWaitForScreenMs);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (window.isExposed() || deadline.hasExpired()) loop.quit();
  });
  poll.start(kPollMs);
  if (!window.isExposed()) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

SplashNotice::SplashNotice(const QString &title, const QString &text)
    : splash_(std::make_unique<QSplashScreen>(Face(text))) {
  // Without a title of its own the window would carry the application's name, as the main
  // window does.
  splash_->setWindowTitle(title);
  splash_->show();
  WaitUntilOnScreen(*splash_->windowHandle());
  splash_->repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

SplashNotice::~SplashNotice() { splash_->close(); }

}  // namespace platform
