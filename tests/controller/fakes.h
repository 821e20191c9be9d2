// Stand-ins for the instrument, the tick counter and the message boxes, recording what the window
// and the application asked of them.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "file_chooser.h"
#include "instrument.h"
#include "message_boxes.h"
#include "tick_clock.h"

struct Tone {
  float hz;
  float dbm;
  bool operator==(const Tone &) const = default;
};

class RecordingInstrument final : public Instrument {
 public:
  int Initialize() override {
    calls.push_back(QStringLiteral("Initialize"));
    return 0;
  }
  void ReadCalData() override {
    calls.push_back(QStringLiteral("ReadCalData"));
    if (duringReadCalData) duringReadCalData();
  }
  int SetTone(sweeplib::Tone tone) override {
    calls.push_back(QStringLiteral("SetTone"));
    // As the device library gets them.
    tones.push_back({static_cast<float>(tone.hz), static_cast<float>(tone.dbm)});
    return result;
  }
  Reopening Reopen() override {
    calls.push_back(QStringLiteral("Reopen"));
    if (reopening.reached) result = 0;
    return reopening;
  }
  QString Refusal() const override { return result == 0 ? QString() : refusal; }
  QString Way() const override { return way; }
  QString RetryOffer() const override {
    return QStringLiteral(
        "Plug the instrument in again and choose Retry to reconnect and set this tone, or Cancel.");
  }
  QString Location() const override { return {}; }

  std::vector<QString> calls;  // every call, in order
  std::vector<Tone> tones;     // tones SetTone was given, in order, refused ones too
  std::function<void()> duringReadCalData;
  int result = 0;   // what SetTone returns: 102 refuses from now on
  QString refusal;  // what Refusal says of a refused tone: empty, as the device library's
  QString way = QStringLiteral("the USB link to the instrument");
  // What Reopen gives; when it reaches the instrument, tones go through again.
  Reopening reopening{.reached = false, .calibrationToRead = false, .whyNot = {}};
};

/** A tick counter that shows `now`; tests move it, e.g. from within the calibration read. */
class FakeClock final : public platform::TickClock {
 public:
  uint32_t GetTickCount() override { return now; }
  uint32_t now = 0;
};

class RecordingMessageBoxes final : public platform::MessageBoxes {
 public:
  struct Shown {
    QString text;
    platform::MessageIcon icon;
    QWidget *focusWhileShown;  // where the keyboard focus was while the box was up
    bool retryCancel = false;  // the box had Retry and Cancel instead of OK
    bool yesNo = false;        // the box had Yes and No instead of OK
  };

  int AfxMessageBox(const QString &text, platform::MessageIcon icon) override {
    shown.push_back({text, icon, FocusOfShownWindow()});
    if (whileShown) whileShown();
    return platform::IDOK;
  }
  int AfxRetryCancelBox(const QString &text, platform::MessageIcon icon) override {
    shown.push_back({text, icon, FocusOfShownWindow(), true});
    if (whileShown) whileShown();
    if (answers.empty()) return platform::IDCANCEL;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  int AfxYesNoBox(const QString &text, platform::MessageIcon icon) override {
    shown.push_back({text, icon, FocusOfShownWindow(), false, true});
    if (whileShown) whileShown();
    if (answers.empty()) return platform::IDNO;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<Shown> shown;
  std::function<void()> whileShown;  // runs as if inside the box's own message loop
  std::deque<int> answers;  // the user's choices in Retry/Cancel and Yes/No boxes; then Cancel, No

 private:
  static QWidget *FocusOfShownWindow() {
    for (QWidget *window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->focusWidget()) return window->focusWidget();
    return nullptr;
  }
};

/** A file-open dialog that the user always cancels; no real dialog ever opens in a test. */
class CancellingFileChooser final : public platform::FileChooser {
 public:
  platform::ChosenFile ChooseFileToOpen(QWidget *) override {
    ++opened;
    return {};
  }
  int opened = 0;
};
