// Start-up: the instrument check by the time the calibration read takes, the end without an
// instrument, and the run of the main window with one.
#include <QFile>
#include <QSplashScreen>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <map>

#include "quorvel_app.h"
#include "window_fixture.h"

namespace {

/** Counts paints of the start-up notice. */
class PaintCounter : public QObject {
 public:
  // Installed on the application, so paint events for every widget, the start-up notice included,
  // pass through eventFilter; the destructor removes it again so that the filter never outlives
  // the counter.
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  int splashPaints = 0;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Only a Paint event whose receiver is a QSplashScreen counts; other widgets' paints go by
    // uncounted.
    if (event->type() == QEvent::Paint && qobject_cast<QSplashScreen *>(watched)) ++splashPaints;
    // The base class answers false, so every event goes on to its receiver and counting never
    // holds a paint back.
    return QObject::eventFilter(watched, event);
  }
};

/** Closes the main window as soon as it is shown, noting the titles of every window shown then. */
class MainWindowCloser {
 public:
  MainWindowCloser() {
    // Each poll, which runs only while an event loop turns, looks for the window titled "Quorvel";
    // until that window shows, nothing is noted.
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      const QWidgetList shown = VisibleWindows();
      const auto main = std::find_if(shown.begin(), shown.end(), [](const QWidget *window) {
        return window->windowTitle() == u"Quorvel";
      });
      if (main == shown.end()) return;
      // All visible windows are noted at the moment the main window is found, so a notice still up
      // beside it would appear in titles; once the window is closed and hidden, later polls no
      // longer find it.
      for (const QWidget *window : shown) titles << window->windowTitle();
      (*main)->close();
    });
    poll_.start(5);
  }
  QStringList titles;

 private:
  QTimer poll_;
};

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test function and data row, so a window left open fails the row that left it
  // and not a later one.
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), "a test left a window open"); }

  // t0 is the clock before the calibration read and t1 the clock after it. Below 5 ms counts as
  // absent, 5 to 99 ms as commands taken but no answer, and 100 ms or more as answered.
  void detection_data() {
    QTest::addColumn<uint>("t0");
    QTest::addColumn<uint>("t1");
    QTest::addColumn<QString>("detected");
    QTest::newRow("99 ms: no answer, commands taken") << 1000u << 1099u << "unread";
    QTest::newRow("100 ms: present") << 1000u << 1100u << "answered";
    QTest::newRow("no time at all") << 5u << 5u << "absent";
    QTest::newRow("4 ms: less than the pause after a command") << 5u << 9u << "absent";
    QTest::newRow("5 ms: the pause after one command") << 5u << 10u << "unread";
    QTest::newRow("a full calibration read") << 0u << 5120u << "answered";
    // The wrap rows expect the elapsed time to be the 32-bit difference t1 - t0: 0x53 - 0xFFFFFFF0
    // is 0x63, that is 99 ms, and 0x54 gives 100 ms.
    QTest::newRow("99 ms across the wrap") << 0xFFFFFFF0u << 0x53u << "unread";
    QTest::newRow("100 ms across the wrap") << 0xFFFFFFF0u << 0x54u << "answered";
    QTest::newRow("4 ms across the wrap") << 0xFFFFFFFEu << 0x2u << "absent";
    // 0x400 - 0xFFFFF000 wraps to 0x1400, which is 5120 ms, a full read.
    QTest::newRow("t1 smaller after a long read across the wrap")
        << 0xFFFFF000u << 0x400u << "answered";
    QTest::newRow("counter at its end") << 0xFFFFFF9Cu << 0u << "answered";
    // 0 - 100 wraps to 4294967196 ms, far past 100, so a clock that went back reads as answered.
    QTest::newRow("a counter that went back counts as wrapped") << 100u << 0u << "answered";
  }
  void detection() {
    QFETCH(uint, t0);
    QFETCH(uint, t1);
    QFETCH(QString, detected);
    // at() throws for a name that is not in this map, so a misspelt kind in the data table fails
    // the row.
    const std::map<QString, quorvel::Detection> kinds = {
        {"answered", quorvel::Detection::kAnswered},
        {"unread", quorvel::Detection::kCalibrationUnread},
        {"absent", quorvel::Detection::kAbsent}};
    RecordingInstrument instrument;
    FakeClock clock;
    clock.now = t0;
    // The fake instrument moves the clock from t0 to t1 while it reads, so the read alone takes t1
    // - t0.
    instrument.duringReadCalData = [&] { clock.now = t1; };
    QVERIFY(DetectInstrument(instrument, clock) == kinds.at(detected));
    // DetectInstrument must make exactly one call to the instrument, the read, and no other.
    QCOMPARE(instrument.calls, (std::vector<QString>{"ReadCalData"}));
  }

  // The read blocks the program for about 5 s before any window exists: a notice says why.
  void aNoticeIsOnTheScreenAndPaintedWhileTheCalibrationIsRead_data() {
    QTest::addColumn<uint>("readMs");
    QTest::newRow("an instrument answers") << 5120u;
    QTest::newRow("none answers") << 0u;
  }
  void aNoticeIsOnTheScreenAndPaintedWhileTheCalibrationIsRead() {
    QFETCH(uint, readMs);
    WindowFixture fixture;
    FakeClock clock;
    PaintCounter paints;
    QStringList windowsDuringRead;
    int paintsBeforeRead = 0;
    // Both values are taken inside the read while it blocks: which windows are up at that moment,
    // and how many times the notice was painted before the read began.
    fixture.instrument.duringReadCalData = [&] {
      for (const QWidget *window : VisibleWindows()) windowsDuringRead << window->windowTitle();
      paintsBeforeRead = paints.splashPaints;
      clock.now += readMs;
    };
    // Starts as "none", so a box that is never shown fails the comparison with an empty list.
    QStringList windowsUnderTheBox{"none"};
    fixture.messages.whileShown = [&] {
      windowsUnderTheBox.clear();
      for (const QWidget *window : VisibleWindows()) windowsUnderTheBox << window->windowTitle();
    };
    // Closes the main window once it shows; without it, an answering instrument would leave
    // InitInstance running the window.
    MainWindowCloser closer;
    CQuorvelApp app(fixture.Services(), clock);

    // InitInstance returns false in both rows; with an answering instrument it has first run the
    // main window until the closer closed it.
    QVERIFY(!app.InitInstance());

    // The notice, titled "Quorvel: starting", is the only window up during the read.
    QCOMPARE(windowsDuringRead, QStringList{"Quorvel: starting"});
    QVERIFY2(paintsBeforeRead > 0, "the notice was not painted before the read began");
    // Once the read has ended the notice is gone: the main window, or the box alone, follows.
    if (readMs >= 100)
      QCOMPARE(closer.titles, QStringList{"Quorvel"});
    else
      QCOMPARE(windowsUnderTheBox, QStringList{});
  }

  // Without an instrument, and with one that takes the read's commands but answers none (or
  // stops answering), the program ends before any window, saying which it was.
  void withoutAnsweringInstrumentOnlyTheMessageShows_data() {
    QTest::addColumn<uint>("readMs");
    QTest::addColumn<QString>("message");
    QTest::newRow("no instrument") << 0u << "Quorvel not found";
    QTest::newRow("the first command taken, no answer")
        << 5u << "An instrument answered, but its calibration memory could not be read.";
    QTest::newRow("answers that stop after 19 commands")
        << 99u << "An instrument answered, but its calibration memory could not be read.";
  }
  void withoutAnsweringInstrumentOnlyTheMessageShows() {
    QFETCH(uint, readMs);
    QFETCH(QString, message);
    WindowFixture fixture;
    const QByteArray stored = "[Singletone]\nFrequency=123\n";
    fixture.WriteSettingsFile(stored);
    const QDateTime modified = QFileInfo(fixture.SettingsPath()).lastModified();
    FakeClock clock;
    // A start other than 0 checks that only the time the read takes counts, not the clock's own
    // value.
    clock.now = 77;
    fixture.instrument.duringReadCalData = [&] { clock.now += readMs; };
    // Stays -1 if no box appears, so a missing box fails the comparison with 0.
    int windowsWhileShown = -1;
    fixture.messages.whileShown = [&] {
      windowsWhileShown = static_cast<int>(VisibleWindows().size());
    };
    CQuorvelApp app(fixture.Services(), clock);

    QVERIFY(!app.InitInstance());

    QCOMPARE(app.ExitCode(), 1);
    QCOMPARE(fixture.messages.shown.size(), 1u);
    QCOMPARE(fixture.messages.shown[0].text, message);
    QCOMPARE(fixture.messages.shown[0].icon, platform::MessageIcon::Error);
    QCOMPARE(windowsWhileShown, 0);
    // Initialize comes before the read, and no tone is set when no instrument answers.
    QCOMPARE(fixture.instrument.calls, (std::vector<QString>{"Initialize", "ReadCalData"}));
    QFile file(fixture.SettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The settings file keeps its bytes and its modification time, and no other file appears
    // beside it, so nothing is saved when the program ends this way.
    QCOMPARE(file.readAll(), stored);
    QCOMPARE(QFileInfo(fixture.SettingsPath()).lastModified(), modified);
    QCOMPARE(QDir(fixture.ConfigFolder() + "/Orvanta").entryList(QDir::Files),
             QStringList{"Quorvel.ini"});
  }

  void withoutInstrumentNoSettingsFileAppears() {
    WindowFixture fixture;
    FakeClock clock;
    CQuorvelApp app(fixture.Services(), clock);
    QVERIFY(!app.InitInstance());
    // Nothing moves the clock during this read, so no time passes and the run ends as it does
    // without an instrument; the settings folder must not even be made.
    QVERIFY(!QFileInfo::exists(fixture.ConfigFolder() + "/Orvanta"));
  }

  void withInstrumentTheWindowRunsUntilClosed() {
    WindowFixture fixture;
    FakeClock clock;
    // 5120 ms is a full calibration read, far past the 100 ms that counts as answered.
    fixture.instrument.duringReadCalData = [&] { clock.now += 5120; };
    MainWindowCloser closer;
    CQuorvelApp app(fixture.Services(), clock);

    QVERIFY(!app.InitInstance());

    QCOMPARE(app.ExitCode(), 0);
    QCOMPARE(closer.titles, QStringList{"Quorvel"});
    QCOMPARE(fixture.instrument.calls,
             (std::vector<QString>{"Initialize", "ReadCalData", "SetTone"}));
    // After the read, exactly one tone is set: 500 MHz at -10 dBm.
    QCOMPARE(fixture.instrument.tones, (std::vector<Tone>{{500000000.0f, -10.0f}}));
    QVERIFY(fixture.messages.shown.empty());
    QVERIFY2(QFile::exists(fixture.SettingsPath()), "closing the window saved nothing");
  }
};

QUORVEL_TEST_MAIN(StartupTest)
#include "startup_test.moc"
