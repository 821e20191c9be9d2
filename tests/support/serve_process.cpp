#include "serve_process.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace {

constexpr int kLongestStartMs = 20000;

}  // namespace

ServeProcess::ServeProcess(const QString &folder)
    : folder_(folder), environment_(QProcessEnvironment::systemEnvironment()) {
  environment_.insert(QStringLiteral("VARNEL_D2XX"), QStringLiteral(VARNEL_SIM_LIBRARY));
  environment_.insert(QStringLiteral("VARNEL_SIM_LOG"), FrameLogPath());
  // Saved states go to the test's folder, never the home of whoever runs the tests.
  environment_.insert(QStringLiteral("XDG_STATE_HOME"), folder_ + QStringLiteral("/state"));
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setReadChannel(QProcess::StandardError);  // what waitForReadyRead waits on
}

ServeProcess::~ServeProcess() { Kill(); }

void ServeProcess::SetEnv(const QString &name, const QString &value) {
  environment_.insert(name, value);
}

bool ServeProcess::Start(quint16 port) {
  log_.clear();
  process_.setProcessEnvironment(environment_);
  process_.start(QStringLiteral(VARNEL_TOOL),
                 {QStringLiteral("serve"), QStringLiteral("--listen"),
                  QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--image"),
                  QStringLiteral(VARNEL_CALIBRATION_BIN)});
  if (!process_.waitForStarted(kLongestStartMs)) return false;
  static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
  const QDeadlineTimer deadline(kLongestStartMs);
  while (!deadline.hasExpired()) {
    const QRegularExpressionMatch found = listening.match(Log());
    if (found.hasMatch()) {
      port_ = static_cast<quint16>(found.captured(1).toUInt());
      return true;
    }
    if (process_.state() == QProcess::NotRunning) return false;
    process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
  }
  return false;
}

void ServeProcess::Kill() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(kLongestStartMs);
}

QString ServeProcess::Log() {
  log_ += QString::fromLocal8Bit(process_.readAllStandardError());
  return log_;
}

bool ServeProcess::WaitForLog(const QString &text, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!Log().contains(text)) {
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
    if (!socket_.waitForReadyRead(kLongestStartMs)) return {};
  }
  return QString::fromUtf8(socket_.readLine()).trimmed();
}
