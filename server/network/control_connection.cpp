/*
 * Opens a second listener on demand and holds at most one control socket, and only from the data
 * connection's client. Port creates the listener on its first call and returns the same port
 * afterwards. Accept aborts extra and foreign connections. ReadLines runs clear_ and answers each
 * DCL line; any other nonblank line gets an undefined-header error line. A client that sends an
 * overlong line or lets answers pile up unread is aborted.
 */
#include "control_connection.h"

#include "scpi/error_queue.h"

namespace varnel::serve {
namespace {

constexpr QByteArrayView kDeviceClear = "DCL";
// A control line is one word; a client that sends more without a newline is not speaking DCL.
constexpr qint64 kMaxLineLength = 256;
// A client that sends lines and never reads their answers is dropped before they pile up.
constexpr qint64 kMaxUnreadAnswers = 64 * 1024;

}  // namespace

ControlListener::ControlListener(QHostAddress address, QHostAddress client,
                                 std::function<void()> clear)
    : address_(std::move(address)), client_(std::move(client)), clear_(std::move(clear)) {}

ControlListener::~ControlListener() { Close(); }

std::variant<quint16, std::string> ControlListener::Port() {
  if (listener_) return listener_->serverPort();
  auto listener = std::make_unique<QTcpServer>();
  // Port 0 asks the system for an ephemeral port. On failure listener_ stays empty, so the next
  // call tries again.
  if (!listener->listen(address_, 0)) return listener->errorString().toStdString();
  QObject::connect(listener.get(), &QTcpServer::newConnection, [this] { Accept(); });
  listener_ = std::move(listener);
  return listener_->serverPort();
}

void ControlListener::Close() {
  if (listener_) listener_->close();
  if (control_ != nullptr) control_->abort();
}

void ControlListener::Accept() {
  while (QTcpSocket *socket = listener_->nextPendingConnection()) {
    // Tolerant conversion lets an IPv4-mapped IPv6 peer match an IPv4 client address.
    const bool fromClient =
        socket->peerAddress().isEqual(client_, QHostAddress::TolerantConversion);
    // While one control socket is held, any further connection is refused, even from the client.
    if (control_ != nullptr || !fromClient) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    control_ = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, [this] { ReadLines(); });
    QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] {
      // control_ is cleared only if it still points at this socket.
      if (control_ == socket) control_ = nullptr;
      socket->deleteLater();
    });
  }
}

void ControlListener::ReadLines() {
  while (control_ != nullptr && control_->canReadLine()) {
    const QByteArray line = control_->readLine().trimmed();
    if (line.isEmpty()) continue;
    if (line.compare(kDeviceClear, Qt::CaseInsensitive) == 0) {
      clear_();
      // clear_ runs code outside this class, so control_ is checked again before answering.
      if (control_ != nullptr) control_->write("DCL\n");
      continue;
    }
    const std::string error =
        scpi::FormatError(scpi::Error::kUndefinedHeader, "the control connection takes DCL only");
    control_->write((error + '\n').c_str());
  }
  // Checked after the whole lines are taken. For example, 300 bytes left without a newline exceed
  // the 256 limit and end the connection.
  if (control_ != nullptr && (control_->bytesAvailable() > kMaxLineLength ||
                              control_->bytesToWrite() > kMaxUnreadAnswers)) {
    control_->abort();
  }
}

}  // namespace varnel::serve
