// Open... and the file sweep: what a load shows and enables, that a failed load changes nothing,
// the course of a run over the list's entries, and loads while a sweep runs.
#include <QDir>
#include <QtTest>

#include "resource.h"
#include "sweep_window.h"

namespace {

// A header line and three entries, ending in CRLF. The second frequency uses a decimal comma, and
// the third entry carries an extra field after its amplitude.
const QByteArray kThreeEntries =
    "Frequency MHz;Level dBm\r\n"
    "100;-10\r\n"
    "250,5;-20\r\n"
    "1200;-5;first marker\r\n";

// The tones the three entries must set: MHz values scaled to Hz, so "250,5" gives 250500000 Hz,
// and the third entry's extra field plays no part.
const QStringList kThreeTones{"100000000 Hz -10 dBm", "250500000 Hz -20 dBm",
                              "1200000000 Hz -5 dBm"};

}  // namespace

class FileSweepTest : public QObject {
  Q_OBJECT

 private slots:
  // Retries for a while, so that windows closing through the event loop have time to go before the
  // check fails.
  void cleanup() { QTRY_VERIFY2(VisibleWindows().isEmpty(), "a window was left open"); }

  void aLoadShowsTheNameWithoutItsFolderAndEnablesStart() {
    SweepWindow w;
    // Start stays disabled until a list has been loaded.
    QVERIFY(!w.Enabled(IDC_FILESWEEP_START));
    const QString path = w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries);
    w.OpenFile(path);
    QCOMPARE(w.files.opened, 1);
    QVERIFY(w.Messages().isEmpty());
    QCOMPARE(w.Text(IDC_FILESWEEP_FILE_NAME), QStringLiteral("levels.csv"));
    QVERIFY(w.Enabled(IDC_FILESWEEP_START));
    // One list entry per data line; the header is not an entry.
    QCOMPARE(w.dlg().m_SweepList.size(), size_t{3});
    // Loading a list only stores it; no tone is sent until Start.
    QVERIFY2(w.Tones().isEmpty(), "a load set a tone");
  }

  void aCancelledDialogChangesNothing() {
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries));
    // An empty answer makes the dialog act as cancelled, and the loaded list, name and Start must
    // stay as they were.
    w.files.answer = {};
    w.Click(IDC_FILESWEEP_OPEN);
    // The count rises to 2, showing that the dialog did open the second time.
    QCOMPARE(w.files.opened, 2);
    QVERIFY(w.Messages().isEmpty());
    QCOMPARE(w.Text(IDC_FILESWEEP_FILE_NAME), QStringLiteral("levels.csv"));
    QCOMPARE(w.dlg().m_SweepList.size(), size_t{3});
  }

  void theCourseOfARunOverTheEntries_data() {
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QStringList>("currentFrequencies");  // after the Start click and each tick
    QTest::addColumn<QStringList>("tones");
    QTest::addColumn<bool>("endsRunning");
    // Start sets entry 0 and ticks 1 and 2 set entries 1 and 2. Tick 3 finds no entry left, stops
    // the sweep and sets no tone, so "1200" stays shown and there are three tones.
    QTest::newRow("once: tick n ends it and the last tone stays")
        << false << QStringList{"100", "250,5", "1200", "1200"} << kThreeTones << false;
    // With Loop on, tick 3 wraps to entry 0 and tick 4 to entry 1, giving five tones, and the
    // sweep is still running.
    QTest::newRow("looped: tick n sets entry 0 again")
        << true << QStringList{"100", "250,5", "1200", "100", "250,5"}
        << (kThreeTones + QStringList{kThreeTones[0], kThreeTones[1]}) << true;
  }
  void theCourseOfARunOverTheEntries() {
    QFETCH(bool, loop);
    QFETCH(QStringList, currentFrequencies);
    QFETCH(QStringList, tones);
    QFETCH(bool, endsRunning);
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries));
    if (loop) w.Click(IDC_FILESWEEP_LOOP);
    w.Click(IDC_FILESWEEP_START);
    // The Start click sets entry 0 at once, before any tick.
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), QStringLiteral("-10"));
    QStringList shown{w.Text(IDC_CURRENT_FREQUENCY)};
    for (qsizetype tick = 1; tick < currentFrequencies.size(); ++tick) {
      // Ticks with 3, the m_nTimerId that a running sweep is checked to hold below.
      w.Tick(3);
      shown << w.Text(IDC_CURRENT_FREQUENCY);
    }
    QCOMPARE(shown, currentFrequencies);
    QCOMPARE(w.Tones(), tones);
    QCOMPARE(w.Checked(IDC_FILESWEEP_START), endsRunning);
    QCOMPARE(w.Text(IDC_FILESWEEP_START),
             endsRunning ? QStringLiteral("Stop") : QStringLiteral("Start"));
    // A sweep that ended has given up its timer, leaving the id 0.
    QCOMPARE(w.dlg().m_nTimerId, endsRunning ? 3u : 0u);
    // Apply for a single tone is disabled while a sweep runs, and enabled again once it ends.
    QCOMPARE(w.Enabled(IDC_SINGLETONE_APPLY), !endsRunning);
  }

  void aOneEntryListWithLoopSetsTheSameToneOnEveryTick() {
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("one.csv"), "MHz;dBm\n433;-7\n"));
    w.Click(IDC_FILESWEEP_LOOP);
    w.Click(IDC_FILESWEEP_START);
    w.Tick(3);
    w.Tick(3);
    // Start plus two ticks over a one-entry looped list gives three equal tones, because every
    // tick wraps back to the only entry.
    QCOMPARE(w.Tones(), QStringList(3, QStringLiteral("433000000 Hz -7 dBm")));
  }

  // The file's bytes are ISO 8859-1: shown one character per byte, converted as they are.
  void entryTextsAreShownAsWrittenAndConvertedWhenSet() {
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("latin1.csv"),
                           "Fr\xE9quence;Niveau\n 100 ;-10,5 dBm\xB0\n250;\n"));
    w.Click(IDC_FILESWEEP_START);
    // The display shows the field as written, spaces included; only the tone is converted from it.
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), QStringLiteral(" 100 "));
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), QStringLiteral("-10,5 dBm\u00B0"));
    w.Tick(3);
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), QString());
    // The empty amplitude of the second entry shows as empty and sets 0 dBm.
    QCOMPARE(w.Tones(), (QStringList{"100000000 Hz -10 dBm", "250000000 Hz 0 dBm"}));
  }

  // Every failed load leaves the list that plays, the File name and Start as they were.
  void aFailedLoadChangesNothing_data() {
    QTest::addColumn<QString>("name");      // in the test's folder, or absolute; "" for the folder
    QTest::addColumn<QByteArray>("bytes");  // written there unless empty
    QTest::addColumn<QString>("message");   // %1: the path as chosen
    QTest::newRow("file not found") << "missing.csv" << QByteArray() << "%1 was not found.";
    // levels.csv is a regular file here, so a path going through it as if it were a folder is
    // refused.
    QTest::newRow("a name below a file")
        << "levels.csv/x.csv" << QByteArray() << "%1 contains an incorrect path.";
    // An empty name chooses the test's folder itself.
    QTest::newRow("a folder chosen as the file")
        << "" << QByteArray() << "%1 is a folder, not a sweep list file.";
    QTest::newRow("header only") << "header.csv" << QByteArray("Frequency;Level\n")
                                 << "Error loading the file";
    // An empty second line fails the load, even though a valid entry follows it.
    QTest::newRow("second line empty")
        << "gap.csv" << QByteArray("F;L\n\n100;-10\n") << "Error loading the file";
    QTest::newRow("a line without ';'")
        << "nosep.csv" << QByteArray("F;L\n100;-10\n250\n300;-5\n")
        << "Line 3 of %1 has no ';' between frequency and amplitude.";
    // A device is refused by its kind, before any reading that would never end.
    QTest::newRow("a device, read for ever if it were read")
        << "/dev/zero" << QByteArray()
        << "%1 is a device, a pipe or a socket, not a sweep list file.";
    // The bytes contain zeros, so the length of 18 is given explicitly. Built from the literal
    // alone, QByteArray would stop at the first zero byte.
    QTest::newRow("a UTF-16 file") << "utf16.csv"
                                   << QByteArray(
                                          "\xFF\xFE"
                                          "F\0;\0L\0\n\0"
                                          "1\0;\0"
                                          "2\0\n\0",
                                          18)
                                   << "Error loading the file";
  }
  void aFailedLoadChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    SweepWindow w;
    const QString good = w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries);
    w.OpenFile(good);
    const QString folder = QFileInfo(good).absolutePath();
    // The chosen path is the written file when there are bytes, the folder when the name is empty,
    // and otherwise a path in the folder that is not created.
    const QString chosen = !bytes.isEmpty() ? w.WriteFile(name, bytes)
                           : name.isEmpty() ? folder
                                            : QDir(folder).filePath(name);
    w.OpenFile(chosen);

    // Exactly one message, with %1 replaced by the path as it was chosen.
    QCOMPARE(w.Messages(), QStringList{QString(message).replace(QStringLiteral("%1"), chosen)});
    QCOMPARE(w.fixture.messages.shown.front().icon, platform::MessageIcon::Error);
    QCOMPARE(w.Text(IDC_FILESWEEP_FILE_NAME), QStringLiteral("levels.csv"));
    QVERIFY(w.Enabled(IDC_FILESWEEP_START));
    // The old list still plays after the failed load: Start plus two ticks gives exactly the three
    // original tones.
    w.Click(IDC_FILESWEEP_START);
    w.Tick(3);
    w.Tick(3);
    QCOMPARE(w.Tones(), kThreeTones);
  }

  // Lines of any length load: a header, an entry's fields, its comment and the lines after the
  // end of the list, each far over 64 KiB.
  void linesOfAnyLengthLoadAndPlay() {
    // 300 KiB of '7', far over 64 KiB, used in every long field below.
    const QByteArray run(300 * 1024, '7');
    SweepWindow w;
    // In order: a header with a long third field, an entry with a long comment, an entry whose
    // frequency is "2" followed by the run, an empty line that ends the list, and a long line
    // after it.
    w.OpenFile(w.WriteFile(QStringLiteral("long.csv"), "Frequency MHz;Level dBm;" + run + "\r\n" +
                                                           "100;-10;" + run + "\r\n" + "2" + run +
                                                           ";-20\r\n\r\n" + run + "\r\n"));
    QVERIFY2(w.Messages().isEmpty(), qPrintable(w.Messages().join(u'|').left(200)));
    QCOMPARE(w.Text(IDC_FILESWEEP_FILE_NAME), QStringLiteral("long.csv"));
    QVERIFY(w.Enabled(IDC_FILESWEEP_START));
    w.Click(IDC_FILESWEEP_START);
    w.Tick(3);
    QCOMPARE(w.Tones().first(), QStringLiteral("100000000 Hz -10 dBm"));
    // Start and one tick give two tones. The list holds two entries, since the empty line ended
    // it.
    QCOMPARE(w.Tones().size(), 2);
    QCOMPARE(w.dlg().m_SweepList.size(), size_t{2});
    // The second entry's frequency text is kept whole, all 300 KiB and more of it.
    QVERIFY(QByteArray::fromStdString(w.dlg().m_SweepList[1].frequency) == "2" + run);
    QCOMPARE(w.Text(IDC_CURRENT_AMPLITUDE), QStringLiteral("-20"));
  }

  void aFailedFirstLoadLeavesStartDisabled() {
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("header.csv"), "Frequency;Level\n"));
    // A failed first load has no earlier list to keep, so Start stays disabled and no name is
    // shown.
    QCOMPARE(w.Messages(), QStringList{"Error loading the file"});
    QVERIFY(!w.Enabled(IDC_FILESWEEP_START));
    QCOMPARE(w.Text(IDC_FILESWEEP_FILE_NAME), QString());
  }

  void theMessageShowsThePathAsChosen() {
    SweepWindow w;
    // A path in a folder that does not exist, with non-ASCII characters. The message must repeat
    // it unchanged.
    const QString path =
        QDir(QDir::tempPath()).filePath(QStringLiteral("Pegel \u00FC\u20AC/liste.csv"));
    w.OpenFile(path);
    QCOMPARE(w.Messages(), QStringList{path + QStringLiteral(" was not found.")});
  }

  void aNameInTheSystemsEncodingIsFound() {
    SweepWindow w;
    // A file whose name has non-ASCII characters loads, and its name is shown as written.
    w.OpenFile(w.WriteFile(QStringLiteral("Pegel \u00FC\u20AC.csv"), kThreeEntries));
    QVERIFY(w.Messages().isEmpty());
    QCOMPARE(w.Text(IDC_FILESWEEP_FILE_NAME), QStringLiteral("Pegel \u00FC\u20AC.csv"));
  }

  void aSecondLoadReplacesTheList() {
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries));
    w.OpenFile(w.WriteFile(QStringLiteral("one.csv"), "MHz;dBm\n433;-7\n"));
    QCOMPARE(w.Text(IDC_FILESWEEP_FILE_NAME), QStringLiteral("one.csv"));
    w.Click(IDC_FILESWEEP_START);
    w.Tick(3);
    // The one-entry list replaced the three-entry one, so one tick ends the sweep after a single
    // tone.
    QCOMPARE(w.Tones(), QStringList{"433000000 Hz -7 dBm"});
    QVERIFY2(!w.Checked(IDC_FILESWEEP_START),
             "the sweep went on into the entries of the first file");
  }

  // Start stays disabled until that sweep stops: the timer slot holds one sweep at a time.
  void aLoadDuringAFrequencySweepEnablesStartOnlyWhenItStops_data() {
    QTest::addColumn<int>("start");
    QTest::newRow("frequency sweep") << IDC_FREQSWEEP_START;
    QTest::newRow("amplitude sweep") << IDC_AMPLSWEEP_START;
  }
  void aLoadDuringAFrequencySweepEnablesStartOnlyWhenItStops() {
    QFETCH(int, start);
    SweepWindow w;
    w.Click(start);
    w.OpenFile(w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries));
    QCOMPARE(w.Text(IDC_FILESWEEP_FILE_NAME), QStringLiteral("levels.csv"));
    // A list is loaded, but Start stays disabled while the other sweep runs.
    QVERIFY(!w.Enabled(IDC_FILESWEEP_START));
    w.Click(start);
    // Stopping the other sweep enables Start for the loaded list.
    QVERIFY(w.Enabled(IDC_FILESWEEP_START));
  }

  void aLoadDuringTheFileSweepChangesWhatTheNextTicksSet() {
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries));
    w.Click(IDC_FILESWEEP_START);
    w.Tick(3);
    w.OpenFile(w.WriteFile(QStringLiteral("other.csv"), "F;L\n1;-1\n2;-2\n3;-3\n4;-4\n"));
    // Loading during the file sweep keeps the sweep running; Start still reads Stop.
    QVERIFY(w.Enabled(IDC_FILESWEEP_START));
    QCOMPARE(w.Text(IDC_FILESWEEP_START), QStringLiteral("Stop"));
    w.Tick(3);
    // The position stayed at entry 1, so the next tick sets entry 2 of the new list: 3 MHz at -3
    // dBm.
    QCOMPARE(w.Tones().last(), QStringLiteral("3000000 Hz -3 dBm"));
    // A shorter list ends the sweep at its end.
    w.OpenFile(w.WriteFile(QStringLiteral("short.csv"), "F;L\n7;-7\n"));
    // The new list has one entry and the position is past it, so this tick ends the sweep without
    // setting a tone.
    w.Tick(3);
    QVERIFY(!w.Checked(IDC_FILESWEEP_START));
    QCOMPARE(w.Tones().size(), 3);
  }

  // Only reachable when the list is empty while Start is enabled; the window never allows that,
  // so the handler is called as the click would call it.
  void startWithAnEmptyListAsksForAFileAndReleasesTheButton() {
    SweepWindow w;
    // The button is checked by hand, as the click would leave it, before the handler is called.
    w.dlg().CheckDlgButton(IDC_FILESWEEP_START, 1);
    w.dlg().OnBnClickedFilesweepStart();
    QCOMPARE(w.Messages(), QStringList{"Please load the correct file"});
    QCOMPARE(w.fixture.messages.shown.front().icon, platform::MessageIcon::Error);
    QVERIFY(!w.Checked(IDC_FILESWEEP_START));
    QVERIFY(w.Tones().isEmpty());
    // No tone is set and no timer is taken.
    QCOMPARE(w.dlg().m_nTimerId, 0u);
  }

  // The Step time comes before Start in the exchange order: a failed read keeps Start's checked
  // member, so the click that should stop the sweep starts it again from entry 0.
  // The Stop click decides, whatever field does not read: the sweep stops where it was.
  void aStopClickWhileAFieldDoesNotReadStopsTheSweep() {
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries));
    w.Click(IDC_FILESWEEP_START);
    w.Tick(3);
    // A lone "-" makes the step time fail to read on the next exchange.
    w.Type(IDC_FILESWEEP_STEP_TIME, QStringLiteral("-"));
    // This is the Stop click: the read fails and shows its message, yet the sweep stops.
    w.Click(IDC_FILESWEEP_START);
    QCOMPARE(w.Messages(), QStringList{"Enter a positive integer."});
    QCOMPARE(w.Tones(), (QStringList{kThreeTones[0], kThreeTones[1]}));
    // The sweep stops at entry 1, where it was; it does not restart from entry 0.
    QCOMPARE(w.dlg().m_nSweepIndex, 1u);
    QCOMPARE(w.dlg().m_nTimerId, 0u);
    QVERIFY(!w.Checked(IDC_FILESWEEP_START));
    QCOMPARE(w.Text(IDC_FILESWEEP_START), QStringLiteral("Start"));
    // The unreadable text stays as typed.
    QCOMPARE(w.Text(IDC_FILESWEEP_STEP_TIME), QStringLiteral("-"));
  }

  void aStopClickKeepsThePositionAndTheLastTone() {
    SweepWindow w;
    w.OpenFile(w.WriteFile(QStringLiteral("levels.csv"), kThreeEntries));
    w.Click(IDC_FILESWEEP_START);
    w.Tick(3);
    w.Click(IDC_FILESWEEP_START);
    // Start and one tick sent the first two tones, and Stop sent none.
    QCOMPARE(w.Tones(), kThreeTones.first(2));
    // The display keeps the last entry that was set.
    QCOMPARE(w.Text(IDC_CURRENT_FREQUENCY), QStringLiteral("250,5"));
    QCOMPARE(w.Text(IDC_FILESWEEP_START), QStringLiteral("Start"));
    QVERIFY(w.Enabled(IDC_FREQSWEEP_START) && w.Enabled(IDC_AMPLSWEEP_START) &&
            w.Enabled(IDC_SINGLETONE_APPLY));
    // A new start begins at entry 0.
    w.Click(IDC_FILESWEEP_START);
    // A new Start sets entry 0 at once, not the entry where the sweep stopped.
    QCOMPARE(w.Tones().last(), kThreeTones[0]);
  }
};

QUORVEL_TEST_MAIN(FileSweepTest)
#include "file_sweep_test.moc"
