/*
 * Builds the main window over the fixture's fakes and the scripted file chooser, then lets the
 * tests work its controls by id. A test types and clicks as the user would, ticks a timer
 * directly, and reads back the tones and message texts the fakes recorded. The constructor runs
 * Create before it types any field, and the destructor ends the window with Cancel.
 */
#include "sweep_window.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "resource.h"

namespace {

// One hour in ms, so that no real timer fires during a test and every step comes from a Tick the
// test makes.
constexpr const char *kLongStepTime = "3600000";

}  // namespace

// Rounds both values to whole numbers: 101e6 Hz at -10 dBm gives "101000000 Hz -10 dBm".
QString ToneText(double hz, double dbm) {
  return QStringLiteral("%1 Hz %2 dBm").arg(hz, 0, 'f', 0).arg(dbm, 0, 'f', 0);
}

SweepWindow::SweepWindow(const MakeWindow &make) {
  // Set before the dialog is made, so anything the dialog reads from the profile when it is
  // created already uses this key.
  fixture.profile.SetRegistryKey(QStringLiteral("Orvanta"));
  const QuorvelServices services{fixture.instrument, fixture.messages, fixture.profile, files};
  // Without a factory the plain window is made; a test passes one to make a subclass, such as a
  // window that gets no timer.
  dlg_ = make ? make(services) : std::make_unique<CQuorvelDlg>(services);
  // Must come before the step times are typed, since the controls are reached through the created
  // window.
  dlg_->Create();
  for (const int id : {IDC_FREQSWEEP_STEP_TIME, IDC_AMPLSWEEP_STEP_TIME, IDC_FILESWEEP_STEP_TIME})
    Type(id, QString::fromLatin1(kLongStepTime));
  // The tone set at start-up is not the business of these tests.
  fixture.instrument.tones.clear();
}

SweepWindow::~SweepWindow() {
  // Cleared before the window ends, so no box shown while it closes runs a test's callback whose
  // captured locals may already be destroyed.
  fixture.messages.whileShown = nullptr;
  dlg_->EndDialog(platform::IDCANCEL);
}

void SweepWindow::Type(int id, const QString &text) { dlg_->SetDlgItemText(id, text); }

QString SweepWindow::Text(int id) const { return dlg_->GetDlgItemText(id); }

bool SweepWindow::Checked(int id) const { return dlg_->IsDlgButtonChecked(id) != 0; }

bool SweepWindow::Enabled(int id) const { return dlg_->IsDlgItemEnabled(id); }

void SweepWindow::Click(int id) {
  auto *button = qobject_cast<QAbstractButton *>(dlg_->GetDlgItem(id));
  // On a failed cast the check fails and returns from Click before the null pointer is used.
  QVERIFY2(button, "not a button");
  button->click();  // as a mouse click: nothing on a disabled button, a check box flips first
}

// Calls the window's tick handler at once, with no waiting for a real timer.
void SweepWindow::Tick(unsigned id) { dlg_->TimerTick(id); }

QString SweepWindow::WriteFile(const QString &name, const QByteArray &bytes) const {
  const QString path = folder_.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    qFatal("cannot write the test file %s", qPrintable(path));
  return path;
}

void SweepWindow::OpenFile(const QString &path) {
  // The chooser will answer with this file as chosen; the Open click that follows shows the
  // chooser and so loads it.
  files.answer = {true, path, QFileInfo(path).fileName()};
  Click(IDC_FILESWEEP_OPEN);
}

QStringList SweepWindow::Tones() const {
  QStringList tones;
  // One entry per tone the fake instrument recorded since the constructor cleared its list.
  for (const Tone &tone : fixture.instrument.tones) tones << ToneText(tone.hz, tone.dbm);
  return tones;
}

QStringList SweepWindow::Messages() const {
  QStringList texts;
  for (const auto &shown : fixture.messages.shown) texts << shown.text;
  return texts;
}
