// `varnel serve` with its default driver, our libftdi1 backend, on the emulated bus: a chip
// unplugged while it is served and plugged in again, alone or beside another that is served on.
// umockdev's testbed sends its "add" to the udev monitors of the processes that run in it, so the
// server hears of the return as it would from udev, and the log names the look that found the
// instrument; the timed looks are set an hour apart, so none of them can be the one. The test runs
// with the preload library (ctest sets LD_PRELOAD), which the testbed's uevents go through and the
// server inherits; the chip stays in this process.
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "serve_process.h"
#include "usb_testbed.h"

using varnel::ftdi_usb::FtdiChip;
using varnel::ftdi_usb::UsbTestbed;

namespace {

constexpr int kWaitMs = 30000;
constexpr char kSerial[] = "VRN00001";
constexpr char kDescription[] = "Varnel RF source";
// Two chips served by one server: the one replugged, and the one served on beside it.
const QString kKeptSerial = QStringLiteral("VRN00001");
const QString kRepluggedSerial = QStringLiteral("VRN00002");
// A tone set, every error since the last ask (none), and the questionable condition (none).
const QString kUntroubled = QStringLiteral("1;0,\"No error\";0");

/// Sets the tone of `megahertz` and asks whether anything went wrong since the last ask.
QString AskTone(ServeClient &client, int megahertz) {
  return client.Ask(QStringLiteral("FREQ %1 MHZ;*OPC?;:SYST:ERR?;:STAT:QUES:COND?").arg(megahertz));
}

}  // namespace

class ServeOverUsb : public QObject {
  Q_OBJECT

 private slots:
  void anInstrumentPluggedInAgainIsFoundOnUdevsAddAndServed() {
    UsbTestbed testbed;  // outlives the server, whose USB requests it answers
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    // Timed looks an hour apart: only the look udev's add asks for can find the instrument.
    server.SetEnv(QStringLiteral("VARNEL_SERVE_TIMED_LOOK_S"), QStringLiteral("3600"));
    FtdiChip &chip = testbed.Plug({.serial = kSerial, .description = kDescription});
    std::optional<ServeClient> client;
    ServeAndLose(testbed, chip, server, client);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(server.WaitForLog(QStringLiteral("udev: the USB device 0403:6001 at bus 001 device "
                                              "002 was unplugged"),
                               kWaitMs),
             qPrintable(server.Log()));

    testbed.Replug(chip);
    const QString back = QStringLiteral(
        "the instrument VRN00001 is back (saved calibration image kept); the tone of 200000000 Hz "
        "at -10 dBm set again (found on udev's arrival)");
    QVERIFY2(server.WaitForLog(back, kWaitMs), qPrintable(server.Log()));
    const QString log = server.Log();
    const qsizetype arrival = log.indexOf(QStringLiteral(
        "udev: the USB device 0403:6001 at bus 001 device 003 was plugged in; looking for the "
        "instrument VRN00001 now"));
    QVERIFY2(arrival >= 0 && arrival < log.indexOf(back), qPrintable(log));
    // The testbed announces a device it adds, and the chip's replug once more: two adds, one look.
    QCOMPARE(log.count(QStringLiteral("was plugged in")), 1);
    ExpectServed(chip, *client);
  }

  // Each instrument has its own link and worker: the other's loss, udev's events and the look
  // its return starts must not reach this one's link, its error queue or its status.
  void anotherInstrumentUnpluggedAndBackLeavesThisOneServedThroughout() {
    UsbTestbed testbed;
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    server.SetEnv(QStringLiteral("VARNEL_SERVE_TIMED_LOOK_S"), QStringLiteral("3600"));
    FtdiChip &kept =
        testbed.Plug({.serial = kKeptSerial.toStdString(), .description = kDescription});
    FtdiChip &replugged =
        testbed.Plug({.serial = kRepluggedSerial.toStdString(), .description = kDescription});
    OnTheBus(testbed, server);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(server.StartForEach({kKeptSerial, kRepluggedSerial}), qPrintable(server.Log()));
    QVERIFY2(server.PortOf(kKeptSerial) != server.PortOf(kRepluggedSerial),
             qPrintable(server.Log()));
    ServeClient keptClient(server.PortOf(kKeptSerial));
    ServeClient client(server.PortOf(kRepluggedSerial));
    QCOMPARE(AskTone(keptClient, 110), kUntroubled);
    QCOMPARE(AskTone(client, 100), kUntroubled);

    testbed.Unplug(replugged);
    QVERIFY(AskTone(client, 200).startsWith(QStringLiteral("1;-241,")));
    QVERIFY2(server.WaitForLog(kRepluggedSerial + QStringLiteral(": the USB link to the instrument "
                                                                 "VRN00002 was lost"),
                               kWaitMs),
             qPrintable(server.Log()));
    QCOMPARE(AskTone(keptClient, 120), kUntroubled);
    QVERIFY(AskTone(client, 210).startsWith(QStringLiteral("1;-241,")));

    testbed.Replug(replugged);
    const QString back = kRepluggedSerial + QStringLiteral(
                                                ": the instrument VRN00002 is back (saved "
                                                "calibration image kept); the tone of 200000000 Hz "
                                                "at -10 dBm set again (found on udev's arrival)");
    KeepAskingUntilLogged(server, keptClient, back);
    if (QTest::currentTestFailed()) return;
    const QString log = server.Log();
    const qsizetype arrival = log.indexOf(QRegularExpression(
        QStringLiteral("VRN00002: udev: the USB device 0403:6001 at bus 001 device \\d+ was "
                       "plugged in; looking for the instrument VRN00002 now")));
    QVERIFY2(arrival >= 0 && arrival < log.indexOf(back), qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("was plugged in")), 1);
    QVERIFY2(!log.contains(QStringLiteral("VRN00001: the USB link")), qPrintable(log));
    ExpectServed(replugged, client);

    // The event register keeps a bit that rose at any ask since it was last read.
    QCOMPARE(keptClient.Ask(QStringLiteral("STAT:QUES?")), QStringLiteral("0"));
    QCOMPARE(AskTone(keptClient, 400), kUntroubled);
    QCOMPARE(kept.Instrument().frequencyCount, 40'000'000u);
  }

 private:
  /// Points `server` at the testbed's bus with the default driver.
  static void OnTheBus(UsbTestbed &testbed, ServeProcess &server) {
    QVERIFY2(UsbTestbed::PreloadActive(), "run it with LD_PRELOAD=libumockdev-preload.so (ctest)");
    server.SetEnv(QStringLiteral("VARNEL_D2XX"), QString());  // the default driver
    server.SetEnv(QStringLiteral("UMOCKDEV_DIR"), QString::fromStdString(testbed.RootDir()));
  }

  /// Sets tone after tone through `client`, each one untroubled, until the log of `server` holds
  /// `text`, so that the tones meet whatever the server does until then.
  static void KeepAskingUntilLogged(ServeProcess &server, ServeClient &client,
                                    const QString &text) {
    constexpr int kBetweenAsksMs = 20;
    const QDeadlineTimer deadline(kWaitMs);
    for (int megahertz = 130; !server.WaitForLog(text, kBetweenAsksMs); ++megahertz) {
      QVERIFY2(!deadline.hasExpired(), qPrintable(server.Log()));
      QVERIFY2(AskTone(client, megahertz) == kUntroubled, qPrintable(server.Log()));
    }
  }

  /// Serves `chip` with the default driver, sets a tone, unplugs the chip and sets another,
  /// which fails with -241.
  void ServeAndLose(UsbTestbed &testbed, FtdiChip &chip, ServeProcess &server,
                    std::optional<ServeClient> &client) {
    OnTheBus(testbed, server);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    client.emplace(server.Port());
    QCOMPARE(client->Ask(QStringLiteral("FREQ 100 MHZ;*OPC?")), QStringLiteral("1"));
    testbed.Unplug(chip);
    QCOMPARE(client->Ask(QStringLiteral("FREQ 200 MHZ;*OPC?")), QStringLiteral("1"));
    QVERIFY(client->Ask(QStringLiteral("SYST:ERR?")).startsWith(QStringLiteral("-241,")));
    QVERIFY2(server.WaitForLog(QStringLiteral("was lost at the tone of 200000000 Hz at -10 dBm; "
                                              "looking for it"),
                               kWaitMs),
             qPrintable(server.Log()));
  }

  /// Tones go out again and the link-lost bit is clear.
  static void ExpectServed(FtdiChip &chip, ServeClient &client) {
    QCOMPARE(AskTone(client, 300), kUntroubled);
    QCOMPARE(chip.Instrument().frequencyCount, 30'000'000u);
  }
};

QTEST_GUILESS_MAIN(ServeOverUsb)
#include "serve_over_usb_test.moc"
