// The real Quorvel on an Xvfb display, on an instrument that a real `varnel serve` holds on
// 127.0.0.1 (Quorvel --connect), beside the same sweeps run on this PC's USB: the same tones in
// the same order at the same ticks, but for the frequencies the local path rounds through a 32-bit
// float; and a server killed mid-sweep, reported, started again on its port, and Retry sets the
// tone. Times are checked from below only.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <functional>

#include "quorvel_session.h"
#include "serve_process.h"

namespace {

constexpr int kStartupMs = 30000;  // the local calibration read alone takes about 5.1 s

std::vector<InstrumentFrame> FramesOf(const ServeProcess &server) {
  std::vector<InstrumentFrame> frames;
  for (const LoggedFrame &frame : server.Frames()) {
    frames.push_back({frame.microseconds, QString::fromStdString(frame.bytes),
                      QString::fromStdString(frame.decoded)});
  }
  return frames;
}

/** Served and local tones, tone by tone: the server tunes to the exact 10 Hz the window asked
 *  for; the local path only differs where the Hz went through a float, and then by less than a
 *  step from the float's value. The levels are the same. */
void ExpectSameTones(const std::vector<ReceivedTone> &served,
                     const std::vector<ReceivedTone> &local, const std::vector<qint64> &asked) {
  QCOMPARE(served.size(), asked.size());
  QCOMPARE(local.size(), asked.size());
  for (size_t k = 0; k < asked.size(); ++k) {
    QCOMPARE(served[k].hz, asked[k]);
    QCOMPARE(served[k].attenuator, local[k].attenuator);
    const double throughFloat = static_cast<float>(asked[k]);
    if (throughFloat == static_cast<double>(asked[k])) {
      QCOMPARE(local[k].hz, asked[k]);
    } else {
      QVERIFY2(std::abs(static_cast<double>(local[k].hz) - throughFloat) < 10,
               qPrintable(QStringLiteral("tone %1: %2 Hz locally").arg(k).arg(local[k].hz)));
    }
  }
}

}  // namespace

class ServedEndToEnd : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(display_.IsRunning(), "Xvfb did not start"); }

  // 10 Hz steps at 2400 MHz: the first is a float's exact value, the others are not.
  void aFrequencySweepGoesOutAsItDoesLocally() {
    const std::vector<qint64> asked{2'400'000'000, 2'400'000'010, 2'400'000'020, 2'400'000'030};
    const auto sweep = [this](QuorvelSession &quorvel, const QString &) {
      StartFrequencySweep("2400", "0.00001", "2400.00003", "200", quorvel);
    };
    std::vector<ReceivedTone> local;
    RunLocally(sweep, asked.size(), local);
    std::vector<ReceivedTone> served;
    RunServed(sweep, asked.size(), served);
    ExpectSameTones(served, local, asked);
    ExpectTicksNotBeforeTheirTime(local, 200);
    ExpectTicksNotBeforeTheirTime(served, 200);
  }

  void aFileSweepGoesOutAsItDoesLocally() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("levels.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Frequency MHz;Level dBm\r\n100;-10\r\n2400,00001;-20\r\n1200;-5;marker\r\n");
    file.close();
    const auto sweep = [this, path](QuorvelSession &quorvel, const QString &title) {
      StartFileSweep(path, "300", title, quorvel);
    };
    std::vector<ReceivedTone> local;
    RunLocally(sweep, 3, local);
    std::vector<ReceivedTone> served;
    RunServed(sweep, 3, served);
    ExpectSameTones(served, local, {100'000'000, 2'400'000'010, 1'200'000'000});
    ExpectTicksNotBeforeTheirTime(local, 300);
    ExpectTicksNotBeforeTheirTime(served, 300);
  }

  // Killed after three tones of a sweep: the next tick's tone is refused and the box offers Retry;
  // a server started again on the same port takes the tone that Retry sets.
  void aServerKilledMidSweepIsReportedAndRetrySetsTheToneOnTheNextOne() {
    QTemporaryDir folder;
    ServeProcess server(folder.filePath(QStringLiteral("first")));
    QDir(folder.path()).mkpath(QStringLiteral("first"));
    QDir(folder.path()).mkpath(QStringLiteral("again"));
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    const quint16 port = server.Port();
    const QString title = QStringLiteral("Quorvel - 127.0.0.1:%1").arg(port);
    QuorvelSession quorvel(display_);
    quorvel.Start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY2(quorvel.WaitForWindow(title, kStartupMs), "the window did not appear");
    StartFrequencySweep("100", "1", "200", "200", quorvel);
    QTRY_VERIFY_WITH_TIMEOUT(TonesAfterStartup(FramesOf(server)).size() >= 3, 10000);
    server.Kill();
    const qint64 lastTakenHz = TonesAfterStartup(FramesOf(server)).back().hz;

    // The box carries the program's name, the window the server's address besides.
    QTRY_COMPARE_WITH_TIMEOUT(quorvel.ShownWindows().size(), qsizetype{1}, 10000);
    QCOMPARE(quorvel.ShownWindows(title).size(), qsizetype{1});
    ServeProcess restarted(folder.filePath(QStringLiteral("again")));
    QVERIFY2(restarted.Start(port), qPrintable(restarted.Log()));
    QCOMPARE(quorvel.Xdotool({"windowfocus", "--sync", quorvel.ShownWindows().last()}), 0);
    Keys({"Return"}, quorvel);  // Retry, the box's default button

    QTRY_VERIFY_WITH_TIMEOUT(FramesOf(restarted).size() >= 2, 10000);
    const std::vector<InstrumentFrame> frames = FramesOf(restarted);
    const qint64 retriedHz = frames.front().decoded.section(u' ', 2, 2).toLongLong();
    // The tick after the kill, or, when the kill came while a tone's answer was on its way, that
    // tone again.
    QVERIFY2(retriedHz == lastTakenHz + 1'000'000 || retriedHz == lastTakenHz,
             qPrintable(frames.front().decoded));
    QTRY_COMPARE_WITH_TIMEOUT(quorvel.ShownWindows().size(), qsizetype{0}, 5000);
    // The sweep stayed stopped: the retried tone is the only one.
    QTest::qWait(3 * 200);
    QCOMPARE(FramesOf(restarted).size(), size_t{2});
    QVERIFY(quorvel.Close(title));
    QCOMPARE(quorvel.WaitForExit(), 0);
  }

 private:
  /** Starts a sweep in the window with this title. */
  using Sweep = std::function<void(QuorvelSession &, const QString &)>;

  void RunLocally(const Sweep &sweep, size_t tones, std::vector<ReceivedTone> &received) {
    QuorvelSession quorvel(display_);
    quorvel.Start();
    QVERIFY2(quorvel.WaitForWindow(QStringLiteral("Quorvel"), kStartupMs),
             "the window did not appear");
    sweep(quorvel, QStringLiteral("Quorvel"));
    QTRY_VERIFY_WITH_TIMEOUT(TonesAfterStartup(quorvel.InstrumentLog()).size() >= tones, 10000);
    QTest::qWait(3 * 300);
    QVERIFY(quorvel.Close());
    QCOMPARE(quorvel.WaitForExit(), 0);
    received = TonesAfterStartup(quorvel.InstrumentLog());
  }

  void RunServed(const Sweep &sweep, size_t tones, std::vector<ReceivedTone> &received) {
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    const QString title = QStringLiteral("Quorvel - 127.0.0.1:%1").arg(server.Port());
    QuorvelSession quorvel(display_);
    quorvel.Start({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(server.Port())});
    QVERIFY2(quorvel.WaitForWindow(title, kStartupMs), "the window did not appear");
    sweep(quorvel, title);
    QTRY_VERIFY_WITH_TIMEOUT(TonesAfterStartup(FramesOf(server)).size() >= tones, 10000);
    QTest::qWait(3 * 300);
    QVERIFY(quorvel.Close(title));
    QCOMPARE(quorvel.WaitForExit(), 0);
    received = TonesAfterStartup(FramesOf(server));
  }

  XvfbDisplay display_;
};

QTEST_GUILESS_MAIN(ServedEndToEnd)
#include "served_e2e_test.moc"
