#include "served_instrument.h"

#include <QDeadlineTimer>
#include <QLocale>
#include <algorithm>

#include "instrument_model.h"
#include "level_prediction.h"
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
const char kImageQuery[] = "CAL:DATA?";

const char kOutOfBandText[] = "varnel serve at %1 tunes 0 to %2 MHz only; nothing was sent.";
const char kServerRefused[] = "varnel serve at %1 refused it: %2.";
const char kNoImage[] = "The varnel serve at %1 did not give its calibration image (%2).";
const char kRetryOffer[] =
    "Choose Retry to reach varnel serve at %1 again and set this tone, or Cancel.";

const char kNoServer[] =
    "No varnel serve answers at %1 (%2). Start it there, or check the address, then try again.";
const char kNotVarnel[] =
    "Something answers at %1, but not varnel serve: it answered \"%2\" to *IDN?.";
const char kNoInstrument[] =
    "The varnel serve at %1 answers, but holds no instrument: its instrument %2 is away (it "
    "refuses tones with %3 \"Hardware missing\"). Plug the instrument in again at that PC, where "
    "the server serves it again as soon as it is back, then try again.";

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

/** The highest frequency the server tunes to: the last 10 Hz step below the band's top. */
std::int64_t HighestHz() {
  const varnel::InstrumentModel &model = varnel::InstrumentInUse();
  return model.bandTopHz - model.hzPerStep;
}

/** A number as the server reads it back exactly, in as few digits as that takes. */
QString ExactText(double value) {
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

/** The length of a whole definite-length block answer ("#<n><n digits><bytes>\n") at the start
 *  of `data`, once its header has arrived; nullopt before, or when it is not one (-1). */
std::optional<qsizetype> BlockAnswerSize(const QByteArray &data) {
  if (data.size() < 2) return std::nullopt;
  const int digits = data[1] - '0';
  if (data[0] != '#' || digits < 1 || digits > 9) return -1;
  if (data.size() < 2 + digits) return std::nullopt;
  bool isNumber = false;
  const qsizetype length = data.mid(2, digits).toLongLong(&isNumber);
  return isNumber ? 2 + digits + length + 1 : -1;
}

}  // namespace

ServedInstrument::ServedInstrument(const quorvel::ServerAddress &address)
    : address_(address), lostBecause_(QStringLiteral("not connected yet")) {}

int ServedInstrument::Initialize() { return Reach().isEmpty() ? 0 : kNoAnswer; }

int ServedInstrument::SetTone(sweeplib::Tone tone) {
  refusal_.clear();
  if (tone.hz < 0 || tone.hz > HighestHz()) {
    refusal_ = QString::fromUtf8(kOutOfBandText).arg(Location(), ExactText(HighestHz() / 1e6));
    return kOutOfBand;
  }
  const std::optional<QString> answer =
      Ask(QString::fromLatin1(kToneMessage)
              .arg(QString::number(tone.hz), ExactText(LevelWithinReach(tone.hz, tone.dbm))));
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

// The device library chooses the code whose level lies nearest, however far the level asked for
// lies beyond what the calibration reaches; the server refuses such a level. Asked for the end
// of the span instead, it chooses that same code.
double ServedInstrument::LevelWithinReach(std::int64_t hz, double dbm) const {
  const std::int64_t step = varnel::InstrumentInUse().hzPerStep;
  const auto steps = static_cast<std::uint32_t>((hz + step / 2) / step);  // as the server rounds
  const auto [lowest, highest] = sweeplib::CalibrationSpan(image_, steps);
  return std::clamp(dbm, lowest, highest);
}

QString ServedInstrument::RetryOffer() const {
  return QString::fromUtf8(kRetryOffer).arg(Location());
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
  if ((answer->section(u';', -1).toInt() & kInstrumentAwayBit) == 0) return ReadImage();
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
    if (number < 0 && refusal == 0) {
      refusal = number;
      refusal_ = QString::fromUtf8(kServerRefused).arg(Location(), entry);
    }
    const std::optional<QString> next = Ask(QString::fromLatin1(kNextError));
    if (!next) return kNoAnswer;
    entry = *next;
  }
  return refusal;
}

QString ServedInstrument::ReadImage() {
  const std::optional<QByteArray> block = AskBlock(QString::fromLatin1(kImageQuery));
  if (!block) return QString::fromUtf8(kNoImage).arg(Location(), lostBecause_);
  if (block->size() != static_cast<qsizetype>(image_.size())) {
    Disconnect(
        QStringLiteral("its image has %1 bytes, not %2").arg(block->size()).arg(image_.size()));
    return QString::fromUtf8(kNoImage).arg(Location(), lostBecause_);
  }
  std::copy(block->begin(), block->end(), image_.begin());
  return {};
}

std::optional<QByteArray> ServedInstrument::AskBlock(const QString &message) {
  if (socket_.state() != QAbstractSocket::ConnectedState) return std::nullopt;
  socket_.write(message.toLatin1() + '\n');
  const QDeadlineTimer deadline(kLongestAnswerMs);
  QByteArray data;
  for (;;) {
    data += socket_.readAll();
    const std::optional<qsizetype> size = BlockAnswerSize(data);
    if (size == -1) {
      Disconnect(QStringLiteral("it answered \"%1\" to %2")
                     .arg(QString::fromLatin1(data.left(40)), message));
      return std::nullopt;
    }
    if (size && data.size() >= *size) {
      const int header = 2 + (data[1] - '0');
      return data.mid(header, *size - header - 1);  // without the newline
    }
    if (!socket_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      Disconnect(SocketFailure(socket_, kLongestAnswerMs));
      return std::nullopt;
    }
  }
}

void ServedInstrument::Disconnect(const QString &cause) {
  lostBecause_ = cause;
  socket_.abort();
}

QString ServedInstrument::NoServer() const {
  return QString::fromUtf8(kNoServer).arg(Location(), lostBecause_);
}
