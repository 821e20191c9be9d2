// A tone the library refuses (a write to the instrument failed, or the calibration memory was never
// read whole): whichever handler set it, the sweep stops as its Stop stops it, the Current fields
// keep the last tone that reached the instrument, and one box names the tone and the cause and
// offers Retry.
#include <QtTest>
#include <functional>

#include "resource.h"
#include "sweep_window.h"

namespace {

// While instrument.result holds this value every tone is refused. Setting it to 0 lets tones
// through again, as the startup test does.
constexpr int kRefused = 102;

using Steps = std::function<void(SweepWindow &)>;

// Three entries for the file sweep, in order: 100/-10, 250,5/-20, 1200/-5. The 250,5 uses a
// decimal comma.
const QByteArray kThreeEntries = "Frequency MHz;Level dBm\n100;-10\n250,5;-20\n1200;-5\n";

// %1 is the tone as the box names it, e.g. "200 MHz at -30 dBm".
const char kLinkLost[] = "Could not set %1: the USB link to the instrument was lost.";
// Expected while no tone has yet reached the instrument, when either cause is possible.
const char kNothingReached[] =
    "Could not set %1: the calibration memory of the instrument could not be read at start, or the "
    "USB link to the instrument was lost.";
const char kOffer[] =
    "\n\nPlug the instrument in again and choose Retry to reconnect and set this tone, or Cancel.";

// Builds the whole expected box text: the cause with the tone filled in, then the Retry offer.
QString LinkLost(const char *tone) {
  return QString::fromUtf8(kLinkLost).arg(QLatin1String(tone)) + QString::fromUtf8(kOffer);
}

QString NothingReached(const char *tone) {
  return QString::fromUtf8(kNothingReached).arg(QLatin1String(tone)) + QString::fromUtf8(kOffer);
}

// Sweeps from 100 MHz to stop in 1 MHz steps at -10 dBm. Loop is clicked before Start.
void StartFreqsweep(SweepWindow &w, const char *stop, bool loop) {
  w.Type(IDC_FREQSWEEP_START_FREQUENCY, QStringLiteral("100"));
  w.Type(IDC_FREQSWEEP_STOP_FREQUENCY, QString::fromLatin1(stop));
  w.Type(IDC_FREQSWEEP_STEP_FREQUENCY, QStringLiteral("1"));
  w.Type(IDC_FREQSWEEP_AMPLITUDE, QStringLiteral("-10"));
  if (loop) w.Click(IDC_FREQSWEEP_LOOP);
  w.Click(IDC_FREQSWEEP_START);
}

// Sweeps from -30 dBm to stop in 5 dB steps at 500 MHz.
void StartAmplsweep(SweepWindow &w, const char *stop, bool loop) {
  w.Type(IDC_AMPLSWEEP_START_AMPLITUDE, QStringLiteral("-30"));
  w.Type(IDC_AMPLSWEEP_STOP_AMPLITUDE, QString::fromLatin1(stop));
  w.Type(IDC_AMPLSWEEP_STEP_AMPLITUDE, QStringLiteral("5"));
  w.Type(IDC_AMPLSWEEP_FREQUENCY, QStringLiteral("500"));
  if (loop) w.Click(IDC_AMPLSWEEP_LOOP);
  w.Click(IDC_AMPLSWEEP_START);
}

// Sweeps the file that the test opened before running its steps.
void StartFilesweep(SweepWindow &w, bool loop) {
  if (loop) w.Click(IDC_FILESWEEP_LOOP);
  w.Click(IDC_FILESWEEP_START);
}

// Fires the given timer count times, with no real waiting. The rows use 1 for the frequency sweep,
// 2 for the amplitude sweep and 3 for the file sweep.
Steps Ticks(unsigned timer, int count) {
  return [timer, count](SweepWindow &w) {
    for (int i = 0; i < count; ++i) w.Tick(timer);
  };
}

// Runs first, then second, so a row can start a sweep and tick it within its before steps.
Steps Then(Steps first, Steps second) {
  return [first, second](SweepWindow &w) {
    first(w);
    second(w);
  };
}

void Nothing(SweepWindow &) {}

}  // namespace

Q_DECLARE_METATYPE(Steps)

class RefusedToneTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QTRY_VERIFY2(VisibleWindows().isEmpty(), "a window was left open"); }

  void aRefusedToneStopsTheSweepAndKeepsTheLastToneShown_data() {
    QTest::addColumn<Steps>("before");   // tones that reach the instrument
    QTest::addColumn<Steps>("refused");  // the action whose tone the library refuses
    QTest::addColumn<QString>("tone");   // the refused tone as the fake saw it
    QTest::addColumn<QString>("currentFrequency");
    QTest::addColumn<QString>("currentAmplitude");
    QTest::addColumn<QString>("message");
    const auto apply = [](const char *mhz, const char *dbm) {
      return Steps([mhz, dbm](SweepWindow &w) {
        w.Type(IDC_SINGLETONE_FREQUENCY, QString::fromLatin1(mhz));
        w.Type(IDC_SINGLETONE_AMPLITUDE, QString::fromLatin1(dbm));
        w.Click(IDC_SINGLETONE_APPLY);
      });
    };
    // The start-up tone (500 MHz, -10 dBm) has reached the instrument in every row.
    QTest::newRow("Apply") << apply("100,5", "-20") << apply("200", "-30") << "200000000 Hz -30 dBm"
                           << "100,5"
                           << "-20" << LinkLost("200 MHz at -30 dBm");
    QTest::newRow("frequency sweep Start")
        << Steps(Nothing) << Steps([](SweepWindow &w) { StartFreqsweep(w, "110", false); })
        << "100000000 Hz -10 dBm"
        << "500"
        << "-10" << LinkLost("100 MHz at -10 dBm");
    // Start sets 100 and one tick sets 101, both reaching the instrument. The refused tick asks
    // for 102, so Current keeps 101.000000.
    QTest::newRow("frequency sweep tick")
        << Then([](SweepWindow &w) { StartFreqsweep(w, "110", false); }, Ticks(1, 1)) << Ticks(1, 1)
        << "102000000 Hz -10 dBm"
        << "101.000000"
        << "-10" << LinkLost("102 MHz at -10 dBm");
    // Stop is 101 with loop on: 100, then 101, then the next tick wraps to 100, and that one is
    // refused.
    QTest::newRow("frequency sweep wrap")
        << Then([](SweepWindow &w) { StartFreqsweep(w, "101", true); }, Ticks(1, 1)) << Ticks(1, 1)
        << "100000000 Hz -10 dBm"
        << "101.000000"
        << "-10" << LinkLost("100 MHz at -10 dBm");
    QTest::newRow("amplitude sweep Start")
        << Steps(Nothing) << Steps([](SweepWindow &w) { StartAmplsweep(w, "-10", false); })
        << "500000000 Hz -30 dBm"
        << "500"
        << "-10" << LinkLost("500 MHz at -30 dBm");
    // -30 at Start and -25 after one tick both get through. The next tick asks for -20, which is
    // refused.
    QTest::newRow("amplitude sweep tick")
        << Then([](SweepWindow &w) { StartAmplsweep(w, "-10", false); }, Ticks(2, 1)) << Ticks(2, 1)
        << "500000000 Hz -20 dBm"
        << "500"
        << "-25" << LinkLost("500 MHz at -20 dBm");
    // With stop -25 and loop on, the tick after -25 wraps back to -30.
    QTest::newRow("amplitude sweep wrap")
        << Then([](SweepWindow &w) { StartAmplsweep(w, "-25", true); }, Ticks(2, 1)) << Ticks(2, 1)
        << "500000000 Hz -30 dBm"
        << "500"
        << "-25" << LinkLost("500 MHz at -30 dBm");
    QTest::newRow("file sweep Start")
        << Steps(Nothing) << Steps([](SweepWindow &w) { StartFilesweep(w, false); })
        << "100000000 Hz -10 dBm"
        << "500"
        << "-10" << LinkLost("100 MHz at -10 dBm");
    // Start sends 100/-10 and the first tick 250,5/-20. The second tick's 1200/-5 is refused, so
    // Current shows the 250,5 entry.
    QTest::newRow("file sweep entry")
        << Then([](SweepWindow &w) { StartFilesweep(w, false); }, Ticks(3, 1)) << Ticks(3, 1)
        << "1200000000 Hz -5 dBm"
        << "250,5"
        << "-20" << LinkLost("1200 MHz at -5 dBm");
    // Two ticks after Start reach 250,5 and 1200. The third wraps to the first entry, which is
    // refused.
    QTest::newRow("file sweep wrap")
        << Then([](SweepWindow &w) { StartFilesweep(w, true); }, Ticks(3, 2)) << Ticks(3, 1)
        << "100000000 Hz -10 dBm"
        << "1200"
        << "-5" << LinkLost("100 MHz at -10 dBm");
  }
  void aRefusedToneStopsTheSweepAndKeepsTheLastToneShown() {
    QFETCH(Steps, before);
    QFETCH(Steps, refused);
    QFETCH(QString, tone);
    QFETCH(QString, currentFrequency);
    QFETCH(QString, currentAmplitude);
    QFETCH(QString, message);
    SweepWindow w;
    // The file is opened before the before steps so that every row can start the file sweep.
    w.OpenFile(w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries));
    before(w);
    QVERIFY(w.Messages().isEmpty());
    // Only tones sent by the refused action are compared. Exactly one means the sweep neither
    // retried nor moved on.
    const qsizetype tonesBefore = w.Tones().size();
    // What the window shows while the box is up: the box comes after the stop.
    QStringList underTheBox;
    w.fixture.messages.whileShown = [&] {
      underTheBox << w.Text(IDC_CURRENT_FREQUENCY) << w.Text(IDC_CURRENT_AMPLITUDE)
                  << QString::number(w.dlg().m_nTimerId);
    };

    w.fixture.instrument.result = kRefused;
    refused(w);

    QCOMPARE(w.Tones().mid(tonesBefore), QStringList{tone});
    QCOMPARE(w.Messages(), QStringList{message});
    QCOMPARE(w.fixture.messages.shown.front().icon, platform::MessageIcon::Error);
    QVERIFY(w.fixture.messages.shown.front().retryCancel);
    // A timer id of 0 while the box is up shows the sweep stopped before the box was shown.
    QCOMPARE(underTheBox, (QStringList{currentFrequency, currentAmplitude, "0"}));
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), currentFrequency);
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), currentAmplitude);
    // As after a Stop: every button enabled and released, no sweep timer left.
    for (const int start : {IDC_FREQSWEEP_START, IDC_AMPLSWEEP_START, IDC_FILESWEEP_START}) {
      QVERIFY2(w.Enabled(start) && !w.Checked(start), qPrintable(QString::number(start)));
      QCOMPARE(w.Text(start), QStringLiteral("Start"));
    }
    QVERIFY(w.Enabled(IDC_SINGLETONE_APPLY));
    QCOMPARE(w.dlg().m_nTimerId, 0u);
    // KillTimer returns false for ids 1, 2 and 3, so none of them is still set on the window.
    for (const unsigned timer : {1u, 2u, 3u})
      QVERIFY2(!w.dlg().KillTimer(timer),
               qPrintable(QStringLiteral("timer %1 still runs").arg(timer)));
  }

  // With no tone through yet the calibration may be what failed; the box waits for the window.
  void aRefusedStartupToneIsShownOnceTheWindowIsUp() {
    WindowFixture fixture;
    fixture.instrument.result = kRefused;
    bool windowShownUnderTheBox = false;
    std::unique_ptr<CQuorvelDlg> dlg;
    fixture.messages.whileShown = [&] { windowShownUnderTheBox = dlg && dlg->isVisible(); };
    // The box is not shown inside Open. QTRY_COMPARE then runs the event loop until it comes, with
    // the window already visible.
    dlg = fixture.Open();
    QVERIFY2(fixture.messages.shown.empty(), "the box came before the window");
    QTRY_COMPARE(fixture.messages.shown.size(), size_t{1});
    QVERIFY(windowShownUnderTheBox);
    QCOMPARE(fixture.messages.shown[0].text, NothingReached("500 MHz at -10 dBm"));
    QCOMPARE(fixture.messages.shown[0].icon, platform::MessageIcon::Error);
    QVERIFY(fixture.messages.shown[0].retryCancel);
    // No tone has reached the instrument yet, so the Current fields stay empty.
    QCOMPARE(dlg->GetDlgItemText(IDC_CURRENT_FREQUENCY), QString());
    QCOMPARE(dlg->GetDlgItemText(IDC_CURRENT_AMPLITUDE), QString());

    // Until a tone gets through, every refusal names both causes.
    dlg->SetDlgItemText(IDC_SINGLETONE_FREQUENCY, QStringLiteral("0.000001"));
    dlg->OnBnClickedSingletoneApply();
    QCOMPARE(fixture.messages.shown.size(), size_t{2});
    QCOMPARE(fixture.messages.shown[1].text, NothingReached("0.000001 MHz at -10 dBm"));
    QCOMPARE(dlg->GetDlgItemText(IDC_CURRENT_FREQUENCY), QString());

    // Once result is 0 the same tone gets through: Current takes it and no further box is shown.
    fixture.instrument.result = 0;
    dlg->OnBnClickedSingletoneApply();
    QCOMPARE(dlg->GetDlgItemText(IDC_CURRENT_FREQUENCY), QStringLiteral("0.000001"));
    QCOMPARE(fixture.messages.shown.size(), size_t{2});
    dlg->close();
  }
};

QUORVEL_TEST_MAIN(RefusedToneTest)
#include "refused_tone_test.moc"
