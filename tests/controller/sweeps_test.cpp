// The single tone and the frequency and amplitude sweeps, driven click by click and tick by tick:
// the tones that reach the instrument, the Current fields that hold a sweep's position, the
// buttons' captions and enabling, and what a failed read of the fields does to a click.
#include <QElapsedTimer>
#include <QtTest>

#include "resource.h"
#include "sweep_window.h"

namespace {

// One sweep group: its Start button, its timer, its fields and its Current field.
struct SweepGroup {
  // The Start button's id; while its sweep runs it is captioned Stop and stays pushed in.
  int start;
  // The id passed to Tick, and the value the window holds in m_nTimerId while this sweep runs.
  unsigned timer;
  int startValue;
  int stopValue;
  int stepValue;
  int stepTime;
  // The one field the sweep keeps fixed: the amplitude for the frequency sweep, the frequency for
  // the amplitude sweep.
  int fixedValue;
  int loop;
  // The Current field that the sweep writes at each step.
  int current;
};

// Frequencies are typed in MHz, so "100" sets a tone of 100000000 Hz.
const SweepGroup kFreqsweep{IDC_FREQSWEEP_START,           CQuorvelDlg::kFreqsweepTimerId,
                            IDC_FREQSWEEP_START_FREQUENCY, IDC_FREQSWEEP_STOP_FREQUENCY,
                            IDC_FREQSWEEP_STEP_FREQUENCY,  IDC_FREQSWEEP_STEP_TIME,
                            IDC_FREQSWEEP_AMPLITUDE,       IDC_FREQSWEEP_LOOP,
                            IDC_CURRENT_FREQUENCY};
const SweepGroup kAmplsweep{IDC_AMPLSWEEP_START,           CQuorvelDlg::kAmplsweepTimerId,
                            IDC_AMPLSWEEP_START_AMPLITUDE, IDC_AMPLSWEEP_STOP_AMPLITUDE,
                            IDC_AMPLSWEEP_STEP_AMPLITUDE,  IDC_AMPLSWEEP_STEP_TIME,
                            IDC_AMPLSWEEP_FREQUENCY,       IDC_AMPLSWEEP_LOOP,
                            IDC_CURRENT_AMPLITUDE};

// Any name other than "frequency" gives the amplitude sweep group.
const SweepGroup &Group(const QString &name) {
  return name == u"frequency" ? kFreqsweep : kAmplsweep;
}

// After each event of a sweep: the Current field's text and the tone set ("" for none).
struct Step {
  // The Current field's text right after the event.
  QString current;
  // The tone that event set. It is empty when the event set none, which at the end of a course
  // means the sweep stopped itself.
  QString tone;
};
using Course = QList<Step>;

// A sweep of the frequency sweep group at -10 dBm, or of the amplitude sweep group at 500 MHz.
QString FreqTone(const char *hz) { return QStringLiteral("%1 Hz -10 dBm").arg(QLatin1String(hz)); }
// The level passes through float, so a large one rounds: 2147483640 becomes 2147483648, the
// nearest float.
QString AmplTone(int dbm) { return ToneText(500e6, static_cast<float>(dbm)); }

// Types the three values and the fixed one (-10 dBm for a frequency sweep, 500 MHz for an
// amplitude sweep), sets Loop, then clicks Start, which sets the start tone.
void StartSweep(SweepWindow &w, const SweepGroup &group, const QString &start, const QString &stop,
                const QString &step, bool loop) {
  w.Type(group.startValue, start);
  w.Type(group.stopValue, stop);
  w.Type(group.stepValue, step);
  w.Type(group.fixedValue,
         group.start == IDC_FREQSWEEP_START ? QStringLiteral("-10") : QStringLiteral("500"));
  // A click flips the box, so it is clicked only when its state differs from the one wanted.
  if (loop != w.Checked(group.loop)) w.Click(group.loop);
  w.Click(group.start);
}

/** Checks the state of the four sweep buttons: "E" enabled, "D" disabled; the caption of each
 *  Start button; whether it is pushed in. */
void ExpectButtons(SweepWindow &w, const char *enabled, const QStringList &captions,
                   const char *pushed) {
  // enabled holds four letters: Apply first, then these three Start buttons in this order.
  // captions and pushed hold one entry per Start button.
  const int starts[] = {IDC_FREQSWEEP_START, IDC_AMPLSWEEP_START, IDC_FILESWEEP_START};
  QCOMPARE(w.Enabled(IDC_SINGLETONE_APPLY), enabled[0] == 'E');
  for (int i = 0; i < 3; ++i) {
    QVERIFY2(w.Enabled(starts[i]) == (enabled[i + 1] == 'E'),
             qPrintable(QString::number(starts[i])));
    QCOMPARE(w.Text(starts[i]), captions[i]);
    QVERIFY2(w.Checked(starts[i]) == (pushed[i] == 'P'), qPrintable(QString::number(starts[i])));
  }
}

/** The main window on a system that gives it no timer. */
class NoTimerDlg final : public CQuorvelDlg {
 public:
  using CQuorvelDlg::CQuorvelDlg;

 protected:
  // A timer id of 0 means no timer, so every Start click on this window meets a timer that cannot
  // be created.
  int StartWindowTimer(int) override { return 0; }
};

}  // namespace

// Lets a Course go through a data column and QFETCH.
Q_DECLARE_METATYPE(Course)

class SweepsTest : public QObject {
  Q_OBJECT

 private slots:
  // Processes events and retries until no window is up or QTest's timeout passes, so a close that
  // completes through the event loop still counts.
  void cleanup() { QTRY_VERIFY2(VisibleWindows().isEmpty(), "a window was left open"); }

  void applySetsTheToneAndShowsTheTextsAsTyped_data() {
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QString>("amplitude");
    QTest::addColumn<QString>("tone");
    QTest::newRow("whole numbers") << "500"
                                   << "-10"
                                   << "500000000 Hz -10 dBm";
    // The comma is taken as a decimal point (100.5 MHz is 100500000 Hz), but the level's fraction
    // is cut off: -10.9 gives -10, not -11.
    QTest::newRow("decimal comma, fraction of a dB dropped") << "100,5"
                                                             << "-10.9"
                                                             << "100500000 Hz -10 dBm";
    // 100.000001 MHz is 100000001 Hz, but between 2^26 and 2^27 a float holds only multiples of 8,
    // so the tone becomes 100000000 Hz.
    QTest::newRow("float rounding above 2^24 Hz") << "100.000001"
                                                  << "0"
                                                  << "100000000 Hz 0 dBm";
    QTest::newRow("no number gives zero") << "abc"
                                          << ""
                                          << "0 Hz 0 dBm";
  }
  void applySetsTheToneAndShowsTheTextsAsTyped() {
    QFETCH(QString, frequency);
    QFETCH(QString, amplitude);
    QFETCH(QString, tone);
    SweepWindow w;
    w.Type(IDC_SINGLETONE_FREQUENCY, frequency);
    w.Type(IDC_SINGLETONE_AMPLITUDE, amplitude);
    w.Click(IDC_SINGLETONE_APPLY);
    QCOMPARE(w.Tones(), QStringList{tone});
    // The Current fields show the typed texts, not the converted values: "100,5" stays "100,5".
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), frequency);
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), amplitude);
  }

  void frequencySweepCourse_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<Course>("course");  // the Start click, then one tick per further step
    const QString t100 = FreqTone("100000000"), t101 = FreqTone("101000000"),
                  t102 = FreqTone("102000000");
    // The Start click writes Current as typed and each tick writes it with six decimals. The tick
    // after 102 finds 103 past Stop, so it sets nothing and ends the sweep, leaving Current
    // unchanged.
    QTest::newRow("100 to 102 by 1 ends after 102")
        << "100"
        << "102"
        << "1" << false
        << Course{{"100", t100}, {"101.000000", t101}, {"102.000000", t102}, {"102.000000", ""}};
    // With Loop, the step past Stop sets the start value again, and Current shows the start text
    // as typed.
    QTest::newRow("with Loop the wrap tick sets the start tone") << "100"
                                                                 << "102"
                                                                 << "1" << true
                                                                 << Course{{"100", t100},
                                                                           {"101.000000", t101},
                                                                           {"102.000000", t102},
                                                                           {"100", t100},
                                                                           {"101.000000", t101}};
    // 103 is past 102.5, so the sweep ends after 102 without ever reaching Stop.
    QTest::newRow("a stop between two steps is never set")
        << "100"
        << "102.5"
        << "1" << false
        << Course{{"100", t100}, {"101.000000", t101}, {"102.000000", t102}, {"102.000000", ""}};
    // The start tone goes out at the click even when Start equals Stop; the first tick's step
    // already passes Stop.
    QTest::newRow("start equal to stop ends on the first tick")
        << "100"
        << "100"
        << "1" << false << Course{{"100", t100}, {"100", ""}};
    // With Loop, each step past Stop wraps back to the start, so every tick repeats the start
    // tone.
    QTest::newRow("start equal to stop with Loop repeats the start tone")
        << "100"
        << "100"
        << "1" << true << Course{{"100", t100}, {"100", t100}, {"100", t100}};
    // A Start above Stop is not refused: the start tone still goes out at the click.
    QTest::newRow("start above stop ends on the first tick")
        << "101"
        << "100"
        << "1" << false << Course{{"101", t101}, {"101", ""}};
    QTest::newRow("start above stop with Loop repeats the start tone")
        << "101"
        << "100"
        << "1" << true << Course{{"101", t101}, {"101", t101}, {"101", t101}};
    // Adding 0 never passes Stop, so the sweep repeats the start tone until the user stops it;
    // Current shows the value with six decimals.
    QTest::newRow("step 0 sends the same tone until Stop")
        << "100"
        << "102"
        << "0" << false
        << Course{{"100", t100}, {"100.000000", t100}, {"100.000000", t100}, {"100.000000", t100}};
    // Start equals Stop and the value falls away from it, so no step passes Stop: 101, then 100,
    // then 99 MHz, going on below Stop.
    QTest::newRow("a negative step falls until Stop")
        << "102"
        << "102"
        << "-1" << false
        << Course{{"102", t102},
                  {"101.000000", t101},
                  {"100.000000", t100},
                  {"99.000000", FreqTone("99000000")}};
    // 0.00001 MHz is 10 Hz and each step is 1 Hz; the tones stay whole Hz and Current shows six
    // decimals.
    QTest::newRow("whole Hz: 1 Hz steps from 0.00001 MHz") << "0.00001"
                                                           << "0.000012"
                                                           << "0.000001" << false
                                                           << Course{{"0.00001", FreqTone("10")},
                                                                     {"0.000011", FreqTone("11")},
                                                                     {"0.000012", FreqTone("12")},
                                                                     {"0.000012", ""}};
    // As the row's name says, the text 0.000249 converts to 248 Hz. The course expects 249, so the
    // tick's tone cannot come from reading back the Current text.
    QTest::newRow("whole Hz: 1 Hz steps pass 0.000249, whose text converts to 248 Hz")
        << "0.000248"
        << "0.00025"
        << "0.000001" << false
        << Course{{"0.000248", FreqTone("248")},
                  {"0.000249", FreqTone("249")},
                  {"0.000250", FreqTone("250")},
                  {"0.000250", ""}};
    // 9e12 MHz is 9e18 Hz, set as the nearest float, 9000000202358128640. The next step adds
    // another 1e18 Hz and lies beyond the largest Hz value, so the sweep ends even though Stop is
    // far above.
    QTest::newRow("a step beyond the largest Hz value ends the sweep, even with Stop at the limit")
        << "9000000000000"
        << "1e300"
        << "1e12" << false
        << Course{{"9000000000000", FreqTone("9000000202358128640")}, {"9000000000000", ""}};
  }
  void frequencySweepCourse() { RunCourse(kFreqsweep); }

  void amplitudeSweepCourse_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<Course>("course");
    // Levels are whole dB, so Current shows no decimals.
    QTest::newRow("-30 to -10 by 5")
        << "-30"
        << "-10"
        << "5" << false
        << Course{{"-30", AmplTone(-30)}, {"-25", AmplTone(-25)}, {"-20", AmplTone(-20)},
                  {"-15", AmplTone(-15)}, {"-10", AmplTone(-10)}, {"-10", ""}};
    // Current holds at least two characters, so 0 and 5 gain a leading space; with Loop, the step
    // past 5 goes back to -5.
    QTest::newRow("two characters at least: ' 0', ' 5'") << "-5"
                                                         << "5"
                                                         << "5" << true
                                                         << Course{{"-5", AmplTone(-5)},
                                                                   {" 0", AmplTone(0)},
                                                                   {" 5", AmplTone(5)},
                                                                   {"-5", AmplTone(-5)}};
    // The step is cut to a whole dB, 0.5 to 0, so the level never moves.
    QTest::newRow("a step of 0.5 dB counts as 0: the same tone until Stop")
        << "-20"
        << "-10"
        << "0.5" << false
        << Course{{"-20", AmplTone(-20)}, {"-20", AmplTone(-20)}, {"-20", AmplTone(-20)}};
    // 2.5 counts as 2: -20, then -18, then -16 is past -17 and the sweep ends.
    QTest::newRow("a step of 2.5 dB counts as 2")
        << "-20"
        << "-17"
        << "2.5" << false << Course{{"-20", AmplTone(-20)}, {"-18", AmplTone(-18)}, {"-18", ""}};
    QTest::newRow("start equal to stop with Loop repeats the start tone")
        << "-10"
        << "-10"
        << "1" << true << Course{{"-10", AmplTone(-10)}, {"-10", AmplTone(-10)}};
    QTest::newRow("start above stop ends on the first tick")
        << "0"
        << "-10"
        << "1" << false << Course{{"0", AmplTone(0)}, {"0", ""}};
    QTest::newRow("a negative step falls until Stop")
        << "-10"
        << "-10"
        << "-10" << false
        << Course{{"-10", AmplTone(-10)}, {"-20", AmplTone(-20)}, {"-30", AmplTone(-30)}};
    // 2147483640 + 10 is 2147483650, above 2147483647, the largest 32-bit signed value. The tone
    // shows the level as a float, 2147483648.
    QTest::newRow("a step beyond the largest level ends the sweep, even with Stop at the limit")
        << "2147483640"
        << "1e20"
        << "10" << false << Course{{"2147483640", AmplTone(2147483640)}, {"2147483640", ""}};
  }
  void amplitudeSweepCourse() { RunCourse(kAmplsweep); }

  void loweringStopWhileRunningEndsOrWrapsOnTheNextTick_data() {
    QTest::addColumn<bool>("loop");
    QTest::newRow("without Loop: ends") << false;
    QTest::newRow("with Loop: wraps") << true;
  }
  void loweringStopWhileRunningEndsOrWrapsOnTheNextTick() {
    QFETCH(bool, loop);
    SweepWindow w;
    StartSweep(w, kFreqsweep, "100", "110", "1", loop);
    // Two ticks take the sweep to 102 MHz.
    w.Tick(1);
    w.Tick(1);
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), QStringLiteral("102.000000"));
    // Stop now lies below the next value, 103. Without Loop the next tick ends the sweep; with
    // Loop it wraps to 100 and keeps both the timer and the pushed button.
    w.Type(IDC_FREQSWEEP_STOP_FREQUENCY, QStringLiteral("101.5"));
    w.Tick(1);
    QCOMPARE(w.Tones().size(), loop ? 4 : 3);
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY),
             loop ? QStringLiteral("100") : QStringLiteral("102.000000"));
    QCOMPARE(w.dlg().m_nTimerId, loop ? 1u : 0u);
    QCOMPARE(w.Checked(IDC_FREQSWEEP_START), loop);
  }

  void fieldsChangedWhileRunningTakeEffectOnTheNextTick() {
    SweepWindow w;
    StartSweep(w, kFreqsweep, "100", "110", "1", false);
    // Step, level and start are changed together. The next tick uses the new step and level (100 +
    // 2 = 102 MHz at -20 dBm), but the new start only at a wrap.
    w.Type(IDC_FREQSWEEP_STEP_FREQUENCY, QStringLiteral("2"));
    w.Type(IDC_FREQSWEEP_AMPLITUDE, QStringLiteral("-20"));
    w.Type(IDC_FREQSWEEP_START_FREQUENCY, QStringLiteral("105"));
    w.Tick(1);
    QCOMPARE(w.Tones().last(), QStringLiteral("102000000 Hz -20 dBm"));
    // The Current amplitude keeps the level it got at Start.
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), QStringLiteral("-10"));
    // The new start value counts from the next wrap.
    w.Type(IDC_FREQSWEEP_STOP_FREQUENCY, QStringLiteral("102"));
    // The next step, 104, is past the new Stop of 102, and turning Loop on makes it wrap.
    w.Click(IDC_FREQSWEEP_LOOP);
    w.Tick(1);
    QCOMPARE(w.Tones().last(), QStringLiteral("105000000 Hz -20 dBm"));
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), QStringLiteral("105"));
  }

  void buttonsInEachState_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("running");  // enabled: Apply and the three Start buttons
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("pushed");
    // While one sweep runs, only its own Start button is enabled, captioned Stop and pushed in;
    // Apply is disabled as well.
    QTest::newRow("frequency sweep")
        << IDC_FREQSWEEP_START << "DEDD" << QStringList{"Stop", "Start", "Start"} << "P--";
    QTest::newRow("amplitude sweep")
        << IDC_AMPLSWEEP_START << "DDED" << QStringList{"Start", "Stop", "Start"} << "-P-";
    QTest::newRow("file sweep") << IDC_FILESWEEP_START << "DDDE"
                                << QStringList{"Start", "Start", "Stop"} << "--P";
  }
  void buttonsInEachState() {
    QFETCH(int, start);
    QFETCH(QString, running);
    QFETCH(QStringList, captions);
    QFETCH(QString, pushed);
    SweepWindow w;
    const QStringList idle{"Start", "Start", "Start"};
    // Before any sweep list is loaded, the file sweep cannot start.
    ExpectButtons(w, "EEED", idle, "---");
    // A list of one row is enough to enable the file sweep's Start.
    w.OpenFile(w.WriteFile(QStringLiteral("list.csv"), "MHz;dBm\n100;-10\n"));
    ExpectButtons(w, "EEEE", idle, "---");

    w.Click(start);
    ExpectButtons(w, qPrintable(running), captions, qPrintable(pushed));
    // Clicking a disabled Start button does nothing.
    for (const int other :
         {IDC_SINGLETONE_APPLY, IDC_FREQSWEEP_START, IDC_AMPLSWEEP_START, IDC_FILESWEEP_START})
      if (other != start) w.Click(other);
    ExpectButtons(w, qPrintable(running), captions, qPrintable(pushed));
    // These stay enabled during a sweep, so its fields and Loop boxes can be changed while it
    // runs.
    for (const int always :
         {IDC_FREQSWEEP_LOOP, IDC_AMPLSWEEP_LOOP, IDC_FILESWEEP_LOOP, IDC_FILESWEEP_OPEN,
          IDC_SINGLETONE_FREQUENCY, IDC_FREQSWEEP_STEP_TIME, IDC_AMPLSWEEP_FREQUENCY})
      QVERIFY(w.Enabled(always));

    // A second click on the same button stops the sweep and frees the one timer slot.
    w.Click(start);
    ExpectButtons(w, "EEEE", idle, "---");
    QCOMPARE(w.dlg().m_nTimerId, 0u);
  }

  void eachSweepHoldsItsOwnTimerInTheOneSlot_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<unsigned>("timer");
    // Timer ids 1, 2 and 3 belong to the frequency, amplitude and file sweeps.
    QTest::newRow("frequency sweep") << IDC_FREQSWEEP_START << 1u;
    QTest::newRow("amplitude sweep") << IDC_AMPLSWEEP_START << 2u;
    QTest::newRow("file sweep") << IDC_FILESWEEP_START << 3u;
  }
  void eachSweepHoldsItsOwnTimerInTheOneSlot() {
    QFETCH(int, start);
    QFETCH(unsigned, timer);
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("list.csv"), "MHz;dBm\n100;-10\n200;-20\n"));
    w.Click(start);
    QCOMPARE(w.dlg().m_nTimerId, timer);
    // KillTimer succeeds only if a window timer with that id is running, so the id in the slot is
    // backed by a real timer; the call also stops that timer before the window ends.
    QVERIFY2(w.dlg().KillTimer(timer), "no window timer of that id runs");
  }

  void aStopClickSetsNoToneAndWritesNoField_data() {
    QTest::addColumn<QString>("group");
    QTest::newRow("frequency sweep") << "frequency";
    QTest::newRow("amplitude sweep") << "amplitude";
  }
  void aStopClickSetsNoToneAndWritesNoField() {
    QFETCH(QString, group);
    const SweepGroup &g = Group(group);
    SweepWindow w;
    StartSweep(w, g, "-30", "10", "5", false);
    w.Tick(g.timer);
    const QStringList tones = w.Tones();
    const QString current = w.Text(g.current);
    // A write of the fields would show this step time as "100".
    w.Type(g.stepTime, QStringLiteral("100 ms"));
    w.Click(g.start);
    // The Stop click sends nothing new to the instrument, and the Current field keeps its last
    // step.
    QCOMPARE(w.Tones(), tones);
    QCOMPARE(w.Text(g.stepTime), QStringLiteral("100 ms"));
    QCOMPARE(w.Text(g.current), current);
    QCOMPARE(w.Text(g.start), QStringLiteral("Start"));
    QVERIFY(!w.Checked(g.start));
    QCOMPARE(w.dlg().m_nTimerId, 0u);
    // KillTimer fails because the Stop click has already killed the sweep's timer.
    QVERIFY2(!w.dlg().KillTimer(g.timer), "the sweep's timer is still running");
  }

  void aSweepThatEndsItselfReleasesItsButtonAndKeepsTheLastTone() {
    SweepWindow w;
    // -12 at the click and -11 at the first tick; the second tick finds -10 past Stop and ends the
    // sweep.
    StartSweep(w, kAmplsweep, "-12", "-11", "1", false);
    w.Tick(2);
    w.Tick(2);
    QCOMPARE(w.Tones(), (QStringList{AmplTone(-12), AmplTone(-11)}));
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), QStringLiteral("-11"));
    // The Current frequency keeps the fixed field's text, 500, written at Start.
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), QStringLiteral("500"));
    // No list was loaded, so the file sweep's Start stays disabled once every button is released.
    ExpectButtons(w, "EEED", {"Start", "Start", "Start"}, "---");
    QVERIFY2(!w.dlg().KillTimer(2), "the ended sweep's timer is still running");
  }

  // A field that does not read holds back the Start click of every sweep whose button comes after
  // it in the exchange order, its own group's included: nothing is sent and the button comes out
  // again. A sweep whose button comes before that field starts with the values it read. Either
  // way the message comes once, at the field, which keeps its text. (No field that can fail to
  // read comes before the frequency sweep's group, and none after the file sweep's.)
  void aStartClickIsHeldBackOnlyByAFieldBeforeItsButton_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<unsigned>("timer");
    QTest::addColumn<int>("unread");
    // Whether the first click starts the sweep: true only when the unread field comes after the
    // button in the exchange order.
    QTest::addColumn<bool>("starts");
    QTest::newRow("frequency sweep, in its group")
        << IDC_FREQSWEEP_START << 1u << IDC_FREQSWEEP_STEP_TIME << false;
    QTest::newRow("frequency sweep, after it in the amplitude sweep")
        << IDC_FREQSWEEP_START << 1u << IDC_AMPLSWEEP_STEP_TIME << true;
    QTest::newRow("frequency sweep, after it in the file sweep")
        << IDC_FREQSWEEP_START << 1u << IDC_FILESWEEP_STEP_TIME << true;
    QTest::newRow("amplitude sweep, before it in the frequency sweep")
        << IDC_AMPLSWEEP_START << 2u << IDC_FREQSWEEP_STEP_TIME << false;
    QTest::newRow("amplitude sweep, in its group")
        << IDC_AMPLSWEEP_START << 2u << IDC_AMPLSWEEP_STEP_TIME << false;
    QTest::newRow("amplitude sweep, after it in the file sweep")
        << IDC_AMPLSWEEP_START << 2u << IDC_FILESWEEP_STEP_TIME << true;
    QTest::newRow("file sweep, before it in the frequency sweep")
        << IDC_FILESWEEP_START << 3u << IDC_FREQSWEEP_STEP_TIME << false;
    QTest::newRow("file sweep, before it in the amplitude sweep")
        << IDC_FILESWEEP_START << 3u << IDC_AMPLSWEEP_STEP_TIME << false;
    QTest::newRow("file sweep, in its group")
        << IDC_FILESWEEP_START << 3u << IDC_FILESWEEP_STEP_TIME << false;
  }
  void aStartClickIsHeldBackOnlyByAFieldBeforeItsButton() {
    QFETCH(int, start);
    QFETCH(unsigned, timer);
    QFETCH(int, unread);
    QFETCH(bool, starts);
    SweepWindow w;
    // A loaded list lets the file sweep start too.
    w.OpenFile(w.WriteFile(QStringLiteral("list.csv"), "MHz;dBm\n100;-10\n"));
    // "abc" is not a positive integer, so reading this Step time fails.
    w.Type(unread, QStringLiteral("abc"));
    w.Click(start);
    QCOMPARE(w.Messages(), QStringList{"Enter a positive integer."});
    // The failed field takes the focus and keeps its text, so the user can correct it.
    QCOMPARE(w.dlg().focusWidget(), w.dlg().GetDlgItem(unread));
    QCOMPARE(w.Text(unread), QStringLiteral("abc"));
    if (!starts) {
      QVERIFY(w.Tones().isEmpty());
      QCOMPARE(w.dlg().m_nTimerId, 0u);
      ExpectButtons(w, "EEEE", {"Start", "Start", "Start"}, "---");
      // Once the field reads, the next click starts the sweep.
      w.Type(unread, QStringLiteral("3600000"));
      w.Click(start);
    }
    // Whether on the first click or the second, exactly one tone, the start tone, has gone out,
    // and the sweep is running.
    QCOMPARE(w.Tones().size(), 1);
    QCOMPARE(w.dlg().m_nTimerId, timer);
    QCOMPARE(w.Text(start), QStringLiteral("Stop"));
    QVERIFY(w.Checked(start));
  }

  // A Stop click stops the sweep through its stop routine, whatever field does not read.
  void aStopClickStopsEvenWhenAFieldDoesNotRead_data() {
    QTest::addColumn<QString>("group");
    QTest::newRow("frequency sweep") << "frequency";
    QTest::newRow("amplitude sweep") << "amplitude";
  }
  void aStopClickStopsEvenWhenAFieldDoesNotRead() {
    QFETCH(QString, group);
    const SweepGroup &g = Group(group);
    SweepWindow w;
    // With Stop at 1000, the sweep cannot end by itself during the test.
    StartSweep(w, g, "-30", "1000", "1", false);
    w.Tick(g.timer);
    const QString current = w.Text(g.current);
    w.Type(g.stepTime, QStringLiteral("abc"));
    w.Click(g.start);
    // The failed read still shows its message, but the sweep stops: the start tone and one tick's
    // tone are all that went out, and Current keeps that tick's value.
    QCOMPARE(w.Messages(), QStringList{"Enter a positive integer."});
    QCOMPARE(w.Tones().size(), 2);
    QCOMPARE(w.Text(g.current), current);
    ExpectButtons(w, "EEED", {"Start", "Start", "Start"}, "---");
    QCOMPARE(w.dlg().m_nTimerId, 0u);
    QVERIFY2(!w.dlg().KillTimer(g.timer), "the sweep's timer is still running");
    QCOMPARE(w.Text(g.stepTime), QStringLiteral("abc"));
  }

  // A Step time cleared to be retyped while a sweep runs: the ticks go on with its last value and
  // neither show a message nor touch the field, its cursor or the focus; what is typed meanwhile
  // in the fields after it takes effect from the next tick and stays as typed.
  void retypingAStepTimeWhileASweepRunsLosesNothing_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<unsigned>("timer");
    QTest::addColumn<int>("stepTime");
    QTest::addColumn<int>("later");          // a field after it in the exchange order
    QTest::addColumn<QString>("laterText");  // typed there; empty: a check box, clicked
    QTest::addColumn<QString>("tone");       // the next tick's
    // Frequency sweep: the tick sets 101 MHz at the newly typed -20 dBm.
    QTest::newRow("frequency sweep, its Step time and Amplitude")
        << IDC_FREQSWEEP_START << 1u << IDC_FREQSWEEP_STEP_TIME << IDC_FREQSWEEP_AMPLITUDE << "-20"
        << "101000000 Hz -20 dBm";
    // Amplitude sweep from -30: the tick sets -29 dBm at the new 600 MHz.
    QTest::newRow("amplitude sweep, its Step time and Frequency")
        << IDC_AMPLSWEEP_START << 2u << IDC_AMPLSWEEP_STEP_TIME << IDC_AMPLSWEEP_FREQUENCY << "600"
        << "600000000 Hz -29 dBm";
    // With Loop clicked on, the one-row list's tone, 100 MHz at -10 dBm, is set again at the tick.
    QTest::newRow("file sweep, its Step time and Loop")
        << IDC_FILESWEEP_START << 3u << IDC_FILESWEEP_STEP_TIME << IDC_FILESWEEP_LOOP << ""
        << "100000000 Hz -10 dBm";
    // The emptied field belongs to the frequency sweep while the amplitude sweep runs; the new
    // step of 5 takes -30 to -25.
    QTest::newRow("amplitude sweep, the frequency sweep's Step time")
        << IDC_AMPLSWEEP_START << 2u << IDC_FREQSWEEP_STEP_TIME << IDC_AMPLSWEEP_STEP_AMPLITUDE
        << "5"
        << "500000000 Hz -25 dBm";
  }
  void retypingAStepTimeWhileASweepRunsLosesNothing() {
    QFETCH(int, start);
    QFETCH(unsigned, timer);
    QFETCH(int, stepTime);
    QFETCH(int, later);
    QFETCH(QString, laterText);
    QFETCH(QString, tone);
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("list.csv"), "MHz;dBm\n100;-10\n"));
    if (start == IDC_FREQSWEEP_START)
      StartSweep(w, kFreqsweep, "100", "110", "1", false);
    else if (start == IDC_AMPLSWEEP_START)
      StartSweep(w, kAmplsweep, "-30", "0", "1", false);
    else
      w.Click(start);
    QLineEdit *edit = Edit(w.dlg(), stepTime);
    edit->setFocus();
    edit->selectAll();
    // Select-all followed by Backspace empties the field as a user would, and the focus stays in
    // it.
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (laterText.isEmpty())
      w.Click(later);
    else
      w.Type(later, laterText);
    // The empty Step time does not read, yet the tick goes on at the last period and shows no
    // message.
    w.Tick(timer);
    QCOMPARE(w.Tones().last(), tone);
    QCOMPARE(w.Tones().size(), 2);
    if (laterText.isEmpty())
      QVERIFY(w.Checked(later));
    else
      QCOMPARE(w.Text(later), laterText);
    // Before each typed piece the cursor must still sit at the end, which shows that no tick has
    // rewritten the field; a tick follows each piece.
    for (const QString &typed : {QStringLiteral("2"), QStringLiteral("5"), QStringLiteral(" ms")}) {
      QCOMPARE(edit->cursorPosition(), edit->text().size());
      QTest::keyClicks(edit, typed);
      w.Tick(timer);
    }
    QCOMPARE(w.Text(stepTime), QStringLiteral("25 ms"));
    // 5 is the length of "25 ms": the cursor ends after the last typed character.
    QCOMPARE(edit->cursorPosition(), 5);
    QCOMPARE(w.dlg().focusWidget(), edit);
    QVERIFY2(w.Messages().isEmpty(), qPrintable(w.Messages().join(u'|')));
    // The start tone, the tick before typing, and one tick after each of the three pieces.
    QCOMPARE(w.Tones().size(), 5);
    QCOMPARE(w.dlg().m_nTimerId, timer);
  }

  // A sweep whose timer cannot be created would show "Stop" and never tick: it says so instead,
  // and its button is released, the start tone set.
  void aSweepWhoseTimerCannotBeCreatedSaysSoAndReleasesItsButton_data() {
    QTest::addColumn<int>("start");
    QTest::newRow("frequency sweep") << IDC_FREQSWEEP_START;
    QTest::newRow("amplitude sweep") << IDC_AMPLSWEEP_START;
    QTest::newRow("file sweep") << IDC_FILESWEEP_START;
  }
  void aSweepWhoseTimerCannotBeCreatedSaysSoAndReleasesItsButton() {
    QFETCH(int, start);
    // The factory makes a window whose timers never start.
    SweepWindow w(
        [](const QuorvelServices &services) { return std::make_unique<NoTimerDlg>(services); });
    w.OpenFile(w.WriteFile(QStringLiteral("list.csv"), "MHz;dBm\n100;-10\n"));
    w.Click(start);
    // 3600000 is the step time SweepWindow types into every group.
    QCOMPARE(w.Messages(), QStringList{"The sweep could not start: no timer could be created for "
                                       "its step time of 3600000 ms."});
    QCOMPARE(w.fixture.messages.shown[0].icon, platform::MessageIcon::Error);
    // The start tone is still set and is the only tone of the run.
    QCOMPARE(w.Tones().size(), 1);
    QCOMPARE(w.dlg().m_nTimerId, 0u);
    ExpectButtons(w, "EEEE", {"Start", "Start", "Start"}, "---");
  }

  // Boxes of a click or a key: ticks that fall due while one is up set nothing.
  void ticksWhileAClicksMessageBoxIsUpAreSkipped_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("Open...") << "open";
    QTest::newRow("Enter, which saves and closes") << "enter";
  }
  void ticksWhileAClicksMessageBoxIsUpAreSkipped() {
    QFETCH(QString, action);
    SweepWindow w;
    StartSweep(w, kAmplsweep, "-30", "0", "1", false);
    // The frequency sweep's Step time no longer reads while the amplitude sweep runs.
    w.Type(IDC_FREQSWEEP_STEP_TIME, QStringLiteral("abc"));
    int nestedTicks = 0;
    w.fixture.messages.whileShown = [&] {
      // The counter limits the nested ticks to three in total, however many times a box is shown.
      while (nestedTicks < 3) {
        ++nestedTicks;
        w.Tick(2);
      }
    };
    // A default answer, so the chooser, if Open... reaches it, picks no file.
    w.files.answer = {};
    if (action == u"open")
      w.Click(IDC_FILESWEEP_OPEN);
    else
      QTest::keyClick(&w.dlg(), Qt::Key_Return);
    QCOMPARE(w.Messages(), QStringList{"Enter a positive integer."});
    // Only the start tone went out: the three ticks inside the box set nothing.
    QCOMPARE(w.Tones(), QStringList{AmplTone(-30)});
    QVERIFY2(w.dlg().isVisible(), "the window ended although a field could not be read");
    w.Tick(2);
    // The skipped ticks did not move the sweep on, so the next tick sets -29, one step from -30.
    QCOMPARE(w.Tones().last(), AmplTone(-29));
  }

  void ticksGoOnWhileTheFileDialogIsOpen() {
    SweepWindow w;
    StartSweep(w, kFreqsweep, "100", "110", "1", false);
    // The tick comes while the dialog is open, as if from inside its loop.
    w.files.whileOpen = [&] { w.Tick(1); };
    w.files.answer = {};
    w.Click(IDC_FILESWEEP_OPEN);
    QCOMPARE(w.files.opened, 1);
    // The tick set 101 MHz, the step after 100.
    QCOMPARE(w.Tones().last(), FreqTone("101000000"));
    QVERIFY(w.Messages().isEmpty());
  }

  // Only the box of a failed field read holds the ticks back; inside every other box or dialog a
  // running sweep goes on.
  void ticksGoOnWhileALoadErrorOrTheAboutBoxIsUp_data() {
    QTest::addColumn<QString>("shown");
    QTest::newRow("the message box of a failed load") << "load error";
    QTest::newRow("the about box") << "about box";
  }
  void ticksGoOnWhileALoadErrorOrTheAboutBoxIsUp() {
    QFETCH(QString, shown);
    SweepWindow w;
    StartSweep(w, kAmplsweep, "-30", "0", "1", false);
    const auto threeTicks = [&] {
      for (int tick = 0; tick < 3; ++tick) w.Tick(2);
    };
    if (shown == u"load error") {
      w.fixture.messages.whileShown = threeTicks;
      // A file with a header but no rows fails to load and shows a box, and the three ticks run
      // inside it.
      w.OpenFile(w.WriteFile(QStringLiteral("header.csv"), "Frequency;Level\n"));
      QCOMPARE(w.Messages(), QStringList{"Error loading the file"});
    } else {
      ModalWatcher watcher([&](QWidget *about) {
        threeTicks();
        // Closing the about box from inside ends its modal loop, so OnSysCommand returns.
        about->close();
      });
      w.dlg().OnSysCommand(IDM_ABOUTBOX, 0);
      QCOMPARE(watcher.seen, 1);
    }
    // The three ticks inside the box or dialog set -29, -28 and -27 after the start tone.
    QCOMPARE(w.Tones(), (QStringList{AmplTone(-30), AmplTone(-29), AmplTone(-28), AmplTone(-27)}));
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), QStringLiteral("-27"));
  }

  // The platform's timer runs a Step time of 0 at its shortest period, 10 ms: no faster.
  void aStepTimeOfZeroTicksNoFasterThanTheShortestPeriod() {
    SweepWindow w;
    w.Type(IDC_FREQSWEEP_STEP_TIME, QStringLiteral("0"));
    QElapsedTimer clock;
    clock.start();
    // Start equal to Stop, with Loop and a step of 0, repeats one tone at every tick until Stop is
    // clicked.
    StartSweep(w, kFreqsweep, "100", "100", "0", true);
    // Processes events until the real timer has given at least five ticks after the start tone.
    QTRY_VERIFY(w.Tones().size() >= 6);
    const qint64 elapsed = clock.elapsed();
    w.Click(IDC_FREQSWEEP_START);
    // The Stop click sets no tone, so every tone but the start tone comes from a tick; at one tick
    // per 10 ms at most, 5 ticks need at least 50 ms.
    const qsizetype ticks = w.Tones().size() - 1;
    QVERIFY2(ticks <= elapsed / 10,
             qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
  }

  void aRealTimerRunsASweepToItsEnd() {
    SweepWindow w;
    // 20 ms is short enough for the real timer to end the sweep within QTRY's wait.
    w.Type(IDC_AMPLSWEEP_STEP_TIME, QStringLiteral("20"));
    QElapsedTimer clock;
    clock.start();
    StartSweep(w, kAmplsweep, "-3", "-1", "1", false);
    // The button comes out when the third tick finds 0 past Stop and ends the sweep.
    QTRY_VERIFY(!w.Checked(IDC_AMPLSWEEP_START));
    // The start tone comes at the click; the ticks for -2 and -1 and the ending tick each come one
    // 20 ms period after the last, so at least 60 ms pass.
    QVERIFY2(clock.elapsed() >= 3 * 20, "three ticks came sooner than three periods");
    QCOMPARE(w.Tones(), (QStringList{AmplTone(-3), AmplTone(-2), AmplTone(-1)}));
    QCOMPARE(w.Text(IDC_AMPLSWEEP_START), QStringLiteral("Start"));
  }

 private:
  // The course's first event is the Start click made in StartSweep, and each later event is a tick
  // of the group's timer. After every event, the tones set so far and the Current text must match
  // the course.
  void RunCourse(const SweepGroup &group) {
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, step);
    QFETCH(bool, loop);
    QFETCH(Course, course);
    SweepWindow w;
    StartSweep(w, group, start, stop, step, loop);
    QStringList expectedTones;
    for (qsizetype event = 0; event < course.size(); ++event) {
      if (event > 0) w.Tick(group.timer);
      const Step &expected = course[event];
      // An empty tone adds nothing, so expectedTones collects only the tones actually set.
      if (!expected.tone.isEmpty()) expectedTones << expected.tone;
      const QString where = QStringLiteral("after event %1").arg(event);
      QVERIFY2(w.Tones() == expectedTones,
               qPrintable(where + QStringLiteral(": ") + w.Tones().join(u", ")));
      QVERIFY2(w.Text(group.current) == expected.current,
               qPrintable(where + QStringLiteral(": ") + w.Text(group.current)));
    }
    // A course that ends on an event without a tone is a sweep that stopped itself: its button is
    // out, captioned Start, and the timer slot is empty.
    const bool ended = course.last().tone.isEmpty();
    QCOMPARE(w.Checked(group.start), !ended);
    QCOMPARE(w.Text(group.start), ended ? QStringLiteral("Start") : QStringLiteral("Stop"));
    QCOMPARE(w.dlg().m_nTimerId, ended ? 0u : group.timer);
  }
};

QUORVEL_TEST_MAIN(SweepsTest)
#include "sweeps_test.moc"
