/*
 * Runs the tool's serve command as a child process on the simulated driver library and lets tests
 * talk to it over TCP. Environment settings must be made before Start or StartForEach, since
 * Launch applies them only when the child starts. Launch then reads the child's standard error
 * until a listening line has appeared for every expected instrument, filling the port map that
 * PortOf reads. The same gathered text serves WaitForLog, and ServeClient sends one line and waits
 * for one reply line.
 */
#include "serve_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

namespace {

// Bounds every wait in this file: start, port discovery, kill, connect, write and reply.
constexpr int kLongestStartMs = 20000;

}  // namespace

ServeProcess::ServeProcess(const QString &folder)
    : folder_(folder), environment_(QProcessEnvironment::systemEnvironment()) {
  environment_.insert(QStringLiteral("VARNEL_D2XX"), QStringLiteral(VARNEL_SIM_LIBRARY));
  environment_.insert(QStringLiteral("VARNEL_SIM_LOG"), FrameLogPath());
  // Saved states go to the test's folder, never the home of whoever runs the tests.
  environment_.insert(QStringLiteral("XDG_STATE_HOME"), folder_ + QStringLiteral("/state"));
  // Standard output is discarded and only standard error is read, since the listening lines and
  // WaitForLog's text come from there.
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setReadChannel(QProcess::StandardError);  // what waitForReadyRead waits on
}

ServeProcess::~ServeProcess() { Kill(); }

void ServeProcess::SetEnv(const QString &name, const QString &value) {
  environment_.insert(name, value);
}

bool ServeProcess::Start(quint16 port) {
  // One instrument is expected, so the first listening line completes the start.
  return Launch({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                 QStringLiteral("--image"), QStringLiteral(VARNEL_CALIBRATION_BIN)},
                1);
}

bool ServeProcess::StartForEach(const QStringList &serials) {
  const QString config = folder_ + QStringLiteral("/serve.conf");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    log_ = QStringLiteral("cannot write %1: %2").arg(config, file.errorString());
    return false;
  }
  for (const QString &serial : serials) {
    // Port 0 is written for every serial, so the ports in use are known only from the lines
    // ReadPorts parses.
    file.write(QStringLiteral("%1 127.0.0.1:0 --image %2\n")
                   .arg(serial, QStringLiteral(VARNEL_CALIBRATION_BIN))
                   .toUtf8());
  }
  file.close();
  return Launch({QStringLiteral("--config"), config}, static_cast<std::size_t>(serials.size()));
}

quint16 ServeProcess::PortOf(const QString &serial) const {
  const auto found = ports_.find(serial);
  return found != ports_.end() ? found->second : 0;
}

bool ServeProcess::Launch(const QStringList &arguments, std::size_t instruments) {
  // Clearing both keeps an earlier run's text and ports from counting toward this one.
  log_.clear();
  ports_.clear();
  process_.setProcessEnvironment(environment_);
  process_.start(QStringLiteral(VARNEL_TOOL), QStringList{QStringLiteral("serve")} + arguments);
  if (!process_.waitForStarted(kLongestStartMs)) return false;
  const QDeadlineTimer deadline(kLongestStartMs);
  while (!deadline.hasExpired()) {
    ReadPorts();
    if (ports_.size() >= instruments) return true;
    // A child that exits before announcing every port fails at once rather than waiting out the
    // deadline.
    if (process_.state() == QProcess::NotRunning) return false;
    process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
  }
  return false;
}

void ServeProcess::ReadPorts() {
  static const QRegularExpression listening(
      QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+) for the instrument (\\S*)"));
  // Log() returns all the text so far, so each pass matches earlier lines again as well as new
  // ones.
  for (const QRegularExpressionMatch &found : listening.globalMatch(Log())) {
    const auto port = static_cast<quint16>(found.captured(1).toUInt());
    // port_ gets the port of the first listening line in the log, which for Start is its only
    // instrument.
    if (ports_.empty()) port_ = port;
    ports_.emplace(found.captured(2), port);
  }
}

void ServeProcess::Kill() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  // Waits so the child has ended before Kill returns.
  process_.waitForFinished(kLongestStartMs);
}

QString ServeProcess::Log() {
  // Standard error is drained into log_ on each call, so text read once stays available to later
  // calls.
  log_ += QString::fromLocal8Bit(process_.readAllStandardError());
  return log_;
}

bool ServeProcess::WaitForLog(const QString &text, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!Log().contains(text)) {
    // The deadline and exit checks come only after the newest text has been searched, so a last
    // line before exit still counts.
    if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
    process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
  }
  return true;
}

std::vector<LoggedFrame> ServeProcess::Frames() const {
  return ReadFrameLog(FrameLogPath().toStdString());
}

QString ServeProcess::FrameLogPath() const { return folder_ + QStringLiteral("/frames.log"); }

ServeClient::ServeClient(quint16 port) {
  socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
  socket_.waitForConnected(kLongestStartMs);
}

QString ServeClient::Ask(const QString &message) {
  socket_.write((message + QLatin1Char('\n')).toUtf8());
  socket_.waitForBytesWritten(kLongestStartMs);
  while (!socket_.canReadLine()) {
    // A reply slower than the limit, or a closed connection, gives an empty string.
    if (!socket_.waitForReadyRead(kLongestStartMs)) return {};
  }
  // readLine keeps the newline; trimmed removes it along with surrounding white space.
  return QString::fromUtf8(socket_.readLine()).trimmed();
}
