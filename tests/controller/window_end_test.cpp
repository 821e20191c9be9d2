// Every way the main window ends runs the close command: the running sweep's timer is killed and
// the fields are saved. Enter whose read fails keeps the window open.
#include <QAbstractButton>
#include <QtTest>

#include "resource.h"
#include "window_fixture.h"

namespace {

/** The main window with a count of the ticks that reach it. */
class TickCountingDlg : public CQuorvelDlg {
 public:
  using CQuorvelDlg::CQuorvelDlg;
  void OnTimer(unsigned id) override {
    ++ticks;
    CQuorvelDlg::OnTimer(id);
  }
  int ticks = 0;
};

/** Makes a running timer the active one. Its id is none of the sweeps', so that its ticks leave the
 *  fields alone and only the close command acts on them. */
void StartActiveTimer(CQuorvelDlg &dlg) {
  constexpr unsigned kTimerOfNoSweep = 9;
  dlg.m_nTimerId = dlg.SetTimer(kTimerOfNoSweep, 10);
}

}  // namespace

class WindowEndTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), "a test left a window open"); }

  void everyEndKillsTheTimerAndSaves_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("at");
    QTest::newRow("close box") << "close" << 0;
    QTest::newRow("Esc in an edit field") << "Esc" << IDC_SINGLETONE_FREQUENCY;
    QTest::newRow("Esc on Apply") << "Esc" << IDC_SINGLETONE_APPLY;
    QTest::newRow("Enter in an edit field") << "Enter" << IDC_FREQSWEEP_AMPLITUDE;
    QTest::newRow("Enter in a read-only field") << "Enter" << IDC_CURRENT_FREQUENCY;
    QTest::newRow("Enter on a Loop box") << "Enter" << IDC_AMPLSWEEP_LOOP;
    QTest::newRow("Enter on a Start button") << "Enter" << IDC_FREQSWEEP_START;
    QTest::newRow("keypad Enter") << "keypad Enter" << IDC_SINGLETONE_AMPLITUDE;
  }
  void everyEndKillsTheTimerAndSaves() {
    QFETCH(QString, way);
    QFETCH(int, at);
    WindowFixture fixture;
    auto dlg = fixture.Open<TickCountingDlg>();
    dlg->SetDlgItemText(IDC_SINGLETONE_AMPLITUDE, QStringLiteral("-20"));  // typed, never applied
    StartActiveTimer(*dlg);
    QTRY_VERIFY(dlg->ticks >= 1);

    if (way == "close") dlg->close();
    if (way == "Esc") QTest::keyClick(dlg->GetDlgItem(at), Qt::Key_Escape);
    if (way == "Enter") QTest::keyClick(dlg->GetDlgItem(at), Qt::Key_Return);
    if (way == "keypad Enter")
      QTest::keyClick(dlg->GetDlgItem(at), Qt::Key_Enter, Qt::KeypadModifier);

    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->m_nTimerId, 0u);
    const int ticksAtEnd = dlg->ticks;
    QTest::qWait(60);
    QCOMPARE(dlg->ticks, ticksAtEnd);
    QCOMPARE(dlg->IsDlgButtonChecked(IDC_FREQSWEEP_START),
             0);  // Enter does not click a Start button
    QVERIFY(fixture.messages.shown.empty());
    QCOMPARE(fixture.StoredValues()["Singletone/Amplitude"].toString(), QStringLiteral("-20"));
  }

  void enterWithAnUnreadableStepTimeKeepsTheWindowOpen() {
    WindowFixture fixture;
    auto dlg = fixture.Open<TickCountingDlg>();
    StartActiveTimer(*dlg);
    dlg->SetDlgItemText(IDC_FREQSWEEP_STEP_TIME, QStringLiteral("fast"));
    QTest::keyClick(dlg->GetDlgItem(IDC_SINGLETONE_FREQUENCY), Qt::Key_Return);

    QVERIFY(dlg->isVisible());
    QCOMPARE(fixture.messages.shown.size(), 1u);
    QCOMPARE(fixture.messages.shown[0].text, QStringLiteral("Enter a positive integer."));
    QCOMPARE(dlg->focusWidget(), dlg->GetDlgItem(IDC_FREQSWEEP_STEP_TIME));
    QCOMPARE(Edit(*dlg, IDC_FREQSWEEP_STEP_TIME)->selectedText(), QStringLiteral("fast"));
    QVERIFY2(!QFile::exists(fixture.SettingsPath()), "a failed Enter saved the settings");
    const int ticks = dlg->ticks;
    QTRY_VERIFY(dlg->ticks > ticks);  // the sweep goes on

    QTest::keyClicks(dlg->focusWidget(), QStringLiteral("250"));
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    QVERIFY(!dlg->isVisible());
    QCOMPARE(fixture.StoredValues()["Frequency sweep/Step Time"].toString(), QStringLiteral("250"));
  }

  // Closing with a field that does not read: every other field is saved as typed, that one is
  // saved with the value the window last read from it, one box names it, and the window ends.
  void closeWithAFieldThatDoesNotReadSavesEveryOtherFieldAsTyped_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("twoUnread");
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("Esc") << "Esc" << false;
    QTest::newRow("close box, two fields that do not read") << "close" << true;
  }
  void closeWithAFieldThatDoesNotReadSavesEveryOtherFieldAsTyped() {
    QFETCH(QString, way);
    QFETCH(bool, twoUnread);
    WindowFixture fixture;
    fixture.WriteSettingsFile("[Frequency%20sweep]\nStep%20Time=250\n");
    auto dlg = fixture.Open<TickCountingDlg>();
    StartActiveTimer(*dlg);
    dlg->SetDlgItemText(IDC_SINGLETONE_AMPLITUDE, QStringLiteral("-20"));   // entry 2
    dlg->SetDlgItemText(IDC_FREQSWEEP_STEP_TIME, QString());                // entry 6: fails
    dlg->SetDlgItemText(IDC_FREQSWEEP_AMPLITUDE, QStringLiteral("-33"));    // entry 7
    dlg->SetDlgItemText(IDC_FILESWEEP_STEP_TIME, QStringLiteral("40 ms"));  // entry 20
    dlg->CheckDlgButton(IDC_FILESWEEP_LOOP, 1);                             // entry 21
    if (twoUnread) dlg->SetDlgItemText(IDC_AMPLSWEEP_STEP_TIME, QStringLiteral("fast"));
    if (way == "close")
      dlg->close();
    else
      QTest::keyClick(dlg->GetDlgItem(IDC_SINGLETONE_AMPLITUDE), Qt::Key_Escape);

    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->m_nTimerId, 0u);
    QString message =
        "Step time (Frequency sweep) was saved as 250, its last valid value: \"\" is not a "
        "positive integer.";
    if (twoUnread)
      message +=
          "\nStep time (Amplitude sweep) was saved as 1000, its last valid value: \"fast\" is "
          "not a positive integer.";
    QCOMPARE(fixture.messages.shown.size(), 1u);
    QCOMPARE(fixture.messages.shown[0].text, message);
    const QJsonObject stored = fixture.StoredValues();
    QCOMPARE(stored["Singletone/Amplitude"].toString(), QStringLiteral("-20"));
    QCOMPARE(stored["Frequency sweep/Step Time"].toString(), QStringLiteral("250"));
    QCOMPARE(stored["Frequency sweep/Amplitude"].toString(), QStringLiteral("-33"));
    QCOMPARE(stored["File sweep/Step Time"].toString(), QStringLiteral("40"));
    QCOMPARE(stored["File sweep/Loop"].toString(), QStringLiteral("1"));
    QCOMPARE(stored["Amplitude sweep/Step Time"].toString(), QStringLiteral("1000"));
  }

  // The value a field last read as is the one this run worked with: a sweep run at 250 ms, its
  // Step time then retyped as no number, saves 250, not what an earlier run stored.
  void closeWithAFieldThatDoesNotReadSavesItsLastGoodValue() {
    WindowFixture fixture;
    fixture.WriteSettingsFile("[Frequency%20sweep]\nStep%20Time=100\n");
    auto dlg = fixture.Open();
    auto *start = qobject_cast<QAbstractButton *>(dlg->GetDlgItem(IDC_FREQSWEEP_START));
    dlg->SetDlgItemText(IDC_FREQSWEEP_STEP_TIME, QStringLiteral("250"));
    start->click();
    QCOMPARE(dlg->m_nTimerId, CQuorvelDlg::kFreqsweepTimerId);
    start->click();
    QCOMPARE(dlg->m_nTimerId, 0u);
    dlg->SetDlgItemText(IDC_FREQSWEEP_STEP_TIME, QStringLiteral("fast"));
    dlg->close();

    QVERIFY(!dlg->isVisible());
    QCOMPARE(fixture.StoredValues()["Frequency sweep/Step Time"].toString(), QStringLiteral("250"));
    QCOMPARE(fixture.messages.shown.size(), 1u);
    QCOMPARE(fixture.messages.shown[0].text,
             QStringLiteral("Step time (Frequency sweep) was saved as 250, its last valid value: "
                            "\"fast\" is not a positive integer."));
    QCOMPARE(fixture.FieldsAfterRestart()[QString::number(IDC_FREQSWEEP_STEP_TIME)].toString(),
             QStringLiteral("250"));
  }

  void enterOnApplyClicksItInstead() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    dlg->SetDlgItemText(IDC_SINGLETONE_FREQUENCY, QStringLiteral("100"));
    dlg->GotoDlgCtrl(IDC_SINGLETONE_APPLY);
    QTest::keyClick(dlg->GetDlgItem(IDC_SINGLETONE_APPLY), Qt::Key_Return);
    QCOMPARE(fixture.instrument.tones.back(), (Tone{100000000.0f, -10.0f}));
    QVERIFY(dlg->isVisible());
    QVERIFY(!QFile::exists(fixture.SettingsPath()));
    dlg->close();
  }

  void enterOnOpenClicksItInstead() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    dlg->GotoDlgCtrl(IDC_FILESWEEP_OPEN);
    QTest::keyClick(dlg->GetDlgItem(IDC_FILESWEEP_OPEN), Qt::Key_Return);
    QCOMPARE(fixture.files.opened, 1);
    QVERIFY(dlg->isVisible());
    QVERIFY(!QFile::exists(fixture.SettingsPath()));
    dlg->close();
  }

  void aSecondCloseAfterTheEndChangesNothing() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    dlg->close();
    dlg->SetDlgItemText(IDC_SINGLETONE_AMPLITUDE, QStringLiteral("-20"));
    dlg->close();
    QCOMPARE(fixture.StoredValues()["Singletone/Amplitude"].toString(), QStringLiteral("-10"));
  }
};

QUORVEL_TEST_MAIN(WindowEndTest)
#include "window_end_test.moc"
