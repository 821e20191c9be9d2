// The window over the device library and the virtual instrument, which unplugs itself at the
// first tone after the start-up tone (unplug-after=1026: the calibration read's 1024 frames and
// the start-up tone's two) and is back a few seconds later (replug-after-ms, set by the test's
// environment). Retry while it is away says so; Retry once it is back sets the tone on it.
#include <QElapsedTimer>
#include <QtTest>

#include "link_access.h"
#include "resource.h"
#include "varnel_instrument.h"
#include "window_fixture.h"

namespace {

const char kStillAway[] =
    "Could not reconnect: the instrument is still not on the USB bus. Plug it in, then set the "
    "tone again.";

constexpr int kLongestWaitForReturnMs = 60000;

void Apply(CQuorvelDlg &dlg, const char *mhz, const char *dbm) {
  dlg.SetDlgItemText(IDC_SINGLETONE_FREQUENCY, QString::fromLatin1(mhz));
  dlg.SetDlgItemText(IDC_SINGLETONE_AMPLITUDE, QString::fromLatin1(dbm));
  dlg.OnBnClickedSingletoneApply();
}

}  // namespace

class ReconnectInstrumentTest : public QObject {
  Q_OBJECT

 private slots:
  void retryReconnectsOnceTheInstrumentIsBack() {
    WindowFixture fixture;
    VarnelInstrument instrument;
    QCOMPARE(instrument.Initialize(), 0);
    const std::string serial = varnel::LinkSerial();
    QVERIFY2(!serial.empty(), "the virtual instrument has a serial number");
    instrument.ReadCalData();
    fixture.profile.SetRegistryKey(QStringLiteral("Orvanta"));
    CQuorvelDlg dlg({instrument, fixture.messages, fixture.profile, fixture.files});
    dlg.Create();
    QVERIFY2(fixture.messages.shown.empty(), "the start-up tone was refused");
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_FREQUENCY), QStringLiteral("500"));

    // Unplugged at this tone's first frame; Retry comes while it is still away.
    bool presentUnderTheOffer = true;
    fixture.messages.whileShown = [&] {
      if (fixture.messages.shown.size() == 1)
        presentUnderTheOffer = varnel::LinkDevicePresent(serial);
    };
    fixture.messages.answers = {platform::IDRETRY};
    Apply(dlg, "200", "-30");
    QVERIFY(!presentUnderTheOffer);
    QCOMPARE(fixture.messages.shown.size(), size_t{2});
    QVERIFY(fixture.messages.shown[0].retryCancel);
    QCOMPARE(fixture.messages.shown[1].text, QString::fromUtf8(kStillAway));
    QVERIFY(varnel::LinkLost() || !varnel::LinkHasDevice());
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_FREQUENCY), QStringLiteral("500"));
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_AMPLITUDE), QStringLiteral("-10"));

    QElapsedTimer waited;
    waited.start();
    while (!varnel::LinkDevicePresent(serial) && waited.elapsed() < kLongestWaitForReturnMs)
      QTest::qWait(20);
    QVERIFY2(varnel::LinkDevicePresent(serial), "the instrument never came back");

    // Back: the same tone again, refused on the closed link, and this time Retry finds it.
    fixture.messages.answers = {platform::IDRETRY};
    Apply(dlg, "200", "-30");
    QCOMPARE(fixture.messages.shown.size(), size_t{3});
    QVERIFY(fixture.messages.shown[2].retryCancel);
    QVERIFY(!varnel::LinkLost());
    QVERIFY(varnel::LinkCalibrationComplete());
    const std::optional<varnel::PresentTone> tone = varnel::LinkPresentTone();
    QVERIFY2(tone.has_value(), "no tone reached the instrument after the reconnect");
    QCOMPARE(tone->tenHzSteps, 20'000'000u);
    QCOMPARE(varnel::LinkSerial(), serial);
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_FREQUENCY), QStringLiteral("200"));
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_AMPLITUDE), QStringLiteral("-30"));
    dlg.close();
  }
};

QUORVEL_TEST_MAIN(ReconnectInstrumentTest)
#include "reconnect_instrument_test.moc"
