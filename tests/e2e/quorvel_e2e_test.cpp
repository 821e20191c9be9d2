// The real Quorvel with the virtual instrument on an Xvfb display: the notice during the
// calibration read, what reaches the instrument at start, what the window-manager close leaves in
// the settings file, and the exit without instrument.
#include <QFile>
#include <QtTest>
#include <algorithm>

#include "quorvel_session.h"

namespace {

// Window title of the notice shown during the calibration read; ShownWindows and Painted look it
// up by this exact title.
const QString kNotice = QStringLiteral("Quorvel: starting");

}  // namespace

class QuorvelEndToEnd : public QObject {
  Q_OBJECT

 private slots:
  // Every test needs the shared display; without its number nothing can be started.
  void initTestCase() { QVERIFY2(display_.IsRunning(), "Xvfb did not start"); }

  void startupToneReachesInstrumentAndCloseSavesTypedValue() {
    QuorvelSession quorvel(display_);
    quorvel.Start();
    QVERIFY2(quorvel.WaitForWindow(), "the window did not appear");

    // The focus starts on Apply; Tab moves to Singletone Frequency and selects its text.
    QCOMPARE(quorvel.Xdotool({"key", "--delay", "50", "Tab"}), 0);
    // The settings check below expects this text back verbatim, comma and trailing space included,
    // so the field's text is stored unparsed.
    QCOMPARE(quorvel.Xdotool({"type", "--delay", "50", "123,5 "}), 0);
    QVERIFY(quorvel.Close());
    QCOMPARE(quorvel.WaitForExit(), 0);

    // With an empty settings folder the program reads 1024 calibration frames, then sends one FREQ
    // and ATTN pair: the distances check that the tone sits at index 1024 and that nothing follows
    // its ATTN, so closing sends no frame.
    const std::vector<InstrumentFrame> log = quorvel.InstrumentLog();
    const auto tone = std::find_if(log.begin(), log.end(), [](const InstrumentFrame &frame) {
      return frame.decoded == QStringLiteral("FREQ 50000000 500000000 Hz");
    });
    QVERIFY2(tone != log.end(), "the stored single tone never reached the instrument");
    QVERIFY2(std::next(tone) != log.end() &&
                 std::next(tone)->decoded.startsWith(QStringLiteral("ATTN ")),
             "no attenuator code followed the start-up frequency");
    const bool readsFirst = std::all_of(log.begin(), tone, [](const InstrumentFrame &frame) {
      return frame.decoded.startsWith(QStringLiteral("READ "));
    });
    QVERIFY2(readsFirst, "something other than the calibration read came before the start-up tone");
    QCOMPARE(std::distance(log.begin(), tone), 1024);
    QCOMPARE(std::distance(tone, log.end()), 2);

    const auto settings = quorvel.Settings();
    QCOMPARE(settings->value(QStringLiteral("Singletone/Frequency")).toString(),
             QStringLiteral("123,5 "));
    QCOMPARE(settings->value(QStringLiteral("Singletone/Amplitude")).toString(),
             QStringLiteral("-10"));
    QCOMPARE(settings->value(QStringLiteral("Frequency sweep/Step Time")).toString(),
             QStringLiteral("100"));
    QCOMPARE(settings->value(QStringLiteral("File sweep/Loop")).toString(), QStringLiteral("0"));
  }

  // The calibration read blocks the program: whatever its notice shows while READ frames arrive
  // was painted before the read began.
  void aNoticeIsPaintedBeforeTheCalibrationReadAndGoneWithIt() {
    QuorvelSession quorvel(display_);
    quorvel.Start();
    // Waits up to 10 s for the first frame, which marks the calibration read as begun.
    QTRY_VERIFY_WITH_TIMEOUT(!quorvel.InstrumentLog().empty(), 10000);
    QVERIFY2(quorvel.Painted(kNotice), "the notice is not on the screen, or shows nothing");
    // Fewer than 1024 frames means the read was still running when Painted looked, so what it saw
    // was drawn before the read blocked the program.
    QVERIFY2(quorvel.InstrumentLog().size() < 1024,
             "the read ended before the notice was looked at");
    QVERIFY(quorvel.WaitForWindow());
    // Once the main window is up, no shown window may carry the notice's title.
    QVERIFY2(quorvel.ShownWindows(kNotice).isEmpty(), "the notice stayed after the read");
    QVERIFY(quorvel.Close());
    QCOMPARE(quorvel.WaitForExit(), 0);
  }

  void withoutInstrumentOnlyTheMessageShowsAndTheExitStatusSaysSo() {
    QuorvelSession quorvel(display_);
    // Under the absent fault the program shows only a message box with its main window's title;
    // Return dismisses it, and the program must exit with status 1, write no settings file and
    // send no FREQ frame.
    quorvel.SetEnv(QStringLiteral("VARNEL_SIM_FAULT"), QStringLiteral("absent"));
    quorvel.Start();
    QVERIFY2(quorvel.WaitForWindow(), "the message box did not appear");
    QCOMPARE(quorvel.Xdotool({"key", "Return"}), 0);
    QCOMPARE(quorvel.WaitForExit(), 1);
    QVERIFY2(!QFile::exists(quorvel.SettingsPath()),
             "the settings were touched without an instrument");
    const std::vector<InstrumentFrame> log = quorvel.InstrumentLog();
    QVERIFY2(std::none_of(log.begin(), log.end(),
                          [](const InstrumentFrame &frame) {
                            return frame.decoded.startsWith(QStringLiteral("FREQ"));
                          }),
             "a tone was set without an instrument");
  }

 private:
  XvfbDisplay display_;
};

// The test itself opens no window, so it needs no GUI application; Quorvel runs as its own process
// on Xvfb.
QTEST_GUILESS_MAIN(QuorvelEndToEnd)
#include "quorvel_e2e_test.moc"
