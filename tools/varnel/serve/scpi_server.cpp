/*
 * Serves SCPI over TCP. QTcpServer's newConnection signal runs Accept, which refuses peers outside
 * the allow list or beyond the client limit. Each admitted socket gets a Connection owning a
 * session whose output is written back to that socket. Both readyRead and bytesWritten call Pump,
 * which feeds the session in chunks only while it is not waiting and the socket's unsent output
 * stays below kOutputLimit. DeviceChanged restarts reading once sessions stop waiting.
 * connections_ owns each Connection, keyed by its socket; Drop and Close disconnect the handlers
 * before the socket is deleted later.
 */
#include "scpi_server.h"

#include <array>
#include <iostream>

namespace varnel::serve {
namespace {

// Qt stops taking bytes from the kernel when this much is unread, so a client that sends
// faster than its messages are carried out is held back by TCP itself.
constexpr qint64 kReadBufferSize = 64 * 1024;
// No more is read from a client while this much of its answers waits to be sent.
constexpr qint64 kOutputLimit = 256 * 1024;
// This is the amount read from a socket and handed to the session at a time.
constexpr std::size_t kReadChunk = 4096;

/// The address as IPv4 when it is an IPv4 address seen through an IPv6 socket.
QHostAddress Plain(const QHostAddress &address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4) : address;
}

}  // namespace

std::string AddressText(const QHostAddress &address, quint16 port) {
  const QHostAddress plain = Plain(address);
  const std::string host = plain.toString().toStdString();
  const bool v6 = plain.protocol() == QAbstractSocket::IPv6Protocol;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

ScpiServer::ScpiServer(ServerOptions options, VarnelDevice &device)
    : options_(std::move(options)), device_(device) {
  // The connection uses server_ as its context object, so it ends when server_ is destroyed.
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
}

ScpiServer::~ScpiServer() { Close(); }

std::string ScpiServer::Listen() {
  // An empty string signals success.
  if (server_.listen(options_.address, options_.port)) return {};
  return server_.errorString().toStdString();
}

std::string ScpiServer::Where() const {
  return AddressText(server_.serverAddress(), server_.serverPort());
}

void ScpiServer::Close() {
  server_.close();
  for (auto &[socket, connection] : connections_) {
    // The handlers are disconnected first, so the disconnected signal from abort cannot reach Drop
    // while this loop walks connections_.
    QObject::disconnect(socket, nullptr, &server_, nullptr);
    // The flush hands buffered answers to the socket before abort discards whatever is left.
    socket->flush();
    socket->abort();
    socket->deleteLater();
    Log(connection->peer + " closed: the server is stopping");
  }
  connections_.clear();
}

void ScpiServer::Accept() {
  // The loop drains every pending connection each time the signal fires.
  while (QTcpSocket *socket = server_.nextPendingConnection()) {
    const std::string peer = AddressText(socket->peerAddress(), socket->peerPort());
    std::string refusal;
    if (!Allowed(socket->peerAddress())) {
      refusal = "not in the --allow list";
    } else if (connections_.size() >= options_.maxClients) {
      refusal = std::to_string(connections_.size()) + " clients are connected, as many as " +
                "--max-clients allows";
    }
    if (!refusal.empty()) {
      Log(peer + " refused: " + refusal);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setReadBufferSize(kReadBufferSize);
    // The write callback captures the socket itself, so the session's answers go straight to that
    // socket's buffer.
    auto connection = std::make_unique<Connection>(Connection{socket, peer, nullptr});
    connection->session = std::make_unique<scpi::Session>(
        VarnelDevice::Commands(), device_, [socket](std::string_view text) {
          socket->write(text.data(), static_cast<qint64>(text.size()));
        });
    connection->session->onError = [this, peer](std::string_view entry) {
      Log(peer + ": " + std::string(entry));
    };
    // The reference is taken before the move. The unique_ptr keeps the Connection at a fixed
    // address, so the lambdas can hold it until Drop disconnects them and erases the entry.
    Connection &added = *connection;
    connections_.emplace(socket, std::move(connection));
    QObject::connect(socket, &QTcpSocket::readyRead, &server_, [this, &added] { Pump(added); });
    // Pumping again as output drains resumes reading once the unsent output falls below the limit.
    QObject::connect(socket, &QTcpSocket::bytesWritten, &server_, [this, &added] { Pump(added); });
    QObject::connect(socket, &QTcpSocket::disconnected, &server_, [this, socket] { Drop(socket); });
    Log(peer + " connected (" + std::to_string(connections_.size()) + " of " +
        std::to_string(options_.maxClients) + ")");
  }
}

bool ScpiServer::Allowed(const QHostAddress &address) const {
  if (options_.allowed.empty()) return true;
  const QHostAddress plain = Plain(address);
  for (const auto &subnet : options_.allowed) {
    if (plain.isInSubnet(subnet)) return true;
  }
  return false;
}

void ScpiServer::Pump(Connection &connection) {
  std::array<char, kReadChunk> buffer;
  // Reading stops while the session waits or while too much output is unsent. The unread bytes
  // stay in the socket and, through the read buffer limit, hold the client back.
  while (!connection.session->Waiting() && connection.socket->bytesToWrite() < kOutputLimit) {
    const qint64 count = connection.socket->read(buffer.data(), buffer.size());
    // A count of 0 means nothing more is buffered; -1 means a read error.
    if (count <= 0) break;
    connection.session->Receive({buffer.data(), static_cast<std::size_t>(count)});
  }
}

void ScpiServer::Drop(QTcpSocket *socket) {
  const auto found = connections_.find(socket);
  // A socket that is not in the map is ignored.
  if (found == connections_.end()) return;
  Log(found->second->peer + " disconnected");
  // Nothing may reach the connection's handlers once it is gone; the socket goes later.
  QObject::disconnect(socket, nullptr, &server_, nullptr);
  connections_.erase(found);
  socket->deleteLater();
}

void ScpiServer::DeviceChanged() {
  // The keys are copied and each one is looked up again, so a connection erased while another is
  // being served is skipped rather than reached through a stale iterator.
  std::vector<QTcpSocket *> sockets;
  for (const auto &entry : connections_) sockets.push_back(entry.first);
  for (QTcpSocket *socket : sockets) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) continue;
    found->second->session->OperationChanged();
    Pump(*found->second);
  }
}

void ScpiServer::Log(const std::string &line) const {
  // In quiet mode every log line is dropped.
  if (!options_.quiet) std::cerr << "varnel serve: " << line << '\n';
}

}  // namespace varnel::serve
