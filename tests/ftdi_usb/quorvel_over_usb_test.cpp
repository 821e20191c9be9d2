// The real Quorvel with its default driver, our libftdi1 backend, on the emulated bus under
// Xvfb: at start it reads the calibration over USB and sets the stored single tone, which the
// chip's instrument receives as one frequency and one attenuator frame. Only Quorvel gets the
// preload library (QUORVEL_PRELOAD); the chip stays in this process, Xvfb and the X tools as
// they are.
#include <QtTest>
#include <algorithm>

#include "calibration.h"
#include "calibration_memory.h"
#include "quorvel_session.h"
#include "usb_testbed.h"

using varnel::ftdi_usb::FtdiChip;
using varnel::ftdi_usb::UsbTestbed;

class QuorvelOverUsb : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(display_.IsRunning(), "Xvfb did not start"); }

  void startupReadsTheCalibrationOverUsbAndSetsTheStoredTone() {
    UsbTestbed testbed;  // outlives Quorvel, whose USB requests it answers
    QuorvelSession quorvel(display_);
    {
      QSettings stored(quorvel.SettingsPath(), QSettings::IniFormat);
      stored.setValue(QStringLiteral("Singletone/Frequency"), QStringLiteral("250"));
      stored.setValue(QStringLiteral("Singletone/Amplitude"), QStringLiteral("-20"));
    }
    varnel::sim::SimSettings instrument;
    instrument.logPath = (quorvel.Folder() + QStringLiteral("/instrument.log")).toStdString();
    FtdiChip &chip =
        testbed.Plug({.serial = "VRN00001", .description = "Varnel RF source"}, instrument);
    quorvel.SetEnv(QStringLiteral("VARNEL_D2XX"), QString());  // the default driver
    quorvel.SetEnv(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUORVEL_PRELOAD));
    quorvel.SetEnv(QStringLiteral("UMOCKDEV_DIR"), QString::fromStdString(testbed.RootDir()));
    quorvel.Start();
    QVERIFY2(quorvel.WaitForWindow(), "the window did not appear");
    QVERIFY(quorvel.Close());
    const int status = quorvel.WaitForExit();
    QVERIFY2(status == 0,
             qPrintable(
                 QStringLiteral("exit status %1, output:\n%2").arg(status).arg(quorvel.Output())));

    const std::vector<InstrumentFrame> log = quorvel.InstrumentLog();
    QCOMPARE(log.size(), size_t{1026});
    const auto isRead = [](const InstrumentFrame &frame) {
      return frame.decoded.startsWith(u"READ ");
    };
    QVERIFY2(std::all_of(log.begin(), log.begin() + 1024, isRead),
             "something other than the calibration read came first");
    const int code = varnel::SelectAttenuatorCode(instrument.calibration, 250e6, -20.0);
    QCOMPARE(log[1024].decoded, QStringLiteral("FREQ 25000000 250000000 Hz"));
    QCOMPARE(log[1025].decoded, QStringLiteral("ATTN %1").arg(code));
    QCOMPARE(chip.Instrument().frequencyCount, 25'000'000u);
    QCOMPARE(int{chip.Instrument().attenuatorCode}, code);
  }

 private:
  XvfbDisplay display_;
};

QTEST_GUILESS_MAIN(QuorvelOverUsb)
#include "quorvel_over_usb_test.moc"
