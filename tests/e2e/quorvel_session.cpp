/*
 * Runs the real program as a child process on a private Xvfb server, with an environment that puts
 * its settings, runtime files and the virtual instrument's frame log into a temporary folder and
 * points VARNEL_D2XX at the simulator library. Helper programs (xdotool and the x11_window tool
 * from the build folder) run with the same environment, so they act on the same display. A session
 * takes SetEnv before Start, WaitForWindow gives the window the keyboard before keys are sent, and
 * after WaitForExit the log and settings file can be read back. The free functions turn the log
 * into the tones a sweep set and replay the keyboard paths that start a sweep.
 */
#include "quorvel_session.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include "frame_log_reader.h"

namespace {

constexpr int kXvfbStartMs = 10000;
constexpr int kToolMs = 40000;

}  // namespace

XvfbDisplay::XvfbDisplay() {
  // Xvfb picks a free display itself and writes its number to the descriptor given (stdout). A
  // black screen (-br) in place of the default pattern: a window nothing was drawn into then
  // shows one colour.
  server_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-br"), QStringLiteral("-displayfd"), QStringLiteral("1"),
                 QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  // On a failed start or when no number is printed, name_ stays empty and IsRunning reports false.
  if (!server_.waitForStarted(kXvfbStartMs)) return;
  // Waits until Xvfb has printed a whole line or a wait times out, so a partly written number is
  // not taken.
  while (!server_.canReadLine() && server_.waitForReadyRead(kXvfbStartMs)) {
  }
  const QString number = QString::fromLatin1(server_.readLine()).trimmed();
  // A printed 3 becomes the display name :3.
  if (!number.isEmpty()) name_ = u':' + number;
}

XvfbDisplay::~XvfbDisplay() {
  server_.terminate();
  // Terminate first; after 5 s kill, then wait once more so the process is reaped.
  if (!server_.waitForFinished(5000)) server_.kill();
  server_.waitForFinished();
}

// QUORVEL_BIN_DIR is fixed when the test is built; the program and the x11_window helper are
// looked up there.
QString QuorvelSession::BinaryDir() { return QStringLiteral(QUORVEL_BIN_DIR); }

// Starting from the test's own environment lets PATH and the like reach the program and the tools.
QuorvelSession::QuorvelSession(const XvfbDisplay &display)
    : display_(display), environment_(QProcessEnvironment::systemEnvironment()) {
  QDir(folder_.path()).mkpath(QStringLiteral("config"));
  QDir(folder_.path()).mkpath(QStringLiteral("runtime"));
  // The XDG base directory rules ask for a runtime folder only its owner can use, and Qt complains
  // about other permissions.
  QFile::setPermissions(folder_.filePath(QStringLiteral("runtime")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  environment_.insert(QStringLiteral("DISPLAY"), display_.Name());
  // xcb selects Qt's X11 backend, so the window appears on the Xvfb display whatever session the
  // test runs in.
  environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // Settings land in config/Orvanta/Quorvel.ini below this folder, the path SettingsPath builds.
  environment_.insert(QStringLiteral("XDG_CONFIG_HOME"),
                      folder_.filePath(QStringLiteral("config")));
  environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                      folder_.filePath(QStringLiteral("runtime")));
  environment_.insert(QStringLiteral("VARNEL_D2XX"),
                      BinaryDir() + QStringLiteral("/libvarnel_sim.so"));
  // The simulator writes its frames here; InstrumentLog reads the same file.
  environment_.insert(QStringLiteral("VARNEL_SIM_LOG"),
                      folder_.filePath(QStringLiteral("instrument.log")));
  // Merged channels let WaitForExit's readAll collect stderr together with stdout.
  program_.setProcessChannelMode(QProcess::MergedChannels);
}

QuorvelSession::~QuorvelSession() {
  // A test that failed early leaves the program running; it is killed here, before the temporary
  // folder member is destroyed.
  if (program_.state() != QProcess::NotRunning) {
    program_.kill();
    program_.waitForFinished();
  }
}

void QuorvelSession::SetEnv(const QString &name, const QString &value) {
  environment_.insert(name, value);
}

void QuorvelSession::Start(const QStringList &arguments) {
  // The environment is copied into the process at Start, so SetEnv after Start no longer reaches
  // the program.
  program_.setProcessEnvironment(environment_);
  program_.start(BinaryDir() + QStringLiteral("/Quorvel"), arguments);
  program_.waitForStarted();
}

int QuorvelSession::RunTool(const QString &program, const QStringList &arguments, QString *output) {
  QProcess tool;
  tool.setProcessEnvironment(environment_);
  // The tool's stderr goes straight to the test's stderr, so only stdout is captured into output.
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start(program, arguments);
  // -1 covers a timeout and a crash alike, apart from any exit code the tool returns.
  if (!tool.waitForFinished(kToolMs) || tool.exitStatus() != QProcess::NormalExit) return -1;
  if (output) *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
  return tool.exitCode();
}

// The ^ and $ anchors make xdotool's pattern match the whole title, so Quorvel does not also find
// the notice titled Quorvel: starting.
bool QuorvelSession::WaitForWindow(const QString &title, int timeoutMs) {
  const QString helper = BinaryDir() + QStringLiteral("/x11_window");
  if (RunTool(helper, {QStringLiteral("wait"), title, QString::number(timeoutMs)}) != 0)
    return false;
  // Without a window manager nobody gives the window the keyboard: do it as one would.
  return Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("^%1$").arg(title),
                  QStringLiteral("windowfocus"), QStringLiteral("--sync")}) == 0;
}

int QuorvelSession::Xdotool(const QStringList &arguments) {
  return RunTool(QStringLiteral("xdotool"), arguments);
}

int QuorvelSession::Keys(std::initializer_list<const char *> keys) {
  QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
  for (const char *key : keys) arguments << QString::fromLatin1(key);
  return Xdotool(arguments);
}

int QuorvelSession::Type(const QString &text) {
  return Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

bool QuorvelSession::Close(const QString &title) {
  return RunTool(BinaryDir() + QStringLiteral("/x11_window"), {QStringLiteral("close"), title}) ==
         0;
}

QStringList QuorvelSession::ShownWindows(const QString &title) {
  QString ids;
  if (RunTool(BinaryDir() + QStringLiteral("/x11_window"), {QStringLiteral("list"), title}, &ids) !=
      0)
    return {};
  // x11_window prints one id per line; a failing helper gives an empty list, which reads the same
  // as no window.
  return ids.split(u'\n', Qt::SkipEmptyParts);
}

bool QuorvelSession::Painted(const QString &title) {
  return RunTool(BinaryDir() + QStringLiteral("/x11_window"), {QStringLiteral("painted"), title}) ==
         0;
}

int QuorvelSession::WaitForExit(int timeoutMs) {
  // Output is collected even when the wait timed out, and appended, so repeated calls build up
  // everything the program printed.
  const bool ended = program_.waitForFinished(timeoutMs);
  output_ += QString::fromLocal8Bit(program_.readAll());
  if (!ended || program_.exitStatus() != QProcess::NormalExit) return -1;
  return program_.exitCode();
}

std::vector<InstrumentFrame> QuorvelSession::InstrumentLog() const {
  std::vector<InstrumentFrame> frames;
  const QString path = folder_.filePath(QStringLiteral("instrument.log"));
  // The file is read afresh on each call, so a call while the program runs sees the frames logged
  // so far.
  for (const LoggedFrame &frame : ReadFrameLog(path.toStdString())) {
    frames.push_back({frame.microseconds, QString::fromStdString(frame.bytes),
                      QString::fromStdString(frame.decoded)});
  }
  return frames;
}

QString QuorvelSession::SettingsPath() const {
  return folder_.filePath(QStringLiteral("config/Orvanta/Quorvel.ini"));
}

std::unique_ptr<QSettings> QuorvelSession::Settings() const {
  // A new QSettings per call reads the file as it is now; the caller owns it.
  return std::make_unique<QSettings>(SettingsPath(), QSettings::IniFormat);
}

std::vector<ReceivedTone> TonesAfterStartup(const std::vector<InstrumentFrame> &log) {
  std::vector<ReceivedTone> tones;
  // With size_t, i + 1 < size is simply false on an empty log, so the bound cannot wrap.
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    // Only a FREQ frame immediately followed by an ATTN frame makes a tone; hz is the third
    // space-separated field, 100000000 in FREQ 10000000 100000000 Hz.
    if (!log[i].decoded.startsWith(u"FREQ ") || !log[i + 1].decoded.startsWith(u"ATTN ")) continue;
    tones.push_back({log[i].microseconds, log[i + 1].microseconds,
                     log[i].decoded.section(u' ', 2, 2).toLongLong(), log[i].decoded,
                     log[i + 1].decoded});
  }
  if (!tones.empty()) tones.erase(tones.begin());  // the stored single tone set at start-up
  return tones;
}

void ExpectTicksNotBeforeTheirTime(const std::vector<ReceivedTone> &tones, qint64 stepTimeMs) {
  // tones must hold at least one tone; tone 0, the sweep's first after start-up, starts the timer
  // with its ATTN frame.
  const qint64 timerStartUs = tones.front().attenuatorUs;
  for (size_t k = 1; k < tones.size(); ++k) {
    // With a 100 ms Step time and tone 0's ATTN at 2000000 us, tick 3 may not set its frequency
    // before 2300000 us.
    const qint64 earliestUs = timerStartUs + static_cast<qint64>(k) * stepTimeMs * 1000;
    // QVERIFY2 returns from this function on the first failure, so later ticks go unchecked.
    QVERIFY2(tones[k].frequencyUs >= earliestUs,
             qPrintable(QStringLiteral("tick %1 came %2 us early")
                            .arg(k)
                            .arg(earliestUs - tones[k].frequencyUs)));
    // Each tone's FREQ must come after the previous tone's ATTN.
    QVERIFY2(tones[k].frequencyUs > tones[k - 1].attenuatorUs, "tones overlap");
  }
}

void Keys(std::initializer_list<const char *> keys, QuorvelSession &quorvel) {
  QCOMPARE(quorvel.Keys(keys), 0);
}

void Type(const QString &text, QuorvelSession &quorvel) { QCOMPARE(quorvel.Type(text), 0); }

void StartFrequencySweep(const char *start, const char *step, const char *stop,
                         const char *stepTimeMs, QuorvelSession &quorvel) {
  // From Apply, three Tabs reach Start frequency; after typing, three more pass Start and Loop to
  // Step frequency, then one Tab each reaches Stop frequency and Step time.
  Keys({"Tab", "Tab", "Tab"}, quorvel);
  Type(QString::fromLatin1(start), quorvel);
  Keys({"Tab", "Tab", "Tab"}, quorvel);
  Type(QString::fromLatin1(step), quorvel);
  Keys({"Tab"}, quorvel);
  Type(QString::fromLatin1(stop), quorvel);
  Keys({"Tab"}, quorvel);
  Type(QString::fromLatin1(stepTimeMs), quorvel);
  // Four shift+Tabs walk back over Stop frequency, Step frequency and Loop to Start, and space
  // presses it.
  Keys({"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space"}, quorvel);
}

void StartFileSweep(const QString &path, const char *stepTimeMs, const QString &title,
                    QuorvelSession &quorvel) {
  // Open..., last in the tab order, comes just before Apply, so one shift+Tab reaches it.
  Keys({"shift+Tab", "space"}, quorvel);
  QVERIFY2(quorvel.WaitForWindow(QStringLiteral("Open")), "the file-open dialog did not appear");
  Type(path, quorvel);
  Keys({"Return"}, quorvel);
  // Without a window manager the keyboard goes back to the main window by hand; a Return that
  // only closed the name completer's list leaves the dialog open for a second one.
  if (quorvel.Xdotool({"search", "--onlyvisible", "--name", "^Open$"}) == 0)
    Keys({"Return"}, quorvel);
  // Waiting for the main window also hands it the keyboard again.
  QVERIFY(quorvel.WaitForWindow(title));
  // The focus came back to Open...; before it: 1028 Step time, 1026 Loop, 1025 Start.
  Keys({"shift+Tab"}, quorvel);
  Type(QString::fromLatin1(stepTimeMs), quorvel);
  // Two more shift+Tabs pass Loop to Start, and space presses it.
  Keys({"shift+Tab", "shift+Tab", "space"}, quorvel);
}
