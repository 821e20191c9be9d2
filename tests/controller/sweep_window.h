// The main window over the fakes, with a scripted file-open dialog, and the few moves the sweep
// tests make on it: type into a field, click a control as the user does, tick a timer.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "file_chooser.h"
#include "window_fixture.h"

/** Answers the file-open dialog with `answer`; `whileOpen` runs as if inside the dialog's loop. */
class ScriptedFileChooser final : public platform::FileChooser {
 public:
  platform::ChosenFile ChooseFileToOpen(QWidget *) override {
    ++opened;
    if (whileOpen) whileOpen();
    return answer;
  }

  platform::ChosenFile answer;
  std::function<void()> whileOpen;
  int opened = 0;
};

class SweepWindow {
 public:
  using MakeWindow = std::function<std::unique_ptr<CQuorvelDlg>(const QuorvelServices &)>;

  /** Opens the window (`make`'s, or a CQuorvelDlg) with first-run settings; every step time is set
   *  far beyond a test's length, so that only the ticks a test makes itself reach the sweeps. */
  explicit SweepWindow(const MakeWindow &make = nullptr);
  ~SweepWindow();

  CQuorvelDlg &dlg() { return *dlg_; }

  void Type(int id, const QString &text);
  QString Text(int id) const;
  bool Checked(int id) const;
  bool Enabled(int id) const;
  /** A left click on control `id`, as the user makes it (nothing happens on a disabled one). */
  void Click(int id);
  /** The tick of the window timer `id`, as the timer delivers it. */
  void Tick(unsigned id);

  /** Writes `bytes` to `name` in the test's folder. \returns its full path. */
  QString WriteFile(const QString &name, const QByteArray &bytes) const;
  /** Chooses `path` in the file-open dialog that Open... shows, and clicks Open.... */
  void OpenFile(const QString &path);

  /** The tones set so far, each as ToneText gives it. */
  QStringList Tones() const;
  /** The message box texts shown so far. */
  QStringList Messages() const;

  WindowFixture fixture;
  ScriptedFileChooser files;

 private:
  QTemporaryDir folder_;
  std::unique_ptr<CQuorvelDlg> dlg_;
};

/** "101000000 Hz -10 dBm" */
QString ToneText(double hz, double dbm);
