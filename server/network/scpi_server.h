// scpi_server.h - the network side of `varnel serve`: listens on one TCP port, admits or refuses
// each client (--allow, --max-clients) and keeps a ScpiConnection for each it admits, telling them
// when the device changed. Runs in the thread of the Qt event loop; the instrument itself is the
// worker's.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scpi/raw_socket_port.h"
#include "scpi_connection.h"
#include "varnel_device.h"

namespace varnel::serve {

struct ServerOptions {
  QHostAddress address{QHostAddress::LocalHost};
  quint16 port = scpi::kRawSocketPort;
  std::vector<std::pair<QHostAddress, int>> allowed;  // subnets; empty lets anyone in
  std::size_t maxClients = 8;
  // A connection that has sent and been sent nothing for this long, with no message of its
  // still in hand, is closed (0: never).
  std::chrono::seconds idleTimeout{600};
  bool quiet = false;      // no log lines
  std::string instrument;  // the serial number that names the instrument in the log
};

class ScpiServer {
 public:
  explicit ScpiServer(ServerOptions options);
  ~ScpiServer();
  ScpiServer(const ScpiServer &) = delete;
  ScpiServer &operator=(const ScpiServer &) = delete;

  /// Starts listening; clients that connect wait until Serve. \returns an empty text, or the
  /// reason it could not.
  std::string Listen();
  /// Takes clients, serving `device`, which must outlive the server.
  void Serve(VarnelDevice &device);
  /// The address and port listened on, as "127.0.0.1:5025" or "[::1]:5025".
  std::string Where() const;
  /// Stops accepting and closes every connection, sending what was still to be sent.
  void Close();
  /// Tells every session that the device's state changed, and reads on where a session
  /// stopped waiting.
  void DeviceChanged();
  /// One line on stderr, "varnel serve: " before it (nothing with --quiet).
  void Log(const std::string &line) const;

 private:
  /// Takes the connection on socket `fd`, or refuses it and says why.
  void Accept(int fd);
  bool Allowed(const QHostAddress &address) const;
  /// Forgets a connection that ended, once the call that ended it has returned.
  void Closed(ScpiConnection &connection, const std::string &why);

  ServerOptions options_;
  VarnelDevice *device_ = nullptr;
  std::unique_ptr<QTcpServer> server_;
  std::map<ScpiConnection *, std::unique_ptr<ScpiConnection>> connections_;
  std::vector<std::unique_ptr<ScpiConnection>> retired_;  // ended, to be destroyed
  bool closing_ = false;
};

/// "host:port" of an address, with brackets around an IPv6 one.
std::string AddressText(const QHostAddress &address, quint16 port);

}  // namespace varnel::serve
