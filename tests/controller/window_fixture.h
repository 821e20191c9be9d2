// A main window over the fakes, with a settings folder of its own, and ways to look at what
// another process finds in the settings (Qt keeps settings files cached inside a process).
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QString>
#include <QTemporaryDir>
#include <QWidgetList>
#include <functional>
#include <memory>

#include "fakes.h"
#include "profile_store.h"
#include "quorvel_dlg.h"

class WindowFixture {
 public:
  /** Points the settings of this process at `folder`, or at a new empty one. */
  explicit WindowFixture(const QString &folder = {});

  QuorvelServices Services() { return {instrument, messages, profile, files}; }
  /** The main window as the application opens it: settings switched to Orvanta, window created,
   *  initialised and shown. */
  template <class Window = CQuorvelDlg>
  std::unique_ptr<Window> Open() {
    profile.SetRegistryKey(QStringLiteral("Orvanta"));
    auto dlg = std::make_unique<Window>(Services());
    dlg->Create();
    return dlg;
  }

  QString ConfigFolder() const { return path_; }
  QString SettingsPath() const;
  void WriteSettingsFile(const QByteArray &contents) const;

  /** Every key of the settings file as a fresh process reads it ("Section/Key": text). */
  QJsonObject StoredValues() const;
  /** The fields of a main window that a fresh process opens over this settings folder
   *  ("1001": text, "1009": check state). */
  QJsonObject FieldsAfterRestart() const;

  RecordingInstrument instrument;
  RecordingMessageBoxes messages;
  platform::IniProfileStore profile;
  CancellingFileChooser files;

 private:
  QTemporaryDir folder_;
  QString path_;
};

QLineEdit *Edit(CQuorvelDlg &dlg, int id);

/** Windows that are shown at the moment. */
QWidgetList VisibleWindows();

/** Handles windows that open inside a call the test makes (modal dialogs, menus): `act` runs on
 *  each such window once its own event loop is running, and should end it. */
class ModalWatcher : public QObject {
 public:
  explicit ModalWatcher(std::function<void(QWidget *)> act);
  ~ModalWatcher() override;
  int seen = 0;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  std::function<void(QWidget *)> act_;
};

/** Sets up a test process: settings and runtime folders of its own, the offscreen platform,
 *  application name "Quorvel". Runs a child mode when asked for one (see window_fixture.cpp). */
int RunControllerTests(int argc, char **argv, QObject &tests);

#define QUORVEL_TEST_MAIN(TestClass)              \
  int main(int argc, char **argv) {               \
    TestClass tests;                              \
    return RunControllerTests(argc, argv, tests); \
  }
