// serve_process.h - a `varnel serve` on the virtual instrument, on a loopback port, for the tests
// of its clients: started with the example calibration image (no 5 s read), its frames logged.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <map>
#include <vector>

#include "frame_log_reader.h"

class ServeProcess {
 public:
  /** `folder` takes its frame log and its saved states. */
  explicit ServeProcess(const QString &folder);
  ~ServeProcess();
  ServeProcess(const ServeProcess &) = delete;
  ServeProcess &operator=(const ServeProcess &) = delete;

  /** Adds or replaces a variable of the server's environment (before Start). */
  void SetEnv(const QString &name, const QString &value);
  /** Starts it listening on 127.0.0.1:`port`, 0 for a free one, and waits (a bounded time) until
   *  it serves. \returns false when it did not; Log() then says why. */
  bool Start(quint16 port = 0);
  /** Starts it with --config, a line for each of `serials` on a free port of 127.0.0.1 with the
   *  example calibration image, and waits (a bounded time) until it serves them all.
   *  \returns false when it did not; Log() then says why. */
  bool StartForEach(const QStringList &serials);
  /** The port it listens on, once started: its first instrument's. */
  quint16 Port() const { return port_; }
  /** The port it serves `serial` on, once started; 0 when it serves it not. */
  quint16 PortOf(const QString &serial) const;
  /** Ends it with SIGKILL, as a crash would: it closes nothing in order. */
  void Kill();
  /** What it wrote on stderr so far. */
  QString Log();
  /** Waits (at most `timeoutMs`) until its stderr holds `text`. \returns whether it did. */
  bool WaitForLog(const QString &text, int timeoutMs);
  std::vector<LoggedFrame> Frames() const;
  QString FrameLogPath() const;

 private:
  /** Runs it with `arguments` after "serve" and waits until it listens for `instruments`
   *  instruments. */
  bool Launch(const QStringList &arguments, std::size_t instruments);
  /** Notes the port of each instrument the log says it listens for. */
  void ReadPorts();

  QString folder_;
  QProcessEnvironment environment_;
  QProcess process_;
  QString log_;
  quint16 port_ = 0;
  std::map<QString, quint16> ports_;  // by serial
};

/** One SCPI connection to a server on 127.0.0.1, a line at a time, each wait bounded. */
class ServeClient {
 public:
  explicit ServeClient(quint16 port);
  /** Sends `message` and returns its answer line; empty when none came. */
  QString Ask(const QString &message);

 private:
  QTcpSocket socket_;
};
