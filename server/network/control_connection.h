// control_connection.h - the control connection of one data connection. A raw socket has no
// device clear of its own (GPIB's DCL, VXI-11's device_clear), so a client whose data connection
// waits on something that will not come (an *OPC? during an endless list) has no way out of the
// wait there: its ABORt would queue behind the *OPC?. Bench generators give such a client a second
// socket, whose port the data connection's SYSTem:COMMunicate:TCPip:CONTrol? answers; the line
// DCL on it clears the data connection, which then takes input again, and is answered DCL.
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace varnel::serve {

class ControlListener {
 public:
  /// Listens on `address` (the data listener's) once asked for its port, and admits one
  /// connection at a time, from `client` (the data connection's client) only. `clear` carries
  /// out the device clear of the data connection; DCL is answered once it has returned.
  ControlListener(QHostAddress address, QHostAddress client, std::function<void()> clear);
  ~ControlListener();
  ControlListener(const ControlListener &) = delete;
  ControlListener &operator=(const ControlListener &) = delete;

  /// The port it listens on, an ephemeral one opened on the first call and the same after.
  /// \returns it, or why it cannot listen.
  std::variant<quint16, std::string> Port();
  /// Stops listening and closes the control connection (the data connection has ended).
  void Close();

 private:
  void Accept();
  /// Carries out each whole line that arrived: DCL, or an error line naming what it takes.
  void ReadLines();

  QHostAddress address_;
  QHostAddress client_;
  std::function<void()> clear_;
  std::unique_ptr<QTcpServer> listener_;
  QTcpSocket *control_ = nullptr;  // a child of the listener, freed once disconnected
};

}  // namespace varnel::serve
