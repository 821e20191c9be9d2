// serve_process.h - a `varnel serve` on the virtual instrument, on a loopback port, for the tests
// of its clients: started with the example calibration image (no 5 s read), its frames logged.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTcpSocket>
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
  /** The port it listens on, once started. */
  quint16 Port() const { return port_; }
  /** Ends it with SIGKILL, as a crash would: it closes nothing in order. */
  void Kill();
  /** What it wrote on stderr so far. */
  QString Log();
  /** Waits (at most `timeoutMs`) until its stderr holds `text`. \returns whether it did. */
  bool WaitForLog(const QString &text, int timeoutMs);
  std::vector<LoggedFrame> Frames() const;
  QString FrameLogPath() const;

 private:
  QString folder_;
  QProcessEnvironment environment_;
  QProcess process_;
  QString log_;
  quint16 port_ = 0;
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
