// `varnel serve` with its default driver, our libftdi1 backend, on the emulated bus: the chip
// unplugged while it is served and plugged in again. umockdev's testbed sends its "add" to the
// udev monitors of the processes that run in it, so the server hears of the return as it would
// from udev, and the log names the look that found the instrument; the timed looks are set an hour
// apart, so none of them can be the one. The test runs with the preload
// library (ctest sets LD_PRELOAD), which the testbed's uevents go through and the server inherits;
// the chip stays in this process.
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
    FtdiChip &chip = testbed.Plug({.serial = kSerial, .description = "Varnel RF source"});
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
    // The testbed announces a device it adds, and the chip's replug once more: two adds, one look.
    QCOMPARE(log.count(QStringLiteral("was plugged in")), 1);
    ExpectServed(chip, *client);
  }

 private:
  /// Serves `chip` with the default driver, sets a tone, unplugs the chip and sets another,
  /// which fails with -241.
  void ServeAndLose(UsbTestbed &testbed, FtdiChip &chip, ServeProcess &server,
                    std::optional<ServeClient> &client) {
    QVERIFY2(UsbTestbed::PreloadActive(), "run it with LD_PRELOAD=libumockdev-preload.so (ctest)");
    server.SetEnv(QStringLiteral("VARNEL_D2XX"), QString());  // the default driver
    server.SetEnv(QStringLiteral("UMOCKDEV_DIR"), QString::fromStdString(testbed.RootDir()));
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
  void ExpectServed(FtdiChip &chip, ServeClient &client) {
    QCOMPARE(client.Ask(QStringLiteral("FREQ 300 MHZ;*OPC?;:SYST:ERR?;:STAT:QUES:COND?")),
             QStringLiteral("1;0,\"No error\";0"));
    QCOMPARE(chip.Instrument().frequencyCount, 30'000'000u);
  }
};

QTEST_GUILESS_MAIN(ServeOverUsb)
#include "serve_over_usb_test.moc"
