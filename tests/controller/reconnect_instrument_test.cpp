// The window over libvarnel.so and the virtual instrument, which unplugs itself at the first tone
// after the start-up tone (unplug-after=1026: the calibration read's 1024 frames and the start-up
// tone's two) and is back a few seconds later (replug-after-ms, set by the test's environment).
// Retry while it is away says so; Retry once it is back reopens the link, reads the calibration
// and sets the tone on it. What reached the instrument is read from its frame log.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <string>
#include <vector>

#include "frame_log_reader.h"
#include "resource.h"
#include "varnel_instrument.h"
#include "window_fixture.h"

namespace {

const char kStillAway[] =
    "Could not reconnect: the instrument is still not on the USB bus. Plug it in, then set the "
    "tone again.";

constexpr int kLongestWaitForReturnMs = 60000;
constexpr int kRetryEveryMs = 100;
constexpr int kCalibrationReads = 1024;

void Apply(CQuorvelDlg &dlg, const char *mhz, const char *dbm) {
  dlg.SetDlgItemText(IDC_SINGLETONE_FREQUENCY, QString::fromLatin1(mhz));
  dlg.SetDlgItemText(IDC_SINGLETONE_AMPLITUDE, QString::fromLatin1(dbm));
  dlg.OnBnClickedSingletoneApply();
}

/** The decoded frames from `first` on. */
std::vector<std::string> Decoded(const std::vector<LoggedFrame> &frames, std::size_t first) {
  std::vector<std::string> decoded;
  for (std::size_t i = first; i < frames.size(); ++i) decoded.push_back(frames[i].decoded);
  return decoded;
}

/** A whole calibration read, then one tone: what the instrument gets after each open. */
bool IsReadThenTone(const std::vector<std::string> &frames, const std::string &frequency) {
  if (frames.size() != kCalibrationReads + 2) return false;
  for (int i = 0; i < kCalibrationReads; ++i)
    if (frames[i] != "READ " + std::to_string(4 * i)) return false;
  return frames[kCalibrationReads] == frequency && frames.back().starts_with("ATTN ");
}

QString Joined(const std::vector<std::string> &frames) {
  QStringList lines;
  for (const std::string &frame : frames) lines << QString::fromStdString(frame);
  return lines.join(u", ");
}

}  // namespace

class ReconnectInstrumentTest : public QObject {
  Q_OBJECT

 private slots:
  void retryReconnectsOnceTheInstrumentIsBack() {
    QTemporaryDir logFolder;
    QVERIFY(logFolder.isValid());
    const std::string log = logFolder.filePath(QStringLiteral("frames.log")).toStdString();
    // The virtual instrument reads it at every open, so it holds from the first open on.
    qputenv("VARNEL_SIM_LOG", QByteArray::fromStdString(log));

    WindowFixture fixture;
    VarnelInstrument instrument;
    QCOMPARE(instrument.Initialize(), 0);
    instrument.ReadCalData();
    fixture.profile.SetRegistryKey(QStringLiteral("Orvanta"));
    CQuorvelDlg dlg({instrument, fixture.messages, fixture.profile, fixture.files});
    dlg.Create();
    QVERIFY2(fixture.messages.shown.empty(), "the start-up tone was refused");
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_FREQUENCY), QStringLiteral("500"));
    const std::vector<std::string> atStart = Decoded(ReadFrameLog(log), 0);
    QVERIFY2(IsReadThenTone(atStart, "FREQ 50000000 500000000 Hz"),
             qPrintable(Joined(atStart).right(200)));

    // Unplugged at this tone's first frame; Retry comes while it is still away.
    fixture.messages.answers = {platform::IDRETRY};
    Apply(dlg, "200", "-30");
    QCOMPARE(fixture.messages.shown.size(), size_t{2});
    QVERIFY(fixture.messages.shown[0].retryCancel);
    QCOMPARE(fixture.messages.shown[1].text, QString::fromUtf8(kStillAway));
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_FREQUENCY), QStringLiteral("500"));
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_AMPLITUDE), QStringLiteral("-10"));
    QCOMPARE(ReadFrameLog(log).size(), atStart.size());

    // Each refused tone offers Retry again, and each Retry looks for the instrument again, until
    // it is back: then the same tone reaches it, after a calibration read on the new link.
    QElapsedTimer waited;
    waited.start();
    do {
      QTest::qWait(kRetryEveryMs);
      fixture.messages.shown.clear();
      fixture.messages.answers = {platform::IDRETRY};
      Apply(dlg, "200", "-30");
      QVERIFY(!fixture.messages.shown.empty());
      QVERIFY(fixture.messages.shown[0].retryCancel);
    } while (fixture.messages.shown.size() == 2 &&
             fixture.messages.shown[1].text == QString::fromUtf8(kStillAway) &&
             waited.elapsed() < kLongestWaitForReturnMs);
    QCOMPARE(fixture.messages.shown.size(), size_t{1});
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_FREQUENCY), QStringLiteral("200"));
    QCOMPARE(dlg.GetDlgItemText(IDC_CURRENT_AMPLITUDE), QStringLiteral("-30"));
    const std::vector<std::string> afterReturn = Decoded(ReadFrameLog(log), atStart.size());
    QVERIFY2(IsReadThenTone(afterReturn, "FREQ 20000000 200000000 Hz"),
             qPrintable(Joined(afterReturn).right(200)));
    dlg.close();
  }
};

QUORVEL_TEST_MAIN(ReconnectInstrumentTest)
#include "reconnect_instrument_test.moc"
