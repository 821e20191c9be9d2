// scpi_connection.h - one client of `varnel serve`: its socket, its session and its idle timer.
// The socket is read and written directly rather than through Qt's socket classes, which close
// both directions as soon as the client closes its own: a client that sends its messages and then
// shuts its write side (a one-shot script, `nc -N`) still gets every answer, completions included,
// before the connection closes.
#pragma once

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "connection_device.h"
#include "control_connection.h"
#include "scpi/session.h"
#include "varnel_device.h"

namespace varnel::serve {

class ScpiConnection {
 public:
  /// Why the connection ended, for the log: "disconnected", "closed: idle for 600 s ...".
  using ClosedHandler = std::function<void(ScpiConnection &connection, const std::string &why)>;

  /// Where the client connected from and to: `peer` for the log, and the addresses the control
  /// connection takes (the client's) and listens on (the data listener's).
  struct Endpoints {
    std::string peer;
    QHostAddress client;
    QHostAddress listener;
  };

  /// Takes the connected socket `fd` and makes it non-blocking. `idleTimeout` 0: never idle.
  /// `closed` is called once, when the connection has ended; the owner then destroys it later,
  /// never from within that call.
  ScpiConnection(int fd, Endpoints endpoints, VarnelDevice &device,
                 std::chrono::seconds idleTimeout, ClosedHandler closed);
  /// Closes the socket.
  ~ScpiConnection();
  ScpiConnection(const ScpiConnection &) = delete;
  ScpiConnection &operator=(const ScpiConnection &) = delete;

  const std::string &peer() const { return endpoints_.peer; }
  /// Called after every error the session queues, with its formatted entry.
  void OnError(std::function<void(std::string_view)> log) { session_->onError = std::move(log); }
  /// The device's state changed: a waiting *OPC? may answer, and reading may go on.
  void DeviceChanged();
  /// Sends what the socket takes at once of the answers still to be sent, and closes (at
  /// shutdown).
  void Shut(const std::string &why);

 private:
  /// Reads while the session takes more; ends the connection once the client has closed its
  /// side and every message received before was answered.
  void Pump();
  void Queue(std::string_view text);
  /// SYSTem:COMMunicate:TCPip:CONTrol?: the control connection's port, listened on from the first
  /// time it is asked for.
  scpi::Result ControlPort();
  /// DCL on the control connection: what arrived on the socket and the session's input, wait and
  /// answers not yet sent are dropped (the rest of an answer partly sent goes out whole, so that
  /// the client reads no half line), and reading goes on.
  void DeviceClear();
  void DiscardArrived();
  void DropUnsent();
  /// `count` bytes of the answers went out.
  void Sent(std::size_t count);
  /// Sends what the socket takes now; the rest waits until it is writable.
  void WriteOut();
  /// An idle connection (nothing received or sent for the timeout and no message in hand) ends.
  /** Bytes moved: the idle time counts from now (no timeout: nothing to count). */
  void RestartIdleClock();
  void IdleTimeout();
  void End(const std::string &why);

  int fd_;
  Endpoints endpoints_;
  std::chrono::seconds idleTimeout_;
  ClosedHandler closed_;
  std::string output_;
  std::deque<std::size_t> answerLengths_;  // of each answer in output_, in order
  std::size_t firstAnswerSent_ = 0;        // how much of the first of them went out
  bool peerFinished_ = false;              // the client shut its write side
  bool ended_ = false;
  QSocketNotifier readable_;
  QSocketNotifier writable_;
  QTimer idle_;
  ControlListener control_;
  ConnectionDevice device_;
  std::unique_ptr<scpi::Session> session_;
};

}  // namespace varnel::serve
