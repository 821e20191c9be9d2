// The main window as built from template 102: its controls, labels, units and group boxes at their
// places, the focus order, the frame; and the about box reached through the system menu.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include "dialog_units.h"
#include "resource.h"
#include "window_fixture.h"

using platform::DialogRect;
// Registers DialogRect with Qt's meta-type system, which QTest::addColumn<DialogRect> and QFETCH
// need before a data column can carry it.
Q_DECLARE_METATYPE(DialogRect)

namespace {

// The five shapes a control can take in this test; KindOf derives one from a widget's class and
// its read-only or checkable flag, and each controls row names the one its id must have.
enum class Kind { PushButton, PushLikeCheckBox, CheckBox, Edit, ReadOnlyEdit };

// Edits are checked first, then check boxes, and everything else falls through to the push-button
// test. A checkable QPushButton becomes PushLikeCheckBox. Any other widget becomes PushButton, and
// so does a null one, since qobject_cast then yields null.
Kind KindOf(QWidget *control) {
  if (auto *edit = qobject_cast<QLineEdit *>(control))
    return edit->isReadOnly() ? Kind::ReadOnlyEdit : Kind::Edit;
  if (qobject_cast<QCheckBox *>(control)) return Kind::CheckBox;
  auto *button = qobject_cast<QPushButton *>(control);
  return button && button->isCheckable() ? Kind::PushLikeCheckBox : Kind::PushButton;
}

/** The static text on the same line as `control`, nearest to its left (or right). */
QString TextBeside(QWidget &window, QWidget *control, bool left) {
  const QRect at = control->geometry();
  QString nearest;
  // Starts at INT_MAX so the first label with a positive gap always wins and each later one only
  // if strictly nearer; on equal gaps the label found first is kept.
  int distance = INT_MAX;
  for (QLabel *label : window.findChildren<QLabel *>()) {
    const QRect text = label->geometry();
    // A label is on the control's line when its vertical centre falls within the control's
    // top..bottom rows; a label above or below is skipped however close it is horizontally.
    if (text.center().y() < at.top() || text.center().y() > at.bottom()) continue;
    // The gap runs between facing edges, and QRect::right is left + width - 1, so labels
    // overlapping the control give 0 or less and are skipped. For a control whose left is 100 and
    // a label whose right is 90, the gap is 10.
    const int gap = left ? at.left() - text.right() : text.left() - at.right();
    if (gap > 0 && gap < distance) {
      distance = gap;
      nearest = label->text();
    }
  }
  // Empty when no label qualifies, which is what the rows expect as an empty label or unit.
  return nearest;
}

// Ids in template order, which is the focus order.
const int kFocusOrder[] = {
    IDC_SINGLETONE_APPLY,         IDC_SINGLETONE_FREQUENCY,
    IDC_SINGLETONE_AMPLITUDE,     IDC_FREQSWEEP_START_FREQUENCY,
    IDC_FREQSWEEP_START,          IDC_FREQSWEEP_LOOP,
    IDC_FREQSWEEP_STEP_FREQUENCY, IDC_FREQSWEEP_STOP_FREQUENCY,
    IDC_FREQSWEEP_STEP_TIME,      IDC_FREQSWEEP_AMPLITUDE,
    IDC_CURRENT_FREQUENCY,        IDC_AMPLSWEEP_START_AMPLITUDE,
    IDC_AMPLSWEEP_START,          IDC_AMPLSWEEP_LOOP,
    IDC_AMPLSWEEP_STEP_AMPLITUDE, IDC_AMPLSWEEP_STOP_AMPLITUDE,
    IDC_AMPLSWEEP_STEP_TIME,      IDC_AMPLSWEEP_FREQUENCY,
    IDC_CURRENT_AMPLITUDE,        IDC_FILESWEEP_FILE_NAME,
    IDC_FILESWEEP_START,          IDC_FILESWEEP_LOOP,
    IDC_FILESWEEP_STEP_TIME,      IDC_FILESWEEP_OPEN,
};

}  // namespace

// Each slot opens a fresh main window over a new WindowFixture, so settings written by one test
// cannot change what the next one sees.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls cleanup after every test function and data row, so a window still visible then
  // fails the test that left it; the tests that raise dialogs close their main window themselves
  // before returning.
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), "a test left a window open"); }

  // One row per control: its id, its kind, its own caption, the static texts expected to its left
  // and right, and its rectangle in dialog units.
  void controls_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<DialogRect>("rect");
    const auto row = [](int id, Kind kind, const char *text, const char *label, const char *unit,
                        DialogRect rect) {
      // The row name is the id as text, so a failing row names the control that broke.
      QTest::newRow(QByteArray::number(id))
          << id << kind << QString::fromUtf8(text) << QString::fromUtf8(label)
          << QString::fromUtf8(unit) << rect;
    };
    row(1000, Kind::PushButton, "Apply", "", "", {19, 60, 112, 17});
    row(1001, Kind::Edit, "", "Frequency:", "MHz", {61, 22, 47, 14});
    row(1002, Kind::Edit, "", "Amplitude:", "dBm", {61, 38, 47, 14});
    row(1003, Kind::Edit, "", "Start frequency:", "MHz", {69, 109, 47, 14});
    row(1008, Kind::PushLikeCheckBox, "Start", "", "", {153, 157, 59, 21});
    row(1009, Kind::CheckBox, "Loop", "", "", {153, 180, 31, 10});
    row(1010, Kind::Edit, "", "Step frequency:", "MHz", {69, 144, 47, 14});
    row(1011, Kind::Edit, "", "Stop frequency:", "MHz", {69, 127, 47, 14});
    row(1012, Kind::Edit, "", "Step time:", "ms", {70, 161, 47, 14});
    row(1013, Kind::Edit, "", "Amplitude:", "dBm", {70, 178, 47, 14});
    row(1014, Kind::ReadOnlyEdit, "", "Current frequency:", "MHz", {371, 7, 47, 14});
    row(1004, Kind::Edit, "", "Start amplitude:", "dBm", {288, 109, 47, 14});
    row(1015, Kind::PushLikeCheckBox, "Start", "", "", {371, 157, 59, 21});
    row(1016, Kind::CheckBox, "Loop", "", "", {371, 180, 31, 10});
    row(1017, Kind::Edit, "", "Step amplitude:", "dBm", {288, 144, 47, 14});
    row(1018, Kind::Edit, "", "Stop amplitude:", "dBm", {288, 127, 47, 14});
    row(1019, Kind::Edit, "", "Step time:", "ms", {288, 161, 47, 14});
    row(1020, Kind::Edit, "", "Frequency:", "MHz", {288, 178, 47, 14});
    row(1021, Kind::ReadOnlyEdit, "", "Current amplitude:", "dBm", {371, 23, 47, 14});
    // This edit has no unit. On its line the nearest thing to its right is the button listed last,
    // at x 148, which is not a QLabel, so TextBeside must return an empty string.
    row(1022, Kind::ReadOnlyEdit, "", "File name:", "", {70, 215, 75, 14});
    row(1025, Kind::PushLikeCheckBox, "Start", "", "", {208, 215, 59, 21});
    row(1026, Kind::CheckBox, "Loop", "", "", {208, 238, 31, 10});
    row(1028, Kind::Edit, "", "Step time:", "ms", {70, 233, 47, 14});
    row(1023, Kind::PushButton, "Open...", "", "", {148, 215, 50, 14});
  }
  void controls() {
    QFETCH(int, id);
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(QString, unit);
    QFETCH(DialogRect, rect);
    WindowFixture fixture;
    auto dlg = fixture.Open();
    QWidget *control = dlg->GetDlgItem(id);
    QCOMPARE(KindOf(control), kind);
    // Captions are compared only for buttons and check boxes, and labels and units only for the
    // two edit kinds, so an edit's own contents are not part of this check.
    if (kind != Kind::Edit && kind != Kind::ReadOnlyEdit) QCOMPARE(dlg->GetDlgItemText(id), text);
    if (kind == Kind::Edit || kind == Kind::ReadOnlyEdit) {
      QCOMPARE(TextBeside(*dlg, control, true), label);
      QCOMPARE(TextBeside(*dlg, control, false), unit);
    }
    // The expected pixels come from converting the row's dialog units with the window's own font,
    // so the check holds for whatever font the offscreen platform gives rather than for fixed
    // pixel numbers.
    QCOMPARE(control->geometry(), platform::DialogUnits(dlg->font()).ToPixels(rect));
    // Every listed control must be enabled on opening except IDC_FILESWEEP_START.
    QCOMPARE(dlg->IsDlgItemEnabled(id), id != IDC_FILESWEEP_START);
  }

  void groupBoxes() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    const platform::DialogUnits units(dlg->font());
    // Keyed by title, so a second box with an existing title would replace the first, and any
    // extra or missing box makes the maps differ.
    QMap<QString, QRect> groups;
    for (QGroupBox *group : dlg->findChildren<QGroupBox *>())
      groups[group->title()] = group->geometry();
    const QMap<QString, QRect> expected = {
        {QStringLiteral("Singletone"), units.ToPixels({7, 7, 144, 79})},
        {QStringLiteral("Frequency sweep"), units.ToPixels({7, 92, 212, 109})},
        {QStringLiteral("Amplitude sweep"), units.ToPixels({226, 92, 212, 109})},
        {QStringLiteral("File sweep"), units.ToPixels({7, 205, 274, 54})},
    };
    QCOMPARE(groups, expected);
  }

  void tabMovesThroughEveryControlInTemplateOrder() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // Tab passes over disabled widgets and the file-sweep Start opens disabled, so it is enabled
    // first to let the cycle reach every id in kFocusOrder.
    dlg->EnableDlgItem(IDC_FILESWEEP_START, true);
    QCOMPARE(dlg->focusWidget(), dlg->GetDlgItem(IDC_SINGLETONE_APPLY));
    for (size_t step = 1; step <= std::size(kFocusOrder); ++step) {
      QTest::keyClick(dlg->focusWidget(), Qt::Key_Tab);
      // The index wraps with the step: kFocusOrder has 24 ids, so the 24th Tab expects index 0
      // again, checking that focus cycles from the last control back to the first.
      const int expected = kFocusOrder[step % std::size(kFocusOrder)];
      QVERIFY2(dlg->focusWidget() == dlg->GetDlgItem(expected),
               qPrintable(QStringLiteral("tab %1 should reach %2").arg(step).arg(expected)));
    }
  }

  void shiftTabMovesBackAndSkipsTheDisabledStart() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // In template order the file-sweep step time follows the loop box, which follows the
    // still-disabled Start. Two back-tabs should therefore land on the loop box, then skip Start
    // and reach the file name.
    dlg->GotoDlgCtrl(IDC_FILESWEEP_STEP_TIME);
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(dlg->focusWidget(), dlg->GetDlgItem(IDC_FILESWEEP_LOOP));
    QTest::keyClick(dlg->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(dlg->focusWidget(), dlg->GetDlgItem(IDC_FILESWEEP_FILE_NAME));
  }

  void frame() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Quorvel"));
    QVERIFY(!dlg->windowIcon().isNull());
    QVERIFY(!dlg->m_hIcon.isNull());
    QVERIFY(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(dlg->windowFlags() & Qt::WindowMaximizeButtonHint));
    // The window is expected to be exactly the template's 445 by 266 dialog units converted with
    // its font.
    QCOMPARE(dlg->size(), platform::DialogUnits(dlg->font()).ToPixels({0, 0, 445, 266}).size());
  }

  void resizingMovesNothing() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    const QRect apply = dlg->GetDlgItem(IDC_SINGLETONE_APPLY)->geometry();
    const QRect current = dlg->GetDlgItem(IDC_CURRENT_AMPLITUDE)->geometry();
    // processEvents lets any resize or layout handling run before the geometries are read again;
    // unchanged rectangles show that controls keep fixed places rather than following a layout.
    dlg->resize(dlg->width() + 300, dlg->height() + 200);
    QApplication::processEvents();
    QCOMPARE(dlg->GetDlgItem(IDC_SINGLETONE_APPLY)->geometry(), apply);
    QCOMPARE(dlg->GetDlgItem(IDC_CURRENT_AMPLITUDE)->geometry(), current);
  }

  void systemMenuEndsWithTheAboutItem() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // Compared as a vector, so the menu must hold exactly these two commands in this order: a 0
    // entry and then IDM_ABOUTBOX.
    QCOMPARE(dlg->SystemMenuCommands(), (std::vector<unsigned>{0, IDM_ABOUTBOX}));
    QCOMPARE(dlg->GetSystemMenu()->actions().last()->text(), QStringLiteral("&About Quorvel..."));
  }

  void sysCommandOpensTheAboutBox_data() {
    QTest::addColumn<unsigned>("command");
    QTest::addColumn<bool>("opens");
    // Rows: the commands 16, 17 and 31 are expected to open the about box, while 15, 32 and the
    // row named close are not.
    QTest::newRow("16") << 16u << true;
    QTest::newRow("17") << 17u << true;
    QTest::newRow("31") << 31u << true;
    QTest::newRow("15") << 15u << false;
    QTest::newRow("32") << 32u << false;
    QTest::newRow("close 0xF060") << 0xF060u << false;
  }
  void sysCommandOpensTheAboutBox() {
    QFETCH(unsigned, command);
    QFETCH(bool, opens);
    WindowFixture fixture;
    auto dlg = fixture.Open();
    QStringList titles;
    // Each modal window opened during the call is recorded by title and dismissed with Escape,
    // which ends its event loop so OnSysCommand can return.
    ModalWatcher watcher([&](QWidget *window) {
      titles << window->windowTitle();
      QTest::keyClick(window, Qt::Key_Escape);
    });
    // Runs synchronously: any about box opens and ends inside this call, so titles is complete
    // when it returns.
    dlg->OnSysCommand(command, 0);
    QCOMPARE(titles, opens ? QStringList{QStringLiteral("About Quorvel")} : QStringList{});
    // Visibility is checked even for the rows that open nothing. The test then closes the window
    // itself so cleanup finds none shown.
    QVERIFY(dlg->isVisible());
    dlg->close();
  }

  void aboutBoxShowsItsTextsAndEndsWithoutChangingTheWindow_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("OK button") << "OK";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("close box") << "close";
  }
  void aboutBoxShowsItsTextsAndEndsWithoutChangingTheWindow() {
    QFETCH(QString, way);
    WindowFixture fixture;
    auto dlg = fixture.Open();
    // Text typed into a control but never transferred; the checks below show the about box neither
    // reads it into m_strSingletoneFrequency nor changes the control.
    dlg->SetDlgItemText(IDC_SINGLETONE_FREQUENCY, QStringLiteral("typed, not read"));
    const size_t tonesBefore = fixture.instrument.tones.size();
    QStringList texts;
    bool hasIcon = false;
    ModalWatcher watcher([&](QWidget *about) {
      for (QLabel *label : about->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) texts << label->text();
        // Any label carrying a pixmap counts as the icon, whether or not it also has text.
        hasIcon = hasIcon || !label->pixmap().isNull();
      }
      // The first push button found is taken as the box's button; its caption is appended after
      // the label texts, so the expected list ends with OK.
      auto *ok = about->findChild<QPushButton *>();
      texts << ok->text();
      if (way == "OK") ok->click();
      if (way == "Enter") QTest::keyClick(about, Qt::Key_Return);
      if (way == "Esc") QTest::keyClick(about, Qt::Key_Escape);
      if (way == "close") about->close();
    });
    dlg->OnSysCommand(IDM_ABOUTBOX, 0);
    // Exactly one modal window opened, so each way of ending the box ended it at once and nothing
    // followed.
    QCOMPARE(watcher.seen, 1);
    QCOMPARE(texts, (QStringList{"Quorvel, Version 1.0", "Copyright (C) Orvanta", "OK"}));
    QVERIFY(hasIcon);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->m_strSingletoneFrequency, QStringLiteral("500"));
    QCOMPARE(dlg->GetDlgItemText(IDC_SINGLETONE_FREQUENCY), QStringLiteral("typed, not read"));
    // No tone was set and no message box was shown while the about box was up or after it closed.
    QCOMPARE(fixture.instrument.tones.size(), tonesBefore);
    QVERIFY(fixture.messages.shown.empty());
    dlg->close();
  }

  void contextMenuLeadsToTheAboutBox() {
    WindowFixture fixture;
    auto dlg = fixture.Open();
    QStringList opened;
    ModalWatcher watcher([&](QWidget *window) {
      // The class name tells the menu from the about box; both open modally within the sendEvent
      // call, the box from inside the menu's handling.
      opened << QString::fromLatin1(window->metaObject()->className());
      if (auto *menu = qobject_cast<QMenu *>(window)) {
        // Activating the last action and pressing Return triggers it. The about box that then
        // opens goes to the else branch.
        menu->setActiveAction(menu->actions().last());
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        opened << window->windowTitle();
        QTest::keyClick(window, Qt::Key_Escape);
      }
    });
    // The event carries both the local point (5, 5) and its global position; sendEvent delivers it
    // synchronously, so the menu and the box have come and gone when it returns.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dlg.get(), &event);
    // Order matters: the menu first, then the about box as a QDialog with its title.
    QCOMPARE(opened, (QStringList{"QMenu", "QDialog", "About Quorvel"}));
    dlg->close();
  }
};

// Defines main, which hands a WindowTest to RunControllerTests to set up the process and run every
// slot.
QUORVEL_TEST_MAIN(WindowTest)
#include "window_test.moc"
