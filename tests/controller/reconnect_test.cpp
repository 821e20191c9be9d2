// A refused tone: the message offers to reconnect. Retry reaches the instrument again, reads the
// calibration under the start-up notice when the instrument says it is to be read, and sets the
// tone again; an instrument that cannot be reached is named with the reason the instrument gives
// and the window stays as it was; Cancel leaves it as it was.
#include <QtTest>
#include <functional>

#include "resource.h"
#include "sweep_window.h"

namespace {

constexpr int kRefused = 102;

const char kLost[] = "Could not set %1: the USB link to the instrument was lost.";
const char kOffer[] =
    "\n\nPlug the instrument in again and choose Retry to reconnect and set this tone, or Cancel.";
const char kStillAway[] =
    "the instrument is still not on the USB bus. Plug it in, then set the tone again.";

QString Offer(const char *tone) {
  return QString::fromUtf8(kLost).arg(QLatin1String(tone)) + QString::fromUtf8(kOffer);
}

const Reopening kAway{.reached = false, .calibrationToRead = false, .whyNot = kStillAway};
const Reopening kBackToRead{.reached = true, .calibrationToRead = true, .whyNot = {}};
const Reopening kBackAsItWas{.reached = true, .calibrationToRead = false, .whyNot = {}};

using Action = std::function<void(SweepWindow &)>;

void Apply(SweepWindow &w) {
  w.Type(IDC_SINGLETONE_FREQUENCY, QStringLiteral("200"));
  w.Type(IDC_SINGLETONE_AMPLITUDE, QStringLiteral("-30"));
  w.Click(IDC_SINGLETONE_APPLY);
}

// Starts a frequency sweep 100 to 110 MHz at -10 dBm (its first tone reaches the instrument).
void StartFreqsweep(SweepWindow &w) {
  w.Type(IDC_FREQSWEEP_START_FREQUENCY, QStringLiteral("100"));
  w.Type(IDC_FREQSWEEP_STOP_FREQUENCY, QStringLiteral("110"));
  w.Type(IDC_FREQSWEEP_STEP_FREQUENCY, QStringLiteral("1"));
  w.Type(IDC_FREQSWEEP_AMPLITUDE, QStringLiteral("-10"));
  w.Click(IDC_FREQSWEEP_START);
}

void Nothing(SweepWindow &) {}

/** The names of the windows on the screen. */
QStringList ShownTitles() {
  QStringList titles;
  for (const QWidget *window : VisibleWindows()) titles << window->windowTitle();
  titles.sort();
  return titles;
}

}  // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Reopening)

class ReconnectTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QTRY_VERIFY2(VisibleWindows().isEmpty(), "a window was left open"); }

  void aLostLinkOffersToReconnect_data() {
    QTest::addColumn<Action>("before");   // tones that reach the instrument
    QTest::addColumn<Action>("refused");  // the action whose tone is refused
    QTest::addColumn<QString>("tone");    // the refused tone as the fake saw it
    QTest::addColumn<QString>("offer");
    QTest::addColumn<int>("answer");           // the user's choice
    QTest::addColumn<Reopening>("reopening");  // what Retry finds
    QTest::addColumn<QStringList>("callsAfter");
    QTest::addColumn<QString>("currentFrequency");  // the window afterwards
    QTest::addColumn<QString>("currentAmplitude");
    QTest::addColumn<QStringList>("laterMessages");  // after the offer
    const QStringList setAgain{"Reopen", "ReadCalData", "SetTone"};
    const QString stillAway = QStringLiteral("Could not reconnect: ") + kStillAway;
    const QString applyOffer = Offer("200 MHz at -30 dBm");
    const QString tickOffer = Offer("101 MHz at -10 dBm");
    // The start-up tone, 500 MHz at -10 dBm, has reached the instrument in every row.
    QTest::newRow("Apply, Cancel")
        << Action(Nothing) << Action(Apply) << "200000000 Hz -30 dBm" << applyOffer
        << platform::IDCANCEL << kBackToRead << QStringList{} << "500"
        << "-10" << QStringList{};
    QTest::newRow("Apply, Retry, back")
        << Action(Nothing) << Action(Apply) << "200000000 Hz -30 dBm" << applyOffer
        << platform::IDRETRY << kBackToRead << setAgain << "200"
        << "-30" << QStringList{};
    QTest::newRow("Apply, Retry, still away")
        << Action(Nothing) << Action(Apply) << "200000000 Hz -30 dBm" << applyOffer
        << platform::IDRETRY << kAway << QStringList{"Reopen"} << "500"
        << "-10" << QStringList{stillAway};
    QTest::newRow("Apply, Retry, reached as it was")
        << Action(Nothing) << Action(Apply) << "200000000 Hz -30 dBm" << applyOffer
        << platform::IDRETRY << kBackAsItWas << QStringList{"Reopen", "SetTone"} << "200"
        << "-30" << QStringList{};
    QTest::newRow("sweep tick, Cancel")
        << Action(StartFreqsweep) << Action([](SweepWindow &w) { w.Tick(1); })
        << "101000000 Hz -10 dBm" << tickOffer << platform::IDCANCEL << kBackToRead << QStringList{}
        << "100"
        << "-10" << QStringList{};
    QTest::newRow("sweep tick, Retry, back")
        << Action(StartFreqsweep) << Action([](SweepWindow &w) { w.Tick(1); })
        << "101000000 Hz -10 dBm" << tickOffer << platform::IDRETRY << kBackToRead << setAgain
        << "101.000000"
        << "-10" << QStringList{};
  }
  void aLostLinkOffersToReconnect() {
    QFETCH(Action, before);
    QFETCH(Action, refused);
    QFETCH(QString, tone);
    QFETCH(QString, offer);
    QFETCH(int, answer);
    QFETCH(Reopening, reopening);
    QFETCH(QStringList, callsAfter);
    QFETCH(QString, currentFrequency);
    QFETCH(QString, currentAmplitude);
    QFETCH(QStringList, laterMessages);
    SweepWindow w;
    before(w);
    const qsizetype tonesBefore = w.Tones().size();
    RecordingInstrument &instrument = w.fixture.instrument;
    instrument.result = kRefused;
    instrument.reopening = reopening;
    w.fixture.messages.answers = {answer};
    const size_t callsBefore = instrument.calls.size() + 1;  // and the refused tone
    QStringList windowsDuringRead;
    instrument.duringReadCalData = [&] { windowsDuringRead = ShownTitles(); };

    refused(w);

    const std::vector<RecordingMessageBoxes::Shown> &shown = w.fixture.messages.shown;
    QVERIFY(!shown.empty());
    QCOMPARE(shown.front().text, offer);
    QVERIFY(shown.front().retryCancel);
    QCOMPARE(shown.front().icon, platform::MessageIcon::Error);
    QCOMPARE(w.Messages().mid(1), laterMessages);
    for (size_t k = 1; k < shown.size(); ++k) QVERIFY(!shown[k].retryCancel);
    const QStringList calls(instrument.calls.begin() + static_cast<qsizetype>(callsBefore),
                            instrument.calls.end());
    QCOMPARE(calls, callsAfter);
    const bool setAgain = callsAfter.contains(QStringLiteral("SetTone"));
    QCOMPARE(w.Tones().mid(tonesBefore), setAgain ? (QStringList{tone, tone}) : QStringList{tone});
    if (callsAfter.contains(QStringLiteral("ReadCalData")))
      QCOMPARE(windowsDuringRead, (QStringList{"Quorvel", "Quorvel: starting"}));
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), currentFrequency);
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), currentAmplitude);
    // A sweep whose tone was refused stays stopped, whatever the choice.
    QCOMPARE(w.dlg().m_nTimerId, 0u);
    QVERIFY(!w.Checked(IDC_FREQSWEEP_START));
    QCOMPARE(w.Text(IDC_FREQSWEEP_START), QStringLiteral("Start"));
  }

  // Lost again at the tone set after the reconnect: the offer comes again, until Cancel.
  void lostAgainAfterTheReconnectOffersAgain() {
    SweepWindow w;
    RecordingInstrument &instrument = w.fixture.instrument;
    instrument.result = kRefused;
    instrument.reopening = kBackToRead;
    instrument.duringReadCalData = [&] { instrument.result = kRefused; };
    w.fixture.messages.answers = {platform::IDRETRY, platform::IDCANCEL};
    Apply(w);
    QCOMPARE(w.Messages(), (QStringList{Offer("200 MHz at -30 dBm"), Offer("200 MHz at -30 dBm")}));
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), QStringLiteral("500"));
  }

  // The refusal names the way to the instrument as the instrument names it.
  void theOfferNamesTheWayTheInstrumentGives() {
    SweepWindow w;
    w.fixture.instrument.way = QStringLiteral("the connection to varnel serve at 127.0.0.1:5025");
    w.fixture.instrument.result = kRefused;
    Apply(w);
    QCOMPARE(w.Messages(),
             QStringList{"Could not set 200 MHz at -30 dBm: the connection to varnel serve at "
                         "127.0.0.1:5025 was lost." +
                         QString::fromUtf8(kOffer)});
  }

  // A cause the instrument's side gives (a server's error) is named in place of a lost way, even
  // after tones went through.
  void aRefusalTheInstrumentExplainsIsNamedInsteadOfTheWay() {
    SweepWindow w;
    w.fixture.instrument.refusal =
        QStringLiteral("varnel serve at 127.0.0.1:5025 refused it: -241,\"Hardware missing\".");
    w.fixture.instrument.result = kRefused;
    Apply(w);
    QCOMPARE(w.Messages(), QStringList{"Could not set 200 MHz at -30 dBm: varnel serve at "
                                       "127.0.0.1:5025 refused it: -241,\"Hardware missing\"." +
                                       QString::fromUtf8(kOffer)});
  }

  // Refused from the start with the link fine (the calibration read did not complete): Retry is
  // the repair too, by reading the calibration again.
  void aStartupToneRefusedForTheCalibrationIsSetByRetry() {
    WindowFixture fixture;
    RecordingInstrument &instrument = fixture.instrument;
    instrument.result = kRefused;
    instrument.reopening = kBackToRead;
    fixture.messages.answers = {platform::IDRETRY};
    std::unique_ptr<CQuorvelDlg> dlg = fixture.Open();
    QTRY_COMPARE(fixture.messages.shown.size(), size_t{1});
    QVERIFY(fixture.messages.shown[0].retryCancel);
    QVERIFY(fixture.messages.shown[0].text.contains(
        QStringLiteral("could not be read at start, or the USB link to the instrument was lost.")));
    QCOMPARE(instrument.calls,
             (std::vector<QString>{"SetTone", "Reopen", "ReadCalData", "SetTone"}));
    QCOMPARE(dlg->GetDlgItemText(IDC_CURRENT_FREQUENCY), QStringLiteral("500"));
    QCOMPARE(dlg->GetDlgItemText(IDC_CURRENT_AMPLITUDE), QStringLiteral("-10"));
    dlg->close();
  }
};

QUORVEL_TEST_MAIN(ReconnectTest)
#include "reconnect_test.moc"
