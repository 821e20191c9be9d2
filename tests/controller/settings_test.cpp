// Stored settings: first-run defaults and the start-up tone, texts that come back exactly as typed
// in a later run, values of the wrong kind, a damaged file, a folder that cannot be written.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtTest>

#include "resource.h"
#include "window_fixture.h"

namespace {

// Every field the settings fill, with its first-run text ("0"/"1" for check states).
const std::pair<int, const char *> kDefaults[] = {
    {IDC_SINGLETONE_FREQUENCY, "500"},
    {IDC_SINGLETONE_AMPLITUDE, "-10"},
    {IDC_FREQSWEEP_START_FREQUENCY, "0.00001"},
    {IDC_FREQSWEEP_STOP_FREQUENCY, "4400"},
    {IDC_FREQSWEEP_STEP_FREQUENCY, "0.000001"},
    {IDC_FREQSWEEP_STEP_TIME, "100"},
    {IDC_FREQSWEEP_AMPLITUDE, "-10"},
    {IDC_FREQSWEEP_LOOP, "0"},
    {IDC_AMPLSWEEP_START_AMPLITUDE, "-30"},
    {IDC_AMPLSWEEP_STOP_AMPLITUDE, "-10"},
    {IDC_AMPLSWEEP_STEP_AMPLITUDE, "1"},
    {IDC_AMPLSWEEP_STEP_TIME, "1000"},
    {IDC_AMPLSWEEP_FREQUENCY, "500"},
    {IDC_AMPLSWEEP_LOOP, "0"},
    {IDC_FILESWEEP_STEP_TIME, "1000"},
    {IDC_FILESWEEP_LOOP, "0"},
    {IDC_CURRENT_FREQUENCY, "500"},
    {IDC_CURRENT_AMPLITUDE, "-10"},
};

// Reads a field the way the window shows it: a line edit gives its text, and any other control is
// taken as a check button whose state becomes a number, so the result is "0", "1" or "2".
QString Shown(CQuorvelDlg &dlg, int id) {
  if (qobject_cast<QLineEdit *>(dlg.GetDlgItem(id))) return dlg.GetDlgItemText(id);
  return QString::number(dlg.IsDlgButtonChecked(id));
}

// The restarted run keys its fields by id written as a decimal text. A numeric value becomes an
// integer text, and anything else is read as a string, so a missing id gives an empty text.
QString Field(const QJsonObject &fields, int id) {
  const QJsonValue value = fields[QString::number(id)];
  return value.isDouble() ? QString::number(value.toInt()) : value.toString();
}

// A QVERIFY2 inside a helper returns only from the helper. The first field that differs is
// reported by its id and what it shows, and the remaining fields go unchecked.
void ExpectDefaults(CQuorvelDlg &dlg) {
  for (const auto &[id, text] : kDefaults)
    QVERIFY2(Shown(dlg, id) == QString::fromUtf8(text),
             qPrintable(QStringLiteral("%1 shows %2").arg(id).arg(Shown(dlg, id))));
}

}  // namespace

// Each test builds its own WindowFixture, with its own config folder, settings file and message
// boxes, so no stored state passes from one test to the next.
class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this after every test function, so each test must close every window it opened or
  // it fails here.
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), "a test left a window open"); }

  // No settings file exists, so everything comes from the defaults. Opening sends exactly one tone
  // and writes nothing, because the file appears only at close.
  void firstRunShowsDefaultsAndSetsTheirTone() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    ExpectDefaults(*dlg);
    for (const int id : {IDC_FREQSWEEP_START, IDC_AMPLSWEEP_START, IDC_FILESWEEP_START})
      QCOMPARE(dlg->IsDlgButtonChecked(id), 0);
    QCOMPARE(dlg->GetDlgItemText(IDC_FILESWEEP_FILE_NAME), QString());
    QVERIFY(!dlg->IsDlgItemEnabled(IDC_FILESWEEP_START));
    // The tone is compared as floats: 500 MHz is 500000000.0f and -10 dBm is -10.0f.
    QCOMPARE(fixture.instrument.tones, (std::vector<Tone>{{500000000.0f, -10.0f}}));
    QVERIFY2(!QFile::exists(fixture.SettingsPath()), "opening the window wrote the settings");
  }

  // Each text contains something that an INI reader or writer could misread, such as a list
  // separator, a section header, an @Variant prefix, quotes or padding. Each must come back
  // character for character.
  void typedTextsComeBackExactly_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("comma decimal") << "250,5";
    QTest::newRow("semicolon") << "100;-10";
    QTest::newRow("surrounding spaces") << "  7 ";
    QTest::newRow("non-ASCII") << QStringLiteral("500 µs – Ω");
    QTest::newRow("quotes and backslash") << R"(say "a\b")";
    QTest::newRow("equals and hash") << "a=b #c";
    QTest::newRow("section-like") << "[Singletone]";
    QTest::newRow("at sign first") << "@Variant(x)";
    QTest::newRow("list-like") << "1, 2, 3";
    QTest::newRow("empty") << "";
  }
  // The same text goes into all ten text fields, and closing saves them. A second process then
  // reports what its fields show.
  void typedTextsComeBackExactly() {
    QFETCH(QString, text);
    WindowFixture fixture;
    auto dlg = fixture.Open();
    const int textFields[] = {IDC_SINGLETONE_FREQUENCY,      IDC_SINGLETONE_AMPLITUDE,
                              IDC_FREQSWEEP_START_FREQUENCY, IDC_FREQSWEEP_STOP_FREQUENCY,
                              IDC_FREQSWEEP_STEP_FREQUENCY,  IDC_FREQSWEEP_AMPLITUDE,
                              IDC_AMPLSWEEP_START_AMPLITUDE, IDC_AMPLSWEEP_STOP_AMPLITUDE,
                              IDC_AMPLSWEEP_STEP_AMPLITUDE,  IDC_AMPLSWEEP_FREQUENCY};
    for (const int id : textFields) dlg->SetDlgItemText(id, text);
    dlg->close();

    const QJsonObject fields = fixture.FieldsAfterRestart();
    // Without this check, the "empty" row would pass against an object that holds no fields at
    // all.
    QVERIFY2(!fields.isEmpty(), "the second process printed nothing");
    for (const int id : textFields) QCOMPARE(Field(fields, id), text);
    // The current-tone fields were never typed into, yet the later run shows the typed single-tone
    // text in them.
    QCOMPARE(Field(fields, IDC_CURRENT_FREQUENCY), text);
    QCOMPARE(Field(fields, IDC_CURRENT_AMPLITUDE), text);
  }

  // The step times are unsigned 32-bit values stored as signed text. For example, -1 is stored as
  // "-1" and read back as 2^32 − 1 = 4294967295. Likewise 2147483648 (2^31) is stored as its
  // signed form -2147483648 and shows again as 2147483648.
  void numbersComeBackAsTheirValues() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    dlg->SetDlgItemText(IDC_FREQSWEEP_STEP_TIME, QStringLiteral("-1"));
    dlg->SetDlgItemText(IDC_AMPLSWEEP_STEP_TIME, QStringLiteral("0"));
    dlg->SetDlgItemText(IDC_FILESWEEP_STEP_TIME, QStringLiteral("2147483648"));
    dlg->CheckDlgButton(IDC_FREQSWEEP_LOOP, 1);
    dlg->CheckDlgButton(IDC_FILESWEEP_LOOP, 1);
    dlg->CheckDlgButton(IDC_AMPLSWEEP_START, 1);
    dlg->close();

    const QJsonObject stored = fixture.StoredValues();
    QCOMPARE(stored["Frequency sweep/Step Time"].toString(), QStringLiteral("-1"));
    QCOMPARE(stored["File sweep/Step Time"].toString(), QStringLiteral("-2147483648"));
    // The file holds 16 keys, two fewer than the 18 fields in kDefaults.
    QCOMPARE(stored.size(), 16);
    const QJsonObject fields = fixture.FieldsAfterRestart();
    QCOMPARE(Field(fields, IDC_FREQSWEEP_STEP_TIME), QStringLiteral("4294967295"));
    QCOMPARE(Field(fields, IDC_AMPLSWEEP_STEP_TIME), QStringLiteral("0"));
    QCOMPARE(Field(fields, IDC_FILESWEEP_STEP_TIME), QStringLiteral("2147483648"));
    QCOMPARE(Field(fields, IDC_FREQSWEEP_LOOP), QStringLiteral("1"));
    QCOMPARE(Field(fields, IDC_AMPLSWEEP_LOOP), QStringLiteral("0"));
    QCOMPARE(Field(fields, IDC_FILESWEEP_LOOP), QStringLiteral("1"));
    // The amplitude sweep's Start was checked before the close, but the next run shows it
    // unchecked.
    QCOMPARE(Field(fields, IDC_AMPLSWEEP_START), QStringLiteral("0"));
  }

  // In the file, a space in a section name is written %20, so this section is "Frequency sweep". A
  // stored 5 shows unchecked, leaves the member at 0 and is saved back as 0.
  void storedLoopOfFiveShowsUncheckedAndIsSavedAsZero() {
    WindowFixture fixture;
    fixture.WriteSettingsFile("[Frequency%20sweep]\nLoop=5\n");
    auto dlg = fixture.Open();
    QCOMPARE(dlg->IsDlgButtonChecked(IDC_FREQSWEEP_LOOP), 0);
    QCOMPARE(dlg->m_bFreqsweepLoop, 0);
    dlg->close();
    QCOMPARE(fixture.StoredValues()["Frequency sweep/Loop"].toString(), QStringLiteral("0"));
  }

  // A field stops typing at 32767 characters; a longer stored text must still show whole and
  // read back unchanged.
  void storedTextLongerThanAFieldTakesShowsWholeAndReadsBackUnchanged() {
    // 40000 is above the 32767-character limit. The member, the field and an UpdateData(true)
    // round trip must all keep every character.
    WindowFixture fixture;
    const QString text(40000, u'7');
    fixture.WriteSettingsFile("[Singletone]\nAmplitude=" + text.toUtf8() + "\n");
    auto dlg = fixture.Open();
    QCOMPARE(dlg->m_strSingletoneAmplitude, text);
    QCOMPARE(dlg->GetDlgItemText(IDC_SINGLETONE_AMPLITUDE), text);
    QVERIFY(dlg->UpdateData(true));
    QCOMPARE(dlg->m_strSingletoneAmplitude, text);
    dlg->close();
  }

  // Each row stores one bad key and names the field that should fall back. Two rows are not
  // fallbacks: "7" is kept as text, and -1 wraps to 4294967295.
  void valueOfTheWrongKindGivesTheDefault_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("shown");
    QTest::newRow("word for a step time")
        << QByteArray("[Frequency%20sweep]\nStep%20Time=abc\n") << IDC_FREQSWEEP_STEP_TIME << "100";
    QTest::newRow("number and unit for a step time")
        << QByteArray("[Amplitude%20sweep]\nStep%20Time=250ms\n") << IDC_AMPLSWEEP_STEP_TIME
        << "1000";
    QTest::newRow("beyond 32 bits") << QByteArray("[File%20sweep]\nStep%20Time=99999999999\n")
                                    << IDC_FILESWEEP_STEP_TIME << "1000";
    QTest::newRow("empty step time")
        << QByteArray("[File%20sweep]\nStep%20Time=\n") << IDC_FILESWEEP_STEP_TIME << "1000";
    QTest::newRow("word for a Loop")
        << QByteArray("[Amplitude%20sweep]\nLoop=yes\n") << IDC_AMPLSWEEP_LOOP << "0";
    // "1,5" is read as a list, so the frequency field shows its default 500 rather than that text.
    QTest::newRow("list for a text")
        << QByteArray("[Singletone]\nFrequency=1,5\n") << IDC_SINGLETONE_FREQUENCY << "500";
    QTest::newRow("list for a number") << QByteArray("[Frequency%20sweep]\nStep%20Time=1, 2\n")
                                       << IDC_FREQSWEEP_STEP_TIME << "100";
    QTest::newRow("number for a text is a text")
        << QByteArray("[Singletone]\nAmplitude=7\n") << IDC_SINGLETONE_AMPLITUDE << "7";
    QTest::newRow("negative step time") << QByteArray("[Frequency%20sweep]\nStep%20Time=-1\n")
                                        << IDC_FREQSWEEP_STEP_TIME << "4294967295";
  }
  // Only the named field is checked; all the other fields are left to ExpectDefaults in other
  // tests.
  void valueOfTheWrongKindGivesTheDefault() {
    QFETCH(QByteArray, file);
    QFETCH(int, id);
    QFETCH(QString, shown);
    WindowFixture fixture;
    fixture.WriteSettingsFile(file);
    auto dlg = fixture.Open();
    QCOMPARE(Shown(*dlg, id), shown);
    dlg->close();
  }

  // Each row damages the file a different way: raw bytes, broken section syntax, a bad variant and
  // an unclosed quote.
  void damagedFileGivesDefaultsAndIsReplacedAtClose_data() {
    QTest::addColumn<QByteArray>("file");
    // The explicit length 13 keeps the embedded zero bytes, since a plain C string would end at
    // the first \x00.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe[\x01\x02=\x80\x81\n\x00=\x00", 13);
    QTest::newRow("broken sections") << QByteArray("[Singletone\nFrequency\n=\n[[[]]]\n");
    QTest::newRow("broken variant")
        << QByteArray("[Singletone]\nFrequency=@Variant(\\0\\0\\0\\x7f)\n");
    QTest::newRow("truncated") << QByteArray("[Singletone]\nFrequency=\"12");
  }
  // Reading the damaged file must fall back to the defaults. Closing must then replace the file
  // with one that a later run can read.
  void damagedFileGivesDefaultsAndIsReplacedAtClose() {
    QFETCH(QByteArray, file);
    WindowFixture fixture;
    fixture.WriteSettingsFile(file);
    auto dlg = fixture.Open();
    QCOMPARE(dlg->m_strSingletoneAmplitude, QStringLiteral("-10"));
    // The step time member is unsigned, hence 100u.
    QCOMPARE(dlg->m_nFreqsweepStepTime, 100u);
    dlg->SetDlgItemText(IDC_SINGLETONE_AMPLITUDE, QStringLiteral("-20"));
    dlg->close();
    QCOMPARE(Field(fixture.FieldsAfterRestart(), IDC_SINGLETONE_AMPLITUDE), QStringLiteral("-20"));
  }

  // A plain file named Orvanta blocks the settings folder from being made. The window still shows
  // the defaults and still closes. Nothing else appears in the config folder, and the blocking
  // file stays a file.
  void unwritableFolderGivesDefaultsAndTheWindowStillEnds() {
    WindowFixture fixture;
    QFile blocker(fixture.ConfigFolder() + "/Orvanta");  // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto dlg = fixture.Open();
    ExpectDefaults(*dlg);
    dlg->SetDlgItemText(IDC_SINGLETONE_AMPLITUDE, QStringLiteral("-20"));
    dlg->close();
    QVERIFY(!dlg->isVisible());
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
    QCOMPARE(QDir(fixture.ConfigFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{"Orvanta"});
  }

  // Tests run as root too, for whom permissions stop nothing: what is in the way is the wrong kind.
  void aSaveThatFailsAtTheCloseSaysWhereAndWhyBeforeTheWindowEnds_data() {
    QTest::addColumn<QString>("folderInTheWay");  // a file made here, below the config folder
    QTest::addColumn<QString>("folderMade");      // a folder made here
    QTest::addColumn<QString>("reason");          // %1: the config folder
    // Here Orvanta is a file, so the folder cannot be made. In the next row, Quorvel.ini is made
    // as a folder, so the file cannot be written.
    QTest::newRow("a file where the folder should be") << "Orvanta"
                                                       << ""
                                                       << "%1/Orvanta is not a folder";
    QTest::newRow("a folder where the file should be") << ""
                                                       << "Orvanta/Quorvel.ini"
                                                       << "it is a folder";
  }
  void aSaveThatFailsAtTheCloseSaysWhereAndWhyBeforeTheWindowEnds() {
    QFETCH(QString, folderInTheWay);
    QFETCH(QString, folderMade);
    QFETCH(QString, reason);
    WindowFixture fixture;
    const QDir config(fixture.ConfigFolder());
    if (!folderInTheWay.isEmpty())
      QVERIFY(QFile(config.filePath(folderInTheWay)).open(QIODevice::WriteOnly));
    if (!folderMade.isEmpty()) QVERIFY(config.mkpath(folderMade));
    auto dlg = fixture.Open();
    bool windowUnderTheBox = false;
    // The hook runs while the box is up, so it records whether the window was still visible under
    // it.
    fixture.messages.whileShown = [&] { windowUnderTheBox = dlg->isVisible(); };
    dlg->close();

    QCOMPARE(fixture.messages.shown.size(), size_t{1});
    // The reason's %1 is filled with replace, which leaves "it is a folder" (with no %1) as it is.
    // Then both parts go in through one two-argument arg.
    const QString expected =
        QStringLiteral("The settings could not be saved to %1: %2.")
            .arg(fixture.SettingsPath(),
                 QString(reason).replace(QStringLiteral("%1"), fixture.ConfigFolder()));
    QCOMPARE(fixture.messages.shown[0].text, expected);
    QCOMPARE(fixture.messages.shown[0].icon, platform::MessageIcon::Error);
    QVERIFY2(windowUnderTheBox, "the window ended before the box was shown");
    QVERIFY(!dlg->isVisible());
  }

  // A save writes a whole copy beside the file and renames it over the file; one killed between
  // the two leaves its copy behind. The next save removes such copies, and nothing else.
  void aSaveRemovesCopiesThatKilledSavesLeftBehind() {
    // The first open and close creates the Orvanta folder and a saved Quorvel.ini.
    WindowFixture fixture;
    auto first = fixture.Open();
    first->close();
    const QString folder = fixture.ConfigFolder() + "/Orvanta";
    QStringList copies;
    for (int copy = 0; copy < 3; ++copy) {
      // Each XXXXXX becomes six characters, and setAutoRemove(false) keeps the file after the
      // QTemporaryFile is gone.
      QTemporaryFile left(folder + "/Quorvel.ini.XXXXXX");  // the name a save gives its copy
      left.setAutoRemove(false);
      QVERIFY(left.open());
      left.write("[Singletone]\nAmplitude=-33\n");
      copies << QFileInfo(left.fileName()).fileName();
    }
    // These names differ from a copy's name in their base, in their suffix, or in the suffix
    // length (7 or 5 characters instead of 6). The save must leave them.
    const QStringList others{"Quorvel.ini.bak", "Quorvel.ini.1234567", "Other.ini.abc123",
                             "Quorvel.ini.12345"};
    for (const QString &name : others)
      QVERIFY(QFile(folder + u'/' + name).open(QIODevice::WriteOnly));
    // This folder has a copy-like name, but only files are removed, so it must stay.
    QVERIFY(QDir(folder).mkdir("Quorvel.ini.Ab12Cd"));
    // The count is 8: the settings file, three copies and four other files. The folder is not
    // counted under QDir::Files.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1 + 3 + others.size());

    auto second = fixture.Open();
    second->SetDlgItemText(IDC_SINGLETONE_AMPLITUDE, QStringLiteral("-20"));
    second->close();

    QVERIFY(fixture.messages.shown.empty());
    QStringList expected = others + QStringList{"Quorvel.ini"};
    expected.sort();
    // Hidden is included so that any leftover dot-file would show up here too.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QVERIFY(QFileInfo(folder + "/Quorvel.ini.Ab12Cd").isDir());
    // The copies held -33, so reading -20 shows the saved file was not replaced by one of them.
    QCOMPARE(fixture.StoredValues()["Singletone/Amplitude"].toString(), QStringLiteral("-20"));
    QCOMPARE(fixture.StoredValues().size(), 16);
  }

  // A stored 2 shows the box indeterminate and is stored back unchanged; a click only ever flips
  // between checked and unchecked.
  void aStoredCheckStateOfTwoNeverMakesTheBoxThreeState() {
    // Both loops start at 2, but only the amplitude loop is clicked. The file sweep's 2 must pass
    // through the save untouched.
    WindowFixture fixture;
    fixture.WriteSettingsFile("[Amplitude%20sweep]\nLoop=2\n[File%20sweep]\nLoop=2\n");
    auto dlg = fixture.Open();
    auto *box = qobject_cast<QCheckBox *>(dlg->GetDlgItem(IDC_AMPLSWEEP_LOOP));
    QCOMPARE(box->checkState(), Qt::PartiallyChecked);
    QList<int> states;
    // Starting from partly checked, four clicks give 1, 0, 1, 0, so the indeterminate state is
    // never reached again.
    for (int click = 0; click < 4; ++click) {
      box->click();
      states << dlg->IsDlgButtonChecked(IDC_AMPLSWEEP_LOOP);
    }
    QCOMPARE(states, (QList<int>{1, 0, 1, 0}));
    // From unchecked, the space key checks the box, so 1 is what gets saved.
    QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(box->checkState(), Qt::Checked);
    dlg->close();
    const QJsonObject stored = fixture.StoredValues();
    QCOMPARE(stored["Amplitude sweep/Loop"].toString(), QStringLiteral("1"));
    QCOMPARE(stored["File sweep/Loop"].toString(), QStringLiteral("2"));
  }

  // Closing without a change still writes the file.
  void savingReplacesTheFileAsAWhole() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    dlg->close();
    const QString folder = fixture.ConfigFolder() + "/Orvanta";
    // Only the finished file is left: no temporary copy, no lock file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Quorvel.ini"});
    // All 16 keys are written even though none was changed.
    QCOMPARE(fixture.StoredValues().size(), 16);
  }
};

QUORVEL_TEST_MAIN(SettingsTest)
#include "settings_test.moc"
