#include "scpi_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <iostream>

namespace varnel::serve {
namespace {

/// The address as IPv4 when it is an IPv4 address seen through an IPv6 socket.
QHostAddress Plain(const QHostAddress &address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4) : address;
}

/// A listening socket that hands over each accepted socket's descriptor as it is, for a
/// connection that reads and writes it itself.
class DescriptorServer : public QTcpServer {
 public:
  explicit DescriptorServer(std::function<void(int)> accepted) : accepted_(std::move(accepted)) {}

 protected:
  void incomingConnection(qintptr fd) override { accepted_(static_cast<int>(fd)); }

 private:
  std::function<void(int)> accepted_;
};

/// The address and port of the other end of a connected socket.
std::pair<QHostAddress, quint16> PeerOf(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0) return {};
  const auto *any = reinterpret_cast<const sockaddr *>(&peer);
  const quint16 port =
      ntohs(peer.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(any)->sin6_port
                                       : reinterpret_cast<const sockaddr_in *>(any)->sin_port);
  return {QHostAddress(any), port};
}

}  // namespace

std::string AddressText(const QHostAddress &address, quint16 port) {
  const QHostAddress plain = Plain(address);
  const std::string host = plain.toString().toStdString();
  const bool v6 = plain.protocol() == QAbstractSocket::IPv6Protocol;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

ScpiServer::ScpiServer(ServerOptions options)
    : options_(std::move(options)),
      server_(std::make_unique<DescriptorServer>([this](int fd) { Accept(fd); })) {}

ScpiServer::~ScpiServer() { Close(); }

std::string ScpiServer::Listen() {
  if (!server_->listen(options_.address, options_.port)) {
    return server_->errorString().toStdString();
  }
  server_->pauseAccepting();
  return {};
}

void ScpiServer::Serve(VarnelDevice &device) {
  device_ = &device;
  server_->resumeAccepting();
}

std::string ScpiServer::Where() const {
  return AddressText(server_->serverAddress(), server_->serverPort());
}

void ScpiServer::Close() {
  closing_ = true;
  server_->close();
  for (const auto &entry : connections_) entry.second->Shut("closed: the server is stopping");
  connections_.clear();
  retired_.clear();
}

void ScpiServer::Accept(int fd) {
  const auto [address, port] = PeerOf(fd);
  const std::string peer = AddressText(address, port);
  std::string refusal;
  if (!Allowed(address)) {
    refusal = "not in the --allow list";
  } else if (connections_.size() >= options_.maxClients) {
    refusal = std::to_string(connections_.size()) + " clients are connected, as many as " +
              "--max-clients allows";
  }
  if (!refusal.empty()) {
    Log(peer + " refused: " + refusal);
    close(fd);
    return;
  }
  auto connection = std::make_unique<ScpiConnection>(
      fd, ScpiConnection::Endpoints{peer, address, server_->serverAddress()}, *device_,
      options_.idleTimeout,
      [this](ScpiConnection &ended, const std::string &why) { Closed(ended, why); });
  connection->OnError([this, peer](scpi::Error error, std::string_view entry) {
    // The device logs the instrument's loss and its return, once each; the -241 of every command
    // refused in between would repeat that line for each retry of a script.
    if (error == scpi::Error::kHardwareMissing) return;
    Log(peer + ": " + std::string(entry));
  });
  ScpiConnection *key = connection.get();
  connections_.emplace(key, std::move(connection));
  Log(peer + " connected (" + std::to_string(connections_.size()) + " of " +
      std::to_string(options_.maxClients) + ")");
}

bool ScpiServer::Allowed(const QHostAddress &address) const {
  if (options_.allowed.empty()) return true;
  const QHostAddress plain = Plain(address);
  for (const auto &subnet : options_.allowed) {
    if (plain.isInSubnet(subnet)) return true;
  }
  return false;
}

// The place is free at once; the connection itself goes once the call that ended it returned.
void ScpiServer::Closed(ScpiConnection &connection, const std::string &why) {
  Log(connection.peer() + " " + why);
  if (closing_) return;  // Close destroys them all
  const auto found = connections_.find(&connection);
  if (found == connections_.end()) return;
  retired_.push_back(std::move(found->second));
  connections_.erase(found);
  QTimer::singleShot(0, server_.get(), [this] { retired_.clear(); });
}

void ScpiServer::DeviceChanged() {
  std::vector<ScpiConnection *> open;
  for (const auto &entry : connections_) open.push_back(entry.first);
  for (ScpiConnection *connection : open) {
    // One that ended meanwhile is no longer among them.
    if (connections_.contains(connection)) connection->DeviceChanged();
  }
}

void ScpiServer::Log(const std::string &line) const {
  if (options_.quiet) return;
  const std::string name = options_.instrument.empty() ? "" : options_.instrument + ": ";
  std::cerr << "varnel serve: " + name + line + '\n';
}

}  // namespace varnel::serve
