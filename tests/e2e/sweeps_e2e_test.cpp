// The real Quorvel with the virtual instrument on an Xvfb display, driven by the keyboard alone:
// a frequency sweep and a file sweep, checked tone by tone and tick by tick in the instrument's
// frame log, and a frequency sweep during which the instrument is unplugged. Times are checked from
// below only: a tick never comes before its place in the schedule (timer start + k x Step time).
#include <QFile>
#include <QtTest>
#include <algorithm>

#include "quorvel_session.h"

namespace {

constexpr int kStartupMs = 30000;  // the calibration read alone takes about 5.1 s

QString FreqFrame(qint64 hz) { return QStringLiteral("FREQ %1 %2 Hz").arg(hz / 10).arg(hz); }

QStringList Frequencies(const std::vector<ReceivedTone> &tones) {
  QStringList frames;
  for (const ReceivedTone &tone : tones) frames << tone.frequency;
  return frames;
}

}  // namespace

class SweepsEndToEnd : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(display_.IsRunning(), "Xvfb did not start"); }

  void aFrequencySweepStartedFromTheKeyboard() {
    QuorvelSession quorvel(display_);
    quorvel.Start();
    QVERIFY2(quorvel.WaitForWindow(QStringLiteral("Quorvel"), kStartupMs),
             "the window did not appear");

    StartFrequencySweep("100", "1", "103", "200", quorvel);

    QTRY_VERIFY_WITH_TIMEOUT(TonesAfterStartup(quorvel.InstrumentLog()).size() >= 4, 10000);
    QTest::qWait(3 * 200);  // a fifth tone would have come by now
    QVERIFY(quorvel.Close());
    QCOMPARE(quorvel.WaitForExit(), 0);

    const std::vector<ReceivedTone> tones = TonesAfterStartup(quorvel.InstrumentLog());
    QCOMPARE(Frequencies(tones), (QStringList{FreqFrame(100000000), FreqFrame(101000000),
                                              FreqFrame(102000000), FreqFrame(103000000)}));
    ExpectTicksNotBeforeTheirTime(tones, 200);
    const auto settings = quorvel.Settings();
    QCOMPARE(settings->value(QStringLiteral("Frequency sweep/Stop Frequency")).toString(),
             QStringLiteral("103"));
  }

  void aFileSweepOfAFileOpenedFromTheKeyboard() {
    QuorvelSession quorvel(display_);
    const QString path = quorvel.Folder() + QStringLiteral("/levels.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Frequency MHz;Level dBm\r\n100;-10\r\n250,5;-20\r\n1200;-5;first marker\r\n");
    file.close();

    quorvel.Start();
    QVERIFY2(quorvel.WaitForWindow(QStringLiteral("Quorvel"), kStartupMs),
             "the window did not appear");
    StartFileSweep(path, "300", QStringLiteral("Quorvel"), quorvel);

    QTRY_VERIFY_WITH_TIMEOUT(TonesAfterStartup(quorvel.InstrumentLog()).size() >= 3, 10000);
    QTest::qWait(3 * 300);
    QVERIFY(quorvel.Close());
    QCOMPARE(quorvel.WaitForExit(), 0);

    const std::vector<ReceivedTone> tones = TonesAfterStartup(quorvel.InstrumentLog());
    QCOMPARE(Frequencies(tones),
             (QStringList{FreqFrame(100000000), FreqFrame(250500000), FreqFrame(1200000000)}));
    ExpectTicksNotBeforeTheirTime(tones, 300);
  }

  // The Step time cleared and retyped while the sweep ticks every 100 ms: no tick shows a message
  // or puts the old value back, the sweep goes on meanwhile, and the close stores what was typed.
  void aStepTimeRetypedWhileASweepRunsIsKept() {
    QuorvelSession quorvel(display_);
    quorvel.Start();
    QVERIFY2(quorvel.WaitForWindow(QStringLiteral("Quorvel"), kStartupMs),
             "the window did not appear");
    StartFrequencySweep("100", "1", "4000", "100", quorvel);
    QTRY_VERIFY_WITH_TIMEOUT(TonesAfterStartup(quorvel.InstrumentLog()).size() >= 2, 10000);

    // From Start (1008): 1009 Loop, 1010 Step frequency, 1011 Stop frequency, 1012 Step time.
    Keys({"Tab", "Tab", "Tab", "Tab", "BackSpace"}, quorvel);
    const size_t tonesWhenCleared = TonesAfterStartup(quorvel.InstrumentLog()).size();
    QTest::qWait(6 * 100);
    QCOMPARE(quorvel.ShownWindows().size(), qsizetype{1});
    QVERIFY2(TonesAfterStartup(quorvel.InstrumentLog()).size() >= tonesWhenCleared + 3,
             "the sweep stopped while the Step time was empty");
    Type(QStringLiteral("2"), quorvel);
    QTest::qWait(3 * 100);
    Type(QStringLiteral("50"), quorvel);
    QTest::qWait(3 * 100);
    QCOMPARE(quorvel.ShownWindows().size(), qsizetype{1});

    QVERIFY(quorvel.Close());
    QCOMPARE(quorvel.WaitForExit(), 0);
    QCOMPARE(quorvel.Settings()->value(QStringLiteral("Frequency sweep/Step Time")).toString(),
             QStringLiteral("250"));
  }

  // The instrument is unplugged after 1033 frames: the calibration read (1024), the start-up tone
  // (2), three whole tones of the sweep and the frequency frame of a fourth.
  void anUnplugDuringAFrequencySweepStopsItAndSaysSo() {
    QuorvelSession quorvel(display_);
    quorvel.SetEnv(QStringLiteral("VARNEL_SIM_FAULT"), QStringLiteral("unplug-after=1033"));
    quorvel.Start();
    QVERIFY2(quorvel.WaitForWindow(QStringLiteral("Quorvel"), kStartupMs),
             "the window did not appear");
    StartFrequencySweep("100", "1", "200", "200", quorvel);

    // The message box carries the program's name, as the window does, and lies above it.
    QTRY_VERIFY_WITH_TIMEOUT(quorvel.ShownWindows().size() == 2, 10000);
    const std::vector<InstrumentFrame> log = quorvel.InstrumentLog();
    QCOMPARE(log.size(), size_t{1033});
    QCOMPARE(log.back().decoded, FreqFrame(103000000));
    const std::vector<ReceivedTone> tones = TonesAfterStartup(log);
    QCOMPARE(Frequencies(tones),
             (QStringList{FreqFrame(100000000), FreqFrame(101000000), FreqFrame(102000000)}));
    // A sweep that went on would show a box of its own on every tick.
    QTest::qWait(5 * 200);
    QCOMPARE(quorvel.ShownWindows().size(), qsizetype{2});
    QCOMPARE(quorvel.InstrumentLog().size(), size_t{1033});

    // The box offers to reconnect; Escape is its Cancel, which leaves the window as it is.
    QCOMPARE(quorvel.Xdotool({"windowfocus", "--sync", quorvel.ShownWindows().last()}), 0);
    Keys({"Escape"}, quorvel);
    QTRY_COMPARE_WITH_TIMEOUT(quorvel.ShownWindows().size(), qsizetype{1}, 5000);
    // The Current frequency (1014, six fields after the Start button that kept the focus) copied
    // into the single-tone frequency (1001), which the close then stores.
    QVERIFY(quorvel.WaitForWindow());
    Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "ctrl+a", "ctrl+c"}, quorvel);
    Keys({"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab",
          "shift+Tab", "shift+Tab", "ctrl+v"},
         quorvel);
    QVERIFY(quorvel.Close());
    QCOMPARE(quorvel.WaitForExit(), 0);
    const qint64 lastSetHz = tones.back().hz;
    const QString lastSetMhz = QString::number(static_cast<double>(lastSetHz) / 1e6, 'f', 6);
    QCOMPARE(quorvel.Settings()->value(QStringLiteral("Singletone/Frequency")).toString(),
             lastSetMhz);
  }

 private:
  XvfbDisplay display_;
};

QTEST_GUILESS_MAIN(SweepsEndToEnd)
#include "sweeps_e2e_test.moc"
