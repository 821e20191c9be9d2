// The field exchange of the main window: every member to its own control and back, the "%u" read
// of the step times and what a failed read keeps, the check rules, and equal texts left alone.
#include <QAbstractButton>
#include <QCheckBox>
#include <QtTest>
#include <map>

#include "resource.h"
#include "window_fixture.h"

namespace {

// Pairs a control id with a pointer to the CQuorvelDlg member it exchanges with. The same loops
// can then write and check every field through `(*dlg).*member`.
struct TextField {
  int id;
  QString CQuorvelDlg::*member;
};
// Check members are ints, so the tests can store values other than 0 and 1, as checkWrite does.
struct CheckField {
  int id;
  int CQuorvelDlg::*member;
};
// Step times are unsigned 32-bit, which is why negative texts wrap in the rows below.
struct NumberField {
  int id;
  uint32_t CQuorvelDlg::*member;
};

// Ordered as the window reads them.
const TextField kTextFields[] = {
    {IDC_SINGLETONE_FREQUENCY, &CQuorvelDlg::m_strSingletoneFrequency},
    {IDC_SINGLETONE_AMPLITUDE, &CQuorvelDlg::m_strSingletoneAmplitude},
    {IDC_FREQSWEEP_START_FREQUENCY, &CQuorvelDlg::m_strFreqsweepStartFrequency},
    {IDC_FREQSWEEP_STOP_FREQUENCY, &CQuorvelDlg::m_strFreqsweepStopFrequency},
    {IDC_FREQSWEEP_STEP_FREQUENCY, &CQuorvelDlg::m_strFreqsweepStepFrequency},
    {IDC_FREQSWEEP_AMPLITUDE, &CQuorvelDlg::m_strFreqsweepAmplitude},
    {IDC_CURRENT_FREQUENCY, &CQuorvelDlg::m_strCurrentFrequency},
    {IDC_AMPLSWEEP_START_AMPLITUDE, &CQuorvelDlg::m_strAmplsweepStartAmplitude},
    {IDC_AMPLSWEEP_STOP_AMPLITUDE, &CQuorvelDlg::m_strAmplsweepStopAmplitude},
    {IDC_AMPLSWEEP_STEP_AMPLITUDE, &CQuorvelDlg::m_strAmplsweepStepAmplitude},
    {IDC_AMPLSWEEP_FREQUENCY, &CQuorvelDlg::m_strAmplsweepFrequency},
    {IDC_CURRENT_AMPLITUDE, &CQuorvelDlg::m_strCurrentAmplitude},
    {IDC_FILESWEEP_FILE_NAME, &CQuorvelDlg::m_strFileName},
};
// These three are the step times, read as numbers rather than texts; a failed read comes from
// them.
const NumberField kNumberFields[] = {
    {IDC_FREQSWEEP_STEP_TIME, &CQuorvelDlg::m_nFreqsweepStepTime},
    {IDC_AMPLSWEEP_STEP_TIME, &CQuorvelDlg::m_nAmplsweepStepTime},
    {IDC_FILESWEEP_STEP_TIME, &CQuorvelDlg::m_nFilesweepStepTime},
};
const CheckField kCheckFields[] = {
    {IDC_FREQSWEEP_START, &CQuorvelDlg::m_bFreqsweepStart},
    {IDC_FREQSWEEP_LOOP, &CQuorvelDlg::m_bFreqsweepLoop},
    {IDC_AMPLSWEEP_START, &CQuorvelDlg::m_bAmplsweepStart},
    {IDC_AMPLSWEEP_LOOP, &CQuorvelDlg::m_bAmplsweepLoop},
    {IDC_FILESWEEP_LOOP, &CQuorvelDlg::m_bFilesweepLoop},
    {IDC_FILESWEEP_START, &CQuorvelDlg::m_bFilesweepStart},
};

// Gives each control a distinct text; for id 7 it is "text of 7". A value that lands in the wrong
// control or member then shows up as a mismatch.
QString Marker(int id) { return QStringLiteral("text of %1").arg(id); }

}  // namespace

class FieldExchangeTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test function and fails it if any window is still visible.
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), "a test left a window open"); }

  void writeShowsEveryMemberInItsOwnControl() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    for (const TextField &field : kTextFields) (*dlg).*field.member = Marker(field.id);
    for (const NumberField &field : kNumberFields)
      (*dlg).*field.member = static_cast<uint32_t>(field.id);
    for (const CheckField &field : kCheckFields) (*dlg).*field.member = 1;
    // false writes members to controls; true reads controls into members and returns whether every
    // field read.
    dlg->UpdateData(false);
    for (const TextField &field : kTextFields)
      QCOMPARE(dlg->GetDlgItemText(field.id), Marker(field.id));
    for (const NumberField &field : kNumberFields)
      QCOMPARE(dlg->GetDlgItemText(field.id), QString::number(field.id));
    for (const CheckField &field : kCheckFields) QCOMPARE(dlg->IsDlgButtonChecked(field.id), 1);
  }

  void readTakesEveryControlIntoItsOwnMember() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    for (const TextField &field : kTextFields) dlg->SetDlgItemText(field.id, Marker(field.id));
    for (const NumberField &field : kNumberFields)
      dlg->SetDlgItemText(field.id, QString::number(field.id));
    for (const CheckField &field : kCheckFields) dlg->CheckDlgButton(field.id, 1);
    QVERIFY(dlg->UpdateData(true));
    for (const TextField &field : kTextFields) QCOMPARE((*dlg).*field.member, Marker(field.id));
    for (const NumberField &field : kNumberFields)
      QCOMPARE((*dlg).*field.member, static_cast<uint32_t>(field.id));
    for (const CheckField &field : kCheckFields) QCOMPARE((*dlg).*field.member, 1);
    // A read in which every field succeeds shows no message box.
    QVERIFY(fixture.messages.shown.empty());
  }

  void stepTimeReadsLikePercentU_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("value");
    QTest::newRow("plain") << "100" << 100u;
    QTest::newRow("unit after the number") << "100 ms" << 100u;
    QTest::newRow("leading spaces") << "   100" << 100u;
    QTest::newRow("leading tab") << "\t250" << 250u;
    QTest::newRow("plus sign") << "+42" << 42u;
    // The negative value wraps modulo 2^32: -1 becomes 4294967296 - 1 = 4294967295, and -10
    // becomes 4294967286.
    QTest::newRow("minus one wraps") << "-1" << 4294967295u;
    QTest::newRow("minus ten wraps") << "-10" << 4294967286u;
    QTest::newRow("zero") << "0" << 0u;
    QTest::newRow("largest") << "4294967295" << 4294967295u;
    // Reading stops at the first character that is not a digit, so "12.9" gives 12.
    QTest::newRow("fraction cut") << "12.9" << 12u;
    // The text is 62 spaces and then "7123". Only the first 63 characters count, so only the '7'
    // is seen and the value is 7.
    QTest::newRow("digits after 63 characters ignored") << QString(62, u' ') + "7123" << 7u;
  }
  void stepTimeReadsLikePercentU() {
    QFETCH(QString, text);
    QFETCH(uint, value);
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // Each of the three step-time controls is tried with the same text, one read per field.
    for (const NumberField &field : kNumberFields) {
      dlg->SetDlgItemText(field.id, text);
      QVERIFY(dlg->UpdateData(true));
      QCOMPARE((*dlg).*field.member, value);
    }
    QVERIFY(fixture.messages.shown.empty());
  }

  // A step time that does not read keeps its member, and its text through the writes that follow;
  // every other field is read all the same, so nothing typed elsewhere is lost.
  void aFieldThatDoesNotReadKeepsItsMemberAndTheReadGoesOn_data() {
    QTest::addColumn<int>("failingId");
    QTest::addColumn<QString>("text");
    QTest::newRow("frequency sweep, empty") << IDC_FREQSWEEP_STEP_TIME << "";
    QTest::newRow("frequency sweep, word") << IDC_FREQSWEEP_STEP_TIME << "abc";
    QTest::newRow("amplitude sweep, sign only") << IDC_AMPLSWEEP_STEP_TIME << "-";
    QTest::newRow("amplitude sweep, spaces only") << IDC_AMPLSWEEP_STEP_TIME << "   ";
    QTest::newRow("file sweep, unit first") << IDC_FILESWEEP_STEP_TIME << "ms 100";
    // This contrasts with the 62-space row above. With 63 spaces the digit falls past the
    // characters that count, so no number is seen and the read fails.
    QTest::newRow("file sweep, number past 63 characters")
        << IDC_FILESWEEP_STEP_TIME << QString(63, u' ') + "5";
  }
  void aFieldThatDoesNotReadKeepsItsMemberAndTheReadGoesOn() {
    QFETCH(int, failingId);
    QFETCH(QString, text);
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // The focus before the read is recorded to show that the message box comes up while the focus
    // has not yet moved.
    QWidget *focusBefore = dlg->focusWidget();
    for (const TextField &field : kTextFields) dlg->SetDlgItemText(field.id, Marker(field.id));
    for (const NumberField &field : kNumberFields)
      dlg->SetDlgItemText(field.id, QStringLiteral("77"));
    for (const CheckField &field : kCheckFields) dlg->CheckDlgButton(field.id, 1);
    dlg->SetDlgItemText(failingId, text);
    std::map<int, uint32_t> before;
    // Records each step-time member before the read; the failing field's member must equal this
    // value afterwards.
    for (const NumberField &field : kNumberFields) before[field.id] = (*dlg).*field.member;

    // One field that does not read makes the whole exchange report false.
    QVERIFY(!dlg->UpdateData(true));

    QCOMPARE(fixture.messages.shown.size(), 1u);
    QCOMPARE(fixture.messages.shown[0].text, QStringLiteral("Enter a positive integer."));
    QCOMPARE(fixture.messages.shown[0].icon, platform::MessageIcon::Exclamation);
    QCOMPARE(fixture.messages.shown[0].focusWhileShown,
             focusBefore);  // the focus moves once it is closed
    // Once the box is closed, the focus goes to the failing control and its whole text is
    // selected, ready to be retyped.
    QCOMPARE(dlg->focusWidget(), dlg->GetDlgItem(failingId));
    QCOMPARE(Edit(*dlg, failingId)->selectedText(), text);
    QVERIFY(dlg->IsFieldUnread(failingId));

    for (const TextField &field : kTextFields)
      QVERIFY2((*dlg).*field.member == Marker(field.id), qPrintable(QString::number(field.id)));
    for (const NumberField &field : kNumberFields) {
      // Only the failing field keeps its earlier member; every other step time has taken 77.
      const uint32_t expected = field.id == failingId ? before[field.id] : 77u;
      QVERIFY2((*dlg).*field.member == expected, qPrintable(QString::number(field.id)));
    }
    for (const CheckField &field : kCheckFields)
      QVERIFY2((*dlg).*field.member == 1, qPrintable(QString::number(field.id)));

    // A write after the failed read still shows what the user typed in the failing control, not
    // the member it kept.
    dlg->UpdateData(false);
    QCOMPARE(dlg->GetDlgItemText(failingId), text);
    // Once the text reads, the unread mark is cleared.
    dlg->SetDlgItemText(failingId, QStringLiteral("250"));
    QVERIFY(dlg->UpdateData(true));
    QVERIFY(!dlg->IsFieldUnread(failingId));
  }

  // Two fields that do not read: one message, and the focus on the first.
  void oneMessageForAReadWhateverFails() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    dlg->SetDlgItemText(IDC_AMPLSWEEP_STEP_TIME, QStringLiteral("x"));
    dlg->SetDlgItemText(IDC_FILESWEEP_STEP_TIME, QString());
    QVERIFY(!dlg->UpdateData(true));
    QCOMPARE(fixture.messages.shown.size(), 1u);
    // The amplitude step time comes before the file one in the read order, so the focus goes
    // there. Both fields are still marked unread.
    QCOMPARE(dlg->focusWidget(), dlg->GetDlgItem(IDC_AMPLSWEEP_STEP_TIME));
    QVERIFY(dlg->IsFieldUnread(IDC_AMPLSWEEP_STEP_TIME));
    QVERIFY(dlg->IsFieldUnread(IDC_FILESWEEP_STEP_TIME));
  }

  // A quiet exchange (a tick's) tells nothing and moves no focus when a read fails, and its write
  // leaves a step time that reads as its member as typed, so that it never gets in the way of
  // typing.
  void aQuietExchangeNeitherTellsNorRetypes() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // The focus is put on an unrelated control to show that a quiet failed read leaves it there.
    dlg->GotoDlgCtrl(IDC_SINGLETONE_FREQUENCY);
    dlg->SetDlgItemText(IDC_FREQSWEEP_STEP_TIME, QStringLiteral("-"));
    // " 25 ms" reads as 25 despite the leading space and the unit, while "-" in the other field
    // fails.
    dlg->SetDlgItemText(IDC_AMPLSWEEP_STEP_TIME, QStringLiteral(" 25 ms"));
    QVERIFY(!dlg->UpdateData(true, platform::ExchangeMode::kQuiet));
    QVERIFY(fixture.messages.shown.empty());
    QCOMPARE(dlg->focusWidget(), dlg->GetDlgItem(IDC_SINGLETONE_FREQUENCY));
    QCOMPARE(dlg->m_nAmplsweepStepTime, 25u);
    // The quiet write leaves " 25 ms" as typed, even though its member is 25, and also keeps "-".
    dlg->UpdateData(false, platform::ExchangeMode::kQuiet);
    QCOMPARE(dlg->GetDlgItemText(IDC_FREQSWEEP_STEP_TIME), QStringLiteral("-"));
    QCOMPARE(dlg->GetDlgItemText(IDC_AMPLSWEEP_STEP_TIME), QStringLiteral(" 25 ms"));
    // A user's write shows the value as "%u", as before.
    dlg->UpdateData(false);
    // A normal write shows the member as the bare number.
    QCOMPARE(dlg->GetDlgItemText(IDC_AMPLSWEEP_STEP_TIME), QStringLiteral("25"));
  }

  void checkWrite_data() {
    QTest::addColumn<int>("member");
    QTest::addColumn<int>("shown");
    QTest::addColumn<Qt::CheckState>("drawn");
    QTest::addColumn<int>("memberAfter");
    QTest::newRow("unchecked") << 0 << 0 << Qt::Unchecked << 0;
    QTest::newRow("checked") << 1 << 1 << Qt::Checked << 1;
    QTest::newRow("indeterminate") << 2 << 2 << Qt::PartiallyChecked << 2;
    // Any value other than 0, 1 or 2 is drawn unchecked, and the write also resets the member to
    // 0.
    QTest::newRow("five becomes unchecked") << 5 << 0 << Qt::Unchecked << 0;
    QTest::newRow("minus one becomes unchecked") << -1 << 0 << Qt::Unchecked << 0;
  }
  void checkWrite() {
    QFETCH(int, member);
    QFETCH(int, shown);
    QFETCH(Qt::CheckState, drawn);
    QFETCH(int, memberAfter);
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // The box starts checked, so an out-of-range member visibly clears it.
    dlg->CheckDlgButton(IDC_AMPLSWEEP_LOOP, 1);
    dlg->m_bAmplsweepLoop = member;
    dlg->UpdateData(false);
    QCOMPARE(qobject_cast<QCheckBox *>(dlg->GetDlgItem(IDC_AMPLSWEEP_LOOP))->checkState(), drawn);
    QCOMPARE(dlg->IsDlgButtonChecked(IDC_AMPLSWEEP_LOOP), shown);
    QCOMPARE(dlg->m_bAmplsweepLoop, memberAfter);
    QVERIFY(dlg->UpdateData(true));
    // Reading back gives the state that was shown, so the member matches `shown`.
    QCOMPARE(dlg->m_bAmplsweepLoop, shown);
  }

  void clickedStartReadsAsChecked() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // Real clicks are used rather than CheckDlgButton, to show that a user's toggle reaches the
    // member on the next read.
    qobject_cast<QAbstractButton *>(dlg->GetDlgItem(IDC_FREQSWEEP_START))->click();
    qobject_cast<QAbstractButton *>(dlg->GetDlgItem(IDC_FREQSWEEP_LOOP))->click();
    QVERIFY(dlg->UpdateData(true));
    QCOMPARE(dlg->m_bFreqsweepStart, 1);
    QCOMPARE(dlg->m_bFreqsweepLoop, 1);
  }

  void writeLeavesAnEqualTextUntouched() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    QLineEdit *edit = Edit(*dlg, IDC_SINGLETONE_AMPLITUDE);
    edit->setText(QStringLiteral("-10,5"));
    // Selects two characters from index 1 of "-10,5", that is "10".
    edit->setSelection(1, 2);
    dlg->m_strSingletoneAmplitude = QStringLiteral("-10,5");
    dlg->UpdateData(false);
    // The member equals the shown text, so the write does not replace it and the selection
    // survives.
    QCOMPARE(edit->selectedText(), QStringLiteral("10"));

    dlg->m_strSingletoneAmplitude = QStringLiteral("-20");
    dlg->UpdateData(false);
    QCOMPARE(edit->text(), QStringLiteral("-20"));
    // A different member replaces the text, and the selection goes with it.
    QVERIFY(!edit->hasSelectedText());
  }

  void readOnlyFieldsTakePartInTheExchange() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    dlg->m_strCurrentFrequency = QStringLiteral("101.000000");
    // The leading space must survive the round trip through the read-only display.
    dlg->m_strCurrentAmplitude = QStringLiteral(" 5");
    dlg->m_strFileName = QStringLiteral("list.txt");
    dlg->UpdateData(false);
    // The members are cleared before the read, so equal values afterwards prove that the controls
    // fed them.
    dlg->m_strCurrentFrequency.clear();
    dlg->m_strCurrentAmplitude.clear();
    dlg->m_strFileName.clear();
    QVERIFY(dlg->UpdateData(true));
    QCOMPARE(dlg->m_strCurrentFrequency, QStringLiteral("101.000000"));
    QCOMPARE(dlg->m_strCurrentAmplitude, QStringLiteral(" 5"));
    QCOMPARE(dlg->m_strFileName, QStringLiteral("list.txt"));
  }
};

QUORVEL_TEST_MAIN(FieldExchangeTest)
#include "field_exchange_test.moc"
