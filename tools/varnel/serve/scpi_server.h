// scpi_server.h - the network side of `varnel serve`: accepts connections on one TCP port, one
// session each, reads what they send and writes what the sessions answer. Runs in the thread of
// the Qt event loop; the instrument itself is the worker's.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scpi/session.h"
#include "varnel_device.h"

namespace varnel::serve {

struct ServerOptions {
  QHostAddress address{QHostAddress::LocalHost};
  quint16 port = 5025;
  std::vector<std::pair<QHostAddress, int>> allowed;  // subnets; empty lets anyone in
  std::size_t maxClients = 8;
  bool quiet = false;  // no log lines
};

class ScpiServer {
 public:
  ScpiServer(ServerOptions options, VarnelDevice &device);
  ~ScpiServer();
  ScpiServer(const ScpiServer &) = delete;
  ScpiServer &operator=(const ScpiServer &) = delete;

  /// Starts listening. \returns an empty text, or the reason it could not.
  std::string Listen();
  /// The address and port listened on, as "127.0.0.1:5025" or "[::1]:5025".
  std::string Where() const;
  /// Stops accepting and closes every connection, sending what was still to be sent.
  void Close();
  /// Tells every session that the device's state changed, and reads on where a session
  /// stopped waiting.
  void DeviceChanged();

 private:
  struct Connection {
    QTcpSocket *socket;
    std::string peer;
    std::unique_ptr<scpi::Session> session;
  };

  void Accept();
  bool Allowed(const QHostAddress &address) const;
  void Pump(Connection &connection);
  void Drop(QTcpSocket *socket);
  void Log(const std::string &line) const;

  ServerOptions options_;
  VarnelDevice &device_;
  QTcpServer server_;
  std::map<QTcpSocket *, std::unique_ptr<Connection>> connections_;
};

/// "host:port" of an address, with brackets around an IPv6 one.
std::string AddressText(const QHostAddress &address, quint16 port);

}  // namespace varnel::serve
