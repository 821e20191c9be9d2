/*
 * Gives the controller tests a main window over a settings folder of their own and a way to read
 * back what it saved. WindowFixture points QSettings at that folder. StoredValues and
 * FieldsAfterRestart rerun this same test binary in one of two child modes over the folder and
 * parse the JSON it prints, so each reading happens in a fresh process. RunControllerTests
 * isolates the environment, builds the application, then serves a child mode or runs the test
 * slots. ModalWatcher hands each dialog or menu that shows to a test's action.
 */
#include "window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "resource.h"

namespace {

// Child modes of a test binary, run in a fresh process:
//   --stored-values FOLDER    prints the settings file under FOLDER as JSON
//   --fields-after-restart FOLDER  opens a main window over FOLDER and prints its fields as JSON
const char kStoredValues[] = "--stored-values";
const char kFieldsAfterRestart[] = "--fields-after-restart";

void UseSettingsFolder(const QString &folder) {
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

QString IniPath(const QString &folder) { return folder + QStringLiteral("/Orvanta/Quorvel.ini"); }

int PrintJson(const QJsonObject &object) {
  std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
  return 0;
}

int PrintStoredValues(const QString &folder) {
  QSettings settings(IniPath(folder), QSettings::IniFormat);
  QJsonObject values;
  // Every value is stored as a string, so tests compare with toString; keys take the "group/key"
  // form, e.g. "Frequency sweep/Step Time".
  for (const QString &key : settings.allKeys()) values[key] = settings.value(key).toString();
  return PrintJson(values);
}

int PrintFieldsAfterRestart(const QString &folder) {
  WindowFixture fixture(folder);
  auto dlg = fixture.Open();
  QJsonObject fields;
  // Text fields are keyed by their control id in decimal, e.g. the entry for
  // IDC_FREQSWEEP_STEP_TIME under QString::number of that id.
  for (const int id :
       {IDC_SINGLETONE_FREQUENCY, IDC_SINGLETONE_AMPLITUDE, IDC_FREQSWEEP_START_FREQUENCY,
        IDC_FREQSWEEP_STOP_FREQUENCY, IDC_FREQSWEEP_STEP_FREQUENCY, IDC_FREQSWEEP_STEP_TIME,
        IDC_FREQSWEEP_AMPLITUDE, IDC_CURRENT_FREQUENCY, IDC_AMPLSWEEP_START_AMPLITUDE,
        IDC_AMPLSWEEP_STOP_AMPLITUDE, IDC_AMPLSWEEP_STEP_AMPLITUDE, IDC_AMPLSWEEP_STEP_TIME,
        IDC_AMPLSWEEP_FREQUENCY, IDC_CURRENT_AMPLITUDE, IDC_FILESWEEP_FILE_NAME,
        IDC_FILESWEEP_STEP_TIME})
    fields[QString::number(id)] = dlg->GetDlgItemText(id);
  // Start buttons and Loop boxes are stored as their check state, a number rather than text.
  for (const int id : {IDC_FREQSWEEP_START, IDC_FREQSWEEP_LOOP, IDC_AMPLSWEEP_START,
                       IDC_AMPLSWEEP_LOOP, IDC_FILESWEEP_START, IDC_FILESWEEP_LOOP})
    fields[QString::number(id)] = dlg->IsDlgButtonChecked(id);
  return PrintJson(fields);
}

QJsonObject RunChild(const char *mode, const QString &folder) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), folder});
  // A child that runs past 30 seconds or exits nonzero gives an empty object, so a lookup in it
  // yields an empty string and the comparison fails instead of hanging.
  if (!child.waitForFinished(30000) || child.exitCode() != 0) return {};
  return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
}

/** Folders of the test process's own, so that no test reads or writes the user's settings. */
void IsolateEnvironment() {
  // Static so both folders outlive every test; the variables are set before QApplication exists,
  // so Qt sees them when it starts.
  static QTemporaryDir config;
  static QTemporaryDir runtime;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  // Qt expects the runtime folder to be readable and writable by its owner alone.
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace

WindowFixture::WindowFixture(const QString &folder)
    : path_(folder.isEmpty() ? folder_.path() : folder) {
  UseSettingsFolder(path_);
}

QString WindowFixture::SettingsPath() const { return IniPath(path_); }

void WindowFixture::WriteSettingsFile(const QByteArray &contents) const {
  QDir(path_).mkpath(QStringLiteral("Orvanta"));
  QFile file(SettingsPath());
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(contents);
}

QJsonObject WindowFixture::StoredValues() const { return RunChild(kStoredValues, path_); }

QJsonObject WindowFixture::FieldsAfterRestart() const {
  return RunChild(kFieldsAfterRestart, path_);
}

QLineEdit *Edit(CQuorvelDlg &dlg, int id) { return qobject_cast<QLineEdit *>(dlg.GetDlgItem(id)); }

QWidgetList VisibleWindows() {
  QWidgetList shown;
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) shown.append(widget);
  return shown;
}

ModalWatcher::ModalWatcher(std::function<void(QWidget *)> act) : act_(std::move(act)) {
  qApp->installEventFilter(this);
}

ModalWatcher::~ModalWatcher() { qApp->removeEventFilter(this); }

bool ModalWatcher::eventFilter(QObject *watched, QEvent *event) {
  auto *widget = qobject_cast<QWidget *>(watched);
  const bool opened = event->type() == QEvent::Show && widget && widget->isWindow() &&
                      (qobject_cast<QDialog *>(widget) || qobject_cast<QMenu *>(widget));
  if (opened) {
    ++seen;
    // Deferred to the event loop so the action runs once the show has finished; the widget as
    // context drops the call if it is destroyed first.
    QTimer::singleShot(0, widget, [this, widget] { act_(widget); });
  }
  return QObject::eventFilter(watched, event);
}

int RunControllerTests(int argc, char **argv, QObject &tests) {
  IsolateEnvironment();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  // Closing the main window in one test must not end the application that later tests still use.
  QApplication::setQuitOnLastWindowClosed(false);
  // Child modes are checked after QApplication exists, because PrintFieldsAfterRestart opens a
  // window.
  if (argc == 3 && qstrcmp(argv[1], kStoredValues) == 0)
    return PrintStoredValues(QString::fromLocal8Bit(argv[2]));
  if (argc == 3 && qstrcmp(argv[1], kFieldsAfterRestart) == 0)
    return PrintFieldsAfterRestart(QString::fromLocal8Bit(argv[2]));
  return QTest::qExec(&tests, argc, argv);
}
