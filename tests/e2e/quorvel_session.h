// End-to-end harness: the real Quorvel on an Xvfb display of its own, with the virtual instrument
// and an empty settings folder. A test makes one XvfbDisplay, then one QuorvelSession per start
// of the program (each start reads the calibration for about 5 s).
//
//   XvfbDisplay display;                        // Xvfb on a free display number
//   QuorvelSession quorvel(display);            // settings, instrument log: in a temporary folder
//   quorvel.Start();                            // add env with quorvel.SetEnv() before
//   QVERIFY(quorvel.WaitForWindow());
//   quorvel.Xdotool({"key", "Tab"});            // keyboard to the window (it has the X focus)
//   quorvel.Close();                            // WM_DELETE_WINDOW, as a window manager sends it
//   QCOMPARE(quorvel.WaitForExit(), 0);
//   quorvel.InstrumentLog();  quorvel.Settings().value("Singletone/Frequency");
//
// Below the session: the tones a sweep set, read from the instrument's frame log, the checks
// every sweep test makes of them, and the keyboard paths that start a sweep (each step QCOMPAREd).
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>
#include <vector>

/** An Xvfb server for the life of the object. */
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  bool IsRunning() const { return !name_.isEmpty(); }
  /** ":N" */
  QString Name() const { return name_; }

 private:
  QProcess server_;
  QString name_;
};

/** One frame the virtual instrument received. */
struct InstrumentFrame {
  qint64 microseconds;  // CLOCK_MONOTONIC
  QString bytes;        // "46 80 F0 FA 02 C0"
  QString decoded;      // "FREQ 50000000 500000000 Hz", "ATTN 19", "READ 12", "BAD ..."
};

class QuorvelSession {
 public:
  explicit QuorvelSession(const XvfbDisplay &display);
  ~QuorvelSession();

  /** Adds or replaces a variable of the program's environment (before Start). */
  void SetEnv(const QString &name, const QString &value);
  /** Starts the program with these arguments (such as --connect 127.0.0.1:5025). */
  void Start(const QStringList &arguments = {});
  /** Waits for a shown window with this title; it then holds the X input focus. */
  bool WaitForWindow(const QString &title = QStringLiteral("Quorvel"), int timeoutMs = 30000);
  /** Runs xdotool on the program's display. \returns its exit status. */
  int Xdotool(const QStringList &arguments);
  /** Presses keys (xdotool's names: "Tab", "shift+Tab", "space") one after another, 60 ms apart,
   *  as a person would. \returns xdotool's exit status. */
  int Keys(std::initializer_list<const char *> keys);
  /** Types `text`, 40 ms a character. \returns xdotool's exit status. */
  int Type(const QString &text);
  /** Sends WM_DELETE_WINDOW to the window with this title. */
  bool Close(const QString &title = QStringLiteral("Quorvel"));
  /** \returns the X ids of the shown windows with this title, bottom to top: a message box has
   *  the program's title and lies above the window it was shown over. */
  QStringList ShownWindows(const QString &title = QStringLiteral("Quorvel"));
  /** \returns true when the shown window with this title shows more than one colour. */
  bool Painted(const QString &title);
  /** \returns the program's exit status, or -1 when it had not ended in time or crashed. */
  int WaitForExit(int timeoutMs = 15000);

  std::vector<InstrumentFrame> InstrumentLog() const;
  QString SettingsPath() const;
  std::unique_ptr<QSettings> Settings() const;
  QString Output() const { return output_; }
  QString Folder() const { return folder_.path(); }

  static QString BinaryDir();

 private:
  /** Runs a helper program with the program's environment. \returns its exit status, -1 when it
   *  did not end normally in time; `output` takes what it printed. */
  int RunTool(const QString &program, const QStringList &arguments, QString *output = nullptr);

  const XvfbDisplay &display_;
  QTemporaryDir folder_;
  QProcessEnvironment environment_;
  QProcess program_;
  QString output_;
};

/** One tone as the instrument received it: its frequency frame, and the attenuator frame after it.
 */
struct ReceivedTone {
  qint64 frequencyUs;
  qint64 attenuatorUs;
  qint64 hz;           // as the frequency frame carries it: steps x 10
  QString frequency;   // "FREQ 10000000 100000000 Hz"
  QString attenuator;  // "ATTN 14"
};

/** The tones set after the start-up tone, in order, from frames decoded as "FREQ <steps> <hz> Hz"
 *  and "ATTN <code>"; a FREQ frame without its ATTN is left out. */
std::vector<ReceivedTone> TonesAfterStartup(const std::vector<InstrumentFrame> &log);

/** Tick k of a sweep set its tone no sooner than k Step times after the start tone was set: the
 *  timer starts after that tone's attenuator frame. Nor does a tone begin before the last ended. */
void ExpectTicksNotBeforeTheirTime(const std::vector<ReceivedTone> &tones, qint64 stepTimeMs);

/** QuorvelSession::Keys and ::Type, their exit status QCOMPAREd to 0. */
void Keys(std::initializer_list<const char *> keys, QuorvelSession &quorvel);
void Type(const QString &text, QuorvelSession &quorvel);

/** From the start-up focus on Apply: types the sweep's fields and presses its Start button,
 *  which keeps the focus. The tab order follows the template: 1003 Start frequency, 1008 Start,
 *  1009 Loop, 1010 Step frequency, 1011 Stop frequency, 1012 Step time. Tab selects a field's
 *  whole text, so typing replaces it. */
void StartFrequencySweep(const char *start, const char *step, const char *stop,
                         const char *stepTimeMs, QuorvelSession &quorvel);

/** From the start-up focus on Apply in the window with this title: Open... (the last control of
 *  the tab order), the file typed in its dialog, then the Step time, and Start. */
void StartFileSweep(const QString &path, const char *stepTimeMs, const QString &title,
                    QuorvelSession &quorvel);
