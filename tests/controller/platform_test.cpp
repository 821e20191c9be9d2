// Our layer over Qt on its own: window timers by id, the real message box, the tick counter, the
// profile store before it is placed, and dialog units against the font they come from.
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "dialog.h"
#include "dialog_units.h"
#include "message_boxes.h"
#include "profile_store.h"
#include "tick_clock.h"
#include "window_fixture.h"

namespace {

// The one control every dialog here gets: an Edit with id 10, which ReadingOnTickDialog binds to
// stepTime. Its rectangle is in dialog units.
constexpr platform::ControlTemplate kControls[] = {
    {10, platform::ControlKind::Edit, "", {4, 4, 40, 14}},
};
constexpr platform::DialogTemplate kTemplate = {"Timers", {0, 0, 60, 30}, 8, true, kControls};

/** A dialog that notes every tick: its id and when it came. */
class TickingDialog : public platform::Dialog {
 public:
  // Create() runs in the constructor so each test starts with a live window to set timers on.
  // Every test closes it again, by close() or EndDialog, because cleanup fails if a window is
  // still visible.
  explicit TickingDialog(platform::MessageBoxes &messages) : Dialog(kTemplate, messages) {
    Create();
  }
  // ids and at grow together, one entry per tick, so at[k] is the time of ids[k]. The times only
  // mean something after a test has started clock.
  void OnTimer(unsigned id) override {
    ids.push_back(id);
    at.push_back(clock.nsecsElapsed());
  }
  std::vector<unsigned> ids;
  std::vector<qint64> at;
  QElapsedTimer clock;
};

/** Reads its field, a step time, on every tick. */
class ReadingOnTickDialog final : public TickingDialog {
 public:
  using TickingDialog::TickingDialog;
  // The base class records the tick first, so ids and reads stay the same length. With "abc" in
  // the field, every read is expected to return false and still show no box.
  void OnTimer(unsigned id) override {
    TickingDialog::OnTimer(id);
    reads.push_back(UpdateData(true));
  }
  std::vector<bool> reads;
  uint32_t stepTime = 0;

 protected:
  // Exchanges control 10 as text with the integer stepTime. Text that is not a number makes
  // UpdateData(true) return false.
  void DoDataExchange(platform::CDataExchange *pDX) override {
    platform::DDX_Text(pDX, 10, stepTime);
  }
};

/** A dialog on a system that gives it no timer. */
class NoTimerDialog final : public TickingDialog {
 public:
  using TickingDialog::TickingDialog;

 protected:
  // Returning 0 makes the window timer fail to start. The test expects SetTimer to report 0 and
  // KillTimer to find nothing to kill.
  int StartWindowTimer(int) override { return 0; }
};

}  // namespace

class PlatformTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test slot, so a dialog that is not closed fails the test that opened it.
  void cleanup() { QVERIFY2(VisibleWindows().isEmpty(), "a test left a window open"); }

  // QTRY_VERIFY keeps the event loop running until three ticks have come. After KillTimer, a 60 ms
  // wait (four 15 ms periods) must bring no more ticks. A second KillTimer on the same id returns
  // false because the id is gone.
  void ticksArriveWithTheirIdUntilKilled() {
    RecordingMessageBoxes messages;
    TickingDialog dlg(messages);
    QCOMPARE(dlg.SetTimer(5, 15), 5u);
    QTRY_VERIFY(dlg.ids.size() >= 3);
    QVERIFY(std::all_of(dlg.ids.begin(), dlg.ids.end(), [](unsigned id) { return id == 5; }));
    QVERIFY(dlg.KillTimer(5));
    const size_t ticks = dlg.ids.size();
    QTest::qWait(60);
    QCOMPARE(dlg.ids.size(), ticks);
    QVERIFY(!dlg.KillTimer(5));
    dlg.close();
  }

  // A tick of a real timer is no read the user asked for: one that fails tells nothing.
  void aReadInsideATimersTickIsQuiet() {
    RecordingMessageBoxes messages;
    ReadingOnTickDialog dlg(messages);
    dlg.SetDlgItemText(10, QStringLiteral("abc"));
    dlg.SetTimer(1, 10);
    QTRY_VERIFY(dlg.reads.size() >= 2);
    dlg.KillTimer(1);
    QVERIFY(std::ranges::none_of(dlg.reads, [](bool read) { return read; }));
    QVERIFY(messages.shown.empty());
    // The same read outside a tick is one the user asked for. It fails and shows exactly one box.
    QVERIFY(!dlg.UpdateData(true));
    QCOMPARE(messages.shown.size(), 1u);
    dlg.close();
  }

  void aTimerTheSystemDoesNotGiveIsNoneAtAll() {
    RecordingMessageBoxes messages;
    NoTimerDialog dlg(messages);
    QCOMPARE(dlg.SetTimer(4, 10), 0u);
    QVERIFY(!dlg.KillTimer(4));
    QTest::qWait(40);
    QVERIFY(dlg.ids.empty());
    dlg.close();
  }

  // If the second SetTimer added a timer instead of replacing it, one KillTimer would leave ticks
  // still coming during the 60 ms wait.
  void settingATimerAgainReplacesIt() {
    RecordingMessageBoxes messages;
    TickingDialog dlg(messages);
    dlg.SetTimer(1, 10);
    dlg.SetTimer(1, 10);
    QTRY_VERIFY(!dlg.ids.empty());
    QVERIFY(dlg.KillTimer(1));
    const size_t ticks = dlg.ids.size();
    QTest::qWait(60);
    QCOMPARE(dlg.ids.size(), ticks);
    dlg.close();
  }

  void periodZeroRunsAtTheShortestPeriod() {
    RecordingMessageBoxes messages;
    TickingDialog dlg(messages);
    dlg.clock.start();
    dlg.SetTimer(1, 0);
    QTRY_VERIFY(dlg.at.size() >= 6);
    // Nanoseconds divided by 1,000,000 give milliseconds. At least 45 ms for five intervals means
    // about 9 ms or more per tick, so period 0 is not run flat out.
    const qint64 fiveIntervalsMs = (dlg.at[5] - dlg.at[0]) / 1000000;
    QVERIFY2(fiveIntervalsMs >= 45,
             qPrintable(QStringLiteral("5 intervals took %1 ms").arg(fiveIntervalsMs)));
    dlg.close();
  }

  void longestPeriodIsTakenWithoutError() {
    RecordingMessageBoxes messages;
    TickingDialog dlg(messages);
    // 4294967295 is the largest uint32_t; the call must still give back id 2.
    QCOMPARE(dlg.SetTimer(2, 4294967295u), 2u);
    QVERIFY(dlg.KillTimer(2));
    dlg.close();
  }

  void ticksDoNotPileUpWhileTheThreadIsBusy() {
    RecordingMessageBoxes messages;
    TickingDialog dlg(messages);
    dlg.SetTimer(3, 10);
    QThread::msleep(150);  // fifteen periods without a message loop
    // Fifteen 10 ms periods have passed, yet a single processEvents delivers one tick: expired
    // periods merge instead of queueing.
    QCoreApplication::processEvents();
    QCOMPARE(dlg.ids.size(), 1u);
    dlg.close();
  }

  void endingTheWindowEndsItsTimers() {
    RecordingMessageBoxes messages;
    TickingDialog dlg(messages);
    dlg.SetTimer(4, 10);
    QTRY_VERIFY(!dlg.ids.empty());
    // EndDialog alone, with no KillTimer, must stop ticks arriving.
    dlg.EndDialog(platform::IDCANCEL);
    const size_t ticks = dlg.ids.size();
    QTest::qWait(60);
    QCOMPARE(dlg.ids.size(), ticks);
  }

  // Each platform icon and the QMessageBox icon it must be drawn with.
  void messageBoxShowsCaptionIconTextAndOkWhileTicksGoOn_data() {
    QTest::addColumn<platform::MessageIcon>("icon");
    QTest::addColumn<QMessageBox::Icon>("shown");
    QTest::newRow("error") << platform::MessageIcon::Error << QMessageBox::Critical;
    QTest::newRow("exclamation") << platform::MessageIcon::Exclamation << QMessageBox::Warning;
  }
  void messageBoxShowsCaptionIconTextAndOkWhileTicksGoOn() {
    QFETCH(platform::MessageIcon, icon);
    QFETCH(QMessageBox::Icon, shown);
    RecordingMessageBoxes unused;
    TickingDialog dlg(unused);
    dlg.SetTimer(1, 10);
    QString caption, text;
    QMessageBox::Icon drawn = QMessageBox::NoIcon;
    int buttons = 0;
    size_t ticksWhileOpen = 0;
    // The box is modal, so the watcher reads it while it is open. It then polls every 5 ms and
    // clicks Ok once dlg has ticked three times, or after 2 s, which proves the modal loop keeps
    // delivering the dialog's timer.
    ModalWatcher watcher([&](QWidget *window) {
      auto *box = qobject_cast<QMessageBox *>(window);
      if (!box) return;
      caption = box->windowTitle();
      text = box->text();
      drawn = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      const size_t ticksAtOpen = dlg.ids.size();
      auto *poll = new QTimer(box);
      QElapsedTimer open;
      open.start();
      // box, ticksAtOpen and open are copied because this slot runs after the watcher's callback
      // has returned. The references point into the test's own frame, which outlives the box. poll
      // is parented to box, so it goes with it.
      QObject::connect(poll, &QTimer::timeout, box, [&, box, ticksAtOpen, open] {
        ticksWhileOpen = dlg.ids.size() - ticksAtOpen;
        if (ticksWhileOpen >= 3 || open.elapsed() > 2000) box->button(QMessageBox::Ok)->click();
      });
      poll->start(5);
    });
    platform::QtMessageBoxes boxes;
    QCOMPARE(boxes.AfxMessageBox(QStringLiteral("Quorvel not found"), icon), platform::IDOK);
    QCOMPARE(caption, QStringLiteral("Quorvel"));
    QCOMPARE(text, QStringLiteral("Quorvel not found"));
    QCOMPARE(drawn, shown);
    QCOMPARE(buttons, 1);
    QVERIFY2(ticksWhileOpen >= 3, "the timer did not tick while the box was open");
    dlg.close();
  }

  void tickCounterMovesWithTime() {
    platform::SteadyTickClock clock;
    const uint32_t t0 = clock.GetTickCount();
    QThread::msleep(30);
    const uint32_t t1 = clock.GetTickCount();
    // Unsigned subtraction stays right even if the 32-bit counter wraps between the two reads.
    QVERIFY(static_cast<uint32_t>(t1 - t0) >= 30);
  }

  // Without SetRegistryKey the store has no file: reads return the defaults given, and writes and
  // Flush report false. The config folder stays empty.
  void profileBeforeItIsPlacedGivesDefaultsAndWritesNothing() {
    WindowFixture fixture;  // a settings folder of this test's own
    platform::IniProfileStore store;
    QCOMPARE(store.GetProfileString("Singletone", "Frequency", "500"), QStringLiteral("500"));
    QCOMPARE(store.GetProfileInt("File sweep", "Loop", 7), 7);
    QVERIFY(!store.WriteProfileString("Singletone", "Frequency", "1"));
    QVERIFY(!store.WriteProfileInt("File sweep", "Loop", 1));
    QVERIFY(!store.Flush());
    QVERIFY(QDir(fixture.ConfigFolder()).isEmpty());
  }

  void profileIsPlacedByCompanyAndApplicationName() {
    WindowFixture fixture;
    platform::IniProfileStore store;
    store.SetRegistryKey(QStringLiteral("Orvanta"));
    QVERIFY(store.WriteProfileInt("File sweep", "Loop", 1));
    QVERIFY(store.Flush());
    // The file lies in a folder named after the key given to SetRegistryKey, under the config
    // folder.
    QCOMPARE(fixture.SettingsPath(), fixture.ConfigFolder() + "/Orvanta/Quorvel.ini");
    QVERIFY(QFile::exists(fixture.SettingsPath()));
    QCOMPARE(store.GetProfileInt("File sweep", "Loop", 0), 1);
    // An int that was written reads back as the text "1".
    QCOMPARE(store.GetProfileString("File sweep", "Loop", "x"), QStringLiteral("1"));
  }

  void dialogUnitsFollowTheFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    const platform::DialogUnits units(font);
    // Eight vertical units are one line of the font; four horizontal units one average letter.
    QCOMPARE(units.ToPixels({0, 0, 4, 8}).height(), metrics.height());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // 52 letters at 4 units each is 208 units. The tolerance of 26 px allows half a pixel of
    // rounding per letter.
    QVERIFY(qAbs(units.ToPixels({0, 0, 4 * 52, 8}).width() - metrics.horizontalAdvance(letters)) <=
            26);
    // Items that meet in dialog units meet in pixels.
    QCOMPARE(units.ToPixels({3, 5, 7, 9}).right() + 1, units.ToPixels({10, 5, 7, 9}).left());
  }
};

QUORVEL_TEST_MAIN(PlatformTest)
#include "platform_test.moc"
