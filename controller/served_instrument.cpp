#include "served_instrument.h"

#include <QDeadlineTimer>

#include "instrument_model.h"
#include "scpi/error_queue.h"

namespace {

// Bounded waits: the window is blocked meanwhile. A server that has just started reads the
// calibration (about 5 s) before it answers anyone.
constexpr int kLongestConnectMs = 5000;
constexpr int kLongestAnswerMs = 15000;

// Questionable status bit 9: set while the server's instrument is away (unplugged, a hub reset).
constexpr int kInstrumentAwayBit = 1 << 9;

// Who answers *IDN?, and whether its instrument is there, in one exchange.
const char kServerCheck[] = "*IDN?;:STAT:QUES:COND?";
// Frequency and level in one program message: the server sets them as one tone. *OPC? answers
// once that tone is on the wire; the first entry of the error queue comes with it.
const char kToneMessage[] = "FREQ %1 HZ;POW %2 DBM;*OPC?;:SYST:ERR?";
const char kNextError[] = "SYST:ERR?";

const char kNoServer[] =
    "No varnel serve answers at %1 (%2). Start it there, or check the address, then try again.";
const char kNotVarnel[] =
    "Something answers at %1, but not varnel serve: it answered \"%2\" to *IDN?.";
const char kNoInstrument[] =
    "The varnel serve at %1 answers, but holds no instrument: its instrument %2 is away (it "
    "refuses tones with %3 \"Hardware missing\"). Plug the instrument in again at that PC, where "
    "the server looks for it every second, then try again.";

/** The failure of a connection attempt or of an exchange, in words. */
QString SocketFailure(const QTcpSocket &socket, int waitedMs) {
  switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
      return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError:
      return QStringLiteral("host not found");
    case QAbstractSocket::RemoteHostClosedError:
      return QStringLiteral("the server closed the connection");
    case QAbstractSocket::SocketTimeoutError:
      return QStringLiteral("no answer within %1 s").arg(waitedMs / 1000);
    default:
      return socket.errorString();
  }
}

/** *IDN? answers "maker,model,serial,version". */
bool IsVarnel(const QString &identity) {
  const varnel::InstrumentModel &model = varnel::InstrumentInUse();
  const QString expected = QString::fromUtf8(model.maker.data(), model.maker.size()) + u',' +
                           QString::fromUtf8(model.model.data(), model.model.size()) + u',';
  return identity.startsWith(expected);
}

}  // namespace

ServedInstrument::ServedInstrument(const quorvel::ServerAddress &address)
    : address_(address), lostBecause_(QStringLiteral("not connected yet")) {}

int ServedInstrument::Initialize() { return Reach().isEmpty() ? 0 : kNoAnswer; }

int ServedInstrument::SetTone(sweeplib::Tone tone) {
  const std::optional<QString> answer =
      Ask(QString::fromLatin1(kToneMessage).arg(tone.hz).arg(tone.dbm));
  if (!answer) return kNoAnswer;
  const qsizetype separator = answer->indexOf(u';');
  if (separator < 0) {
    Disconnect(QStringLiteral("it answered \"%1\" to a tone").arg(*answer));
    return kNoAnswer;
  }
  return FirstRefusal(answer->mid(separator + 1));
}

Reopening ServedInstrument::Reopen() {
  const QString whyNot = Reach();
  return {whyNot.isEmpty(), false, whyNot};
}

QString ServedInstrument::Way() const {
  return QStringLiteral("the connection to varnel serve at ") + Location();
}

QString ServedInstrument::Location() const { return QString::fromStdString(address_.Text()); }

// A connection that looks open may lead to a server that has gone: the check then fails, and one
// new connection tells whether another server took its place.
QString ServedInstrument::Reach() {
  if (socket_.state() == QAbstractSocket::ConnectedState) {
    const QString whyNot = CheckServer();
    if (socket_.state() == QAbstractSocket::ConnectedState) return whyNot;
  }
  socket_.abort();
  socket_.connectToHost(QString::fromStdString(address_.host), address_.port);
  if (!socket_.waitForConnected(kLongestConnectMs)) {
    Disconnect(SocketFailure(socket_, kLongestConnectMs));
    return NoServer();
  }
  socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  return CheckServer();
}

QString ServedInstrument::CheckServer() {
  const std::optional<QString> answer = Ask(QString::fromLatin1(kServerCheck));
  if (!answer) return NoServer();
  const QString identity = answer->section(u';', 0, -2);
  if (!IsVarnel(identity)) {
    Disconnect(QStringLiteral("not varnel serve"));
    return QString::fromUtf8(kNotVarnel).arg(Location(), *answer);
  }
  if ((answer->section(u';', -1).toInt() & kInstrumentAwayBit) == 0) return {};
  return QString::fromUtf8(kNoInstrument)
      .arg(Location(), identity.section(u',', 2, 2))
      .arg(static_cast<int>(scpi::Error::kHardwareMissing));
}

std::optional<QString> ServedInstrument::Ask(const QString &message) {
  if (socket_.state() != QAbstractSocket::ConnectedState) return std::nullopt;
  socket_.write(message.toLatin1() + '\n');
  const QDeadlineTimer deadline(kLongestAnswerMs);
  while (!socket_.canReadLine()) {
    if (!socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      Disconnect(SocketFailure(socket_, kLongestAnswerMs));
      return std::nullopt;
    }
  }
  return QString::fromLatin1(socket_.readLine()).trimmed();
}

// Errors are negative; the instrument's warnings (201 "Level not reached") are positive and mean
// the tone went out. The queue is emptied so that the next tone's first entry is its own.
int ServedInstrument::FirstRefusal(QString entry) {
  int refusal = 0;
  for (std::size_t read = 0; read <= scpi::ErrorQueue::kCapacity; ++read) {
    bool isNumber = false;
    const int number = entry.section(u',', 0, 0).toInt(&isNumber);
    if (!isNumber) {
      Disconnect(QStringLiteral("it answered \"%1\" to SYSTem:ERRor?").arg(entry));
      return kNoAnswer;
    }
    if (number == 0) return refusal;
    if (number < 0 && refusal == 0) refusal = number;
    const std::optional<QString> next = Ask(QString::fromLatin1(kNextError));
    if (!next) return kNoAnswer;
    entry = *next;
  }
  return refusal;
}

void ServedInstrument::Disconnect(const QString &cause) {
  lostBecause_ = cause;
  socket_.abort();
}

QString ServedInstrument::NoServer() const {
  return QString::fromUtf8(kNoServer).arg(Location(), lostBecause_);
}
