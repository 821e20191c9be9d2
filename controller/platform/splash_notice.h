// A small notice on the screen while the program works before its first window exists, so that a
// start-up that blocks for seconds does not look hung.
#pragma once

#include <QString>
#include <memory>

class QSplashScreen;

namespace platform {

class SplashNotice {
 public:
  /** Shows `text` in a small frameless window titled `title`, and returns once the window is on
   *  the screen and painted (or after at most one second when the display never shows it). */
  SplashNotice(const QString &title, const QString &text);
  /** Takes the notice off the screen. */
  ~SplashNotice();

  SplashNotice(const SplashNotice &) = delete;
  SplashNotice &operator=(const SplashNotice &) = delete;

 private:
  std::unique_ptr<QSplashScreen> splash_;
};

}  // namespace platform
