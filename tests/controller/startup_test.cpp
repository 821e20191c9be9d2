// Start-up: the instrument check by the time the calibration read takes, the end without an
// instrument, and the run of the main window with one.
#include <QFile>
#include <QTimer>
#include <QtTest>

#include "controller/quorvel_app.h"
#include "window_fixture.h"

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), "a test left a window open"); }

  void detection_data() {
    QTest::addColumn<uint>("t0");
    QTest::addColumn<uint>("t1");
    QTest::addColumn<bool>("present");
    QTest::newRow("99 ms: absent") << 1000u << 1099u << false;
    QTest::newRow("100 ms: present") << 1000u << 1100u << true;
    QTest::newRow("no time at all") << 5u << 5u << false;
    QTest::newRow("a full calibration read") << 0u << 5120u << true;
    QTest::newRow("99 ms across the wrap") << 0xFFFFFFF0u << 0x53u << false;
    QTest::newRow("100 ms across the wrap") << 0xFFFFFFF0u << 0x54u << true;
    QTest::newRow("t1 smaller after a long read across the wrap") << 0xFFFFF000u << 0x400u << true;
    QTest::newRow("counter at its end") << 0xFFFFFF9Cu << 0u << true;
  }
  void detection() {
    QFETCH(uint, t0);
    QFETCH(uint, t1);
    QFETCH(bool, present);
    RecordingInstrument instrument;
    FakeClock clock;
    clock.now = t0;
    instrument.duringReadCalData = [&] { clock.now = t1; };
    QCOMPARE(DetectInstrument(instrument, clock), present);
    QCOMPARE(instrument.calls, (std::vector<QString>{"ReadCalData"}));
  }

  void withoutInstrumentOnlyTheMessageShows() {
    WindowFixture fixture;
    const QByteArray stored = "[Singletone]\nFrequency=123\n";
    fixture.WriteSettingsFile(stored);
    const QDateTime modified = QFileInfo(fixture.SettingsPath()).lastModified();
    FakeClock clock;
    clock.now = 77;
    int windowsWhileShown = -1;
    fixture.messages.whileShown = [&] { windowsWhileShown = static_cast<int>(VisibleWindows().size()); };
    CQuorvelApp app(fixture.Services(), clock);

    QVERIFY(!app.InitInstance());

    QCOMPARE(app.ExitCode(), 1);
    QCOMPARE(fixture.messages.shown.size(), 1u);
    QCOMPARE(fixture.messages.shown[0].text, QStringLiteral("Quorvel not found"));
    QCOMPARE(fixture.messages.shown[0].icon, platform::MessageIcon::Error);
    QCOMPARE(windowsWhileShown, 0);
    QCOMPARE(fixture.instrument.calls, (std::vector<QString>{"Initialize", "ReadCalData"}));
    QFile file(fixture.SettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), stored);
    QCOMPARE(QFileInfo(fixture.SettingsPath()).lastModified(), modified);
    QCOMPARE(QDir(fixture.ConfigFolder() + "/Orvanta").entryList(QDir::Files), QStringList{"Quorvel.ini"});
  }

  void withoutInstrumentNoSettingsFileAppears() {
    WindowFixture fixture;
    FakeClock clock;
    CQuorvelApp app(fixture.Services(), clock);
    QVERIFY(!app.InitInstance());
    QVERIFY(!QFileInfo::exists(fixture.ConfigFolder() + "/Orvanta"));
  }

  void withInstrumentTheWindowRunsUntilClosed() {
    WindowFixture fixture;
    FakeClock clock;
    fixture.instrument.duringReadCalData = [&] { clock.now += 5120; };
    QString shownTitle;
    QTimer::singleShot(0, [&] {
      const QWidgetList shown = VisibleWindows();
      if (shown.size() != 1) return;
      shownTitle = shown.front()->windowTitle();
      shown.front()->close();
    });
    CQuorvelApp app(fixture.Services(), clock);

    QVERIFY(!app.InitInstance());

    QCOMPARE(app.ExitCode(), 0);
    QCOMPARE(shownTitle, QStringLiteral("Quorvel"));
    QCOMPARE(fixture.instrument.calls, (std::vector<QString>{"Initialize", "ReadCalData", "SetFreqAmplitude"}));
    QCOMPARE(fixture.instrument.tones, (std::vector<Tone>{{500000000.0f, -10.0f}}));
    QVERIFY(fixture.messages.shown.empty());
    QVERIFY2(QFile::exists(fixture.SettingsPath()), "closing the window saved nothing");
  }
};

QUORVEL_TEST_MAIN(StartupTest)
#include "startup_test.moc"
