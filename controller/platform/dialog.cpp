/*
 * Builds Qt widgets from a DialogTemplate and serves them by control id, routing button clicks,
 * Enter, Esc, the close command, window timers and a context menu to overridable handlers. Create
 * and DoModal both run BuildControls, which builds only once, and then OnInitDialog, whose default
 * writes every field through UpdateData(false). UpdateData carries unreadFields_ from one read to
 * the next writes, so text a read rejected stays as typed. Timers are kept by the caller's id and
 * mapped to Qt's timer ids in timers_. A tick sets inTimerTick_ so that every exchange made inside
 * it is quiet.
 */
#include "dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimerEvent>
#include <algorithm>
#include <climits>

#include "data_exchange.h"
#include "dialog_units.h"

namespace platform {

namespace {

constexpr unsigned kShortestTimerMs = 10;
// The ceiling keeps the cast to int in SetTimer in range: a request for 3000000000 ms runs at
// INT_MAX ms.
constexpr unsigned kLongestTimerMs = INT_MAX;

/** A check box that shows the indeterminate state when it is set to it (a stored state of 2), yet a
 *  click only ever flips it between checked and unchecked; Qt's own box would cycle all three. */
class TwoStateCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  // Qt calls this on a click. Partially checked counts as not checked, so a box at state 2 goes to
  // 1 on a click, and clearing tristate stops Qt from offering the third state again.
  void nextCheckState() override {
    const Qt::CheckState next = checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    setCheckState(next);
    setTristate(false);
  }
};

QWidget *MakeButton(ControlKind kind, const QString &text, QWidget *parent) {
  auto *button = new QPushButton(text, parent);
  // Enter clicks a plain push button that has the focus; a Start-like toggle does not count.
  button->setAutoDefault(kind == ControlKind::PushButton || kind == ControlKind::DefPushButton);
  button->setDefault(kind == ControlKind::DefPushButton);
  // Only a push-like check box keeps a checked state, which IsDlgButtonChecked reads as 0 or 1. It
  // is not auto-default, so Enter on it falls through to keyPressEvent.
  button->setCheckable(kind == ControlKind::PushLikeCheckBox);
  return button;
}

/** A group box whose frame line runs through the middle of its caption, where dialog layouts
 *  expect it: the frame's top edge is the group's y plus half a line. */
QWidget *MakeGroupBox(const QString &caption, QWidget *parent) {
  auto *group = new QGroupBox(caption, parent);
  const QFontMetrics metrics(parent->font());
  // The margin drops the frame by half a line, e.g. a 14 px font gives 7 px. The caption is
  // indented by one average character.
  group->setStyleSheet(
      QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px;"
                     " margin-top: %1px; }"
                     "QGroupBox::title { subcontrol-origin: margin; left: %2px;"
                     " padding: 0 2px; }")
          .arg(metrics.height() / 2)
          .arg(metrics.averageCharWidth()));
  // Without focus the group never enters tabOrder_ in BuildControls.
  group->setFocusPolicy(Qt::NoFocus);
  return group;
}

QWidget *MakeLabel(const ControlTemplate &item, QWidget *parent) {
  auto *label = new QLabel(parent);
  if (item.kind == ControlKind::Icon) {
    // item.text is taken as the icon's file name and drawn at 32 by 32 pixels.
    label->setPixmap(QIcon(QString::fromUtf8(item.text)).pixmap(32, 32));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  } else {
    // Plain text, so a caption that looks like markup shows exactly as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromUtf8(item.text));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return label;
}

// Check states as the window keeps them: 0 unchecked, 1 checked, 2 indeterminate.
constexpr Qt::CheckState kQtCheckStates[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};

// The index in kQtCheckStates, e.g. Qt::Checked gives 1; the three Qt states give 0 to 2.
int CheckStateOf(Qt::CheckState state) {
  return static_cast<int>(std::find(std::begin(kQtCheckStates), std::end(kQtCheckStates), state) -
                          std::begin(kQtCheckStates));
}

Qt::WindowFlags FrameFlags(bool mainWindow) {
  // CustomizeWindowHint limits the frame to the listed buttons: a dialog gets no minimize button,
  // and neither kind gets maximize.
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (mainWindow) return flags | Qt::Window | Qt::WindowMinimizeButtonHint;
  return flags | Qt::Dialog;
}

}  // namespace

Dialog::Dialog(const DialogTemplate &dialogTemplate, MessageBoxes &messages, QWidget *parent)
    : QDialog(parent, FrameFlags(dialogTemplate.mainWindow)),
      template_(dialogTemplate),
      messages_(messages),
      systemMenu_(new QMenu(this)) {
  setWindowTitle(QString::fromUtf8(template_.title));
  // The font is set before BuildControls, since DialogUnits converts template units from font().
  QFont font = QApplication::font(this);
  font.setPointSize(template_.fontPointSize);
  setFont(font);
}

Dialog::~Dialog() = default;

void Dialog::Create() {
  InitAndFocus();
  show();
}

int Dialog::DoModal() {
  InitAndFocus();
  return exec();
}

void Dialog::InitAndFocus() {
  BuildControls();
  // The focus moves only when OnInitDialog returns true, and then to the first control in template
  // order that takes Tab.
  if (OnInitDialog() && !tabOrder_.empty()) tabOrder_.front()->setFocus(Qt::TabFocusReason);
}

void Dialog::BuildControls() {
  // A second Create or DoModal reuses the controls, yet OnInitDialog runs again.
  if (built_) return;
  built_ = true;
  const DialogUnits units(font());
  const QSize client = units.ToPixels(template_.rect).size();
  if (template_.mainWindow)
    resize(client);  // the frame may be resized; the controls stay where they are
  else
    setFixedSize(client);
  for (const ControlTemplate &item : template_.controls) {
    QWidget *control = MakeControl(item);
    control->setGeometry(units.ToPixels(item.rect));
    // IDC_STATIC controls are not kept, so GetDlgItem cannot reach them. A repeated id keeps the
    // later control.
    if (item.id != IDC_STATIC) controls_[item.id] = control;
    // With several default buttons, the last one in the template is the one Enter clicks.
    if (item.kind == ControlKind::DefPushButton)
      defaultButton_ = qobject_cast<QPushButton *>(control);
    if (control->focusPolicy() & Qt::TabFocus) tabOrder_.push_back(control);
  }
  // Chains the tab order pairwise, e.g. controls A, B, C give A to B, then B to C.
  for (size_t i = 1; i < tabOrder_.size(); ++i) setTabOrder(tabOrder_[i - 1], tabOrder_[i]);
}

QWidget *Dialog::MakeControl(const ControlTemplate &item) {
  const QString text = QString::fromUtf8(item.text);
  QWidget *control = nullptr;
  switch (item.kind) {
    case ControlKind::GroupBox:
      control = MakeGroupBox(text, this);
      break;
    case ControlKind::Static:
    case ControlKind::Icon:
      control = MakeLabel(item, this);
      break;
    case ControlKind::Edit: {
      auto *edit = new QLineEdit(text, this);
      edit->setReadOnly(item.readOnly);
      control = edit;
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::PushLikeCheckBox:
      control = MakeButton(item.kind, text, this);
      break;
    case ControlKind::CheckBox:
      control = new TwoStateCheckBox(text, this);
      break;
  }
  ConnectClicks(control, item.id);
  return control;
}

void Dialog::ConnectClicks(QWidget *control, int id) {
  if (auto *button = qobject_cast<QAbstractButton *>(control))
    connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
}

void Dialog::EndDialog(int result) {
  // Killing the timers before done keeps any tick from reaching OnTimer after the end.
  for (const auto &[id, qtId] : timers_) killTimer(qtId);
  timers_.clear();
  done(result);
}

bool Dialog::UpdateData(bool saveAndValidate, ExchangeMode mode) {
  // A tick may run a user-mode exchange inside OnTimer; forcing it quiet keeps boxes and focus
  // moves away while the user types.
  if (inTimerTick_) mode = ExchangeMode::kQuiet;
  CDataExchange dx(*this, saveAndValidate, mode, unreadFields_);
  DoDataExchange(&dx);
  // Only a read replaces the list. Example: "abc" in field 5 fails, so the list becomes {5} and
  // writes leave "abc"; the next read that takes field 5 removes it.
  if (saveAndValidate) unreadFields_ = dx.FailedControls();
  return !dx.Failed();
}

bool Dialog::IsFieldUnread(int id) const {
  return std::ranges::find(unreadFields_, id) != unreadFields_.end();
}

QWidget *Dialog::GetDlgItem(int id) const {
  const auto found = controls_.find(id);
  // qFatal ends the program, so an unknown id never returns.
  if (found == controls_.end()) qFatal("Dialog \"%s\" has no control %d", template_.title, id);
  return found->second;
}

QString Dialog::GetDlgItemText(int id) const {
  QWidget *control = GetDlgItem(id);
  // A group box matches none of these and reads as empty text.
  if (auto *edit = qobject_cast<QLineEdit *>(control)) return edit->text();
  if (auto *button = qobject_cast<QAbstractButton *>(control)) return button->text();
  if (auto *label = qobject_cast<QLabel *>(control)) return label->text();
  return {};
}

void Dialog::SetDlgItemText(int id, const QString &text) {
  QWidget *control = GetDlgItem(id);
  if (auto *edit = qobject_cast<QLineEdit *>(control))
    edit->setText(text);
  else if (auto *button = qobject_cast<QAbstractButton *>(control))
    button->setText(text);
  else if (auto *label = qobject_cast<QLabel *>(control))
    label->setText(text);
}

int Dialog::IsDlgButtonChecked(int id) const {
  QWidget *control = GetDlgItem(id);
  // QCheckBox is tested first, since it is also a QAbstractButton and only it can report state 2.
  if (auto *box = qobject_cast<QCheckBox *>(control)) return CheckStateOf(box->checkState());
  if (auto *button = qobject_cast<QAbstractButton *>(control)) return button->isChecked() ? 1 : 0;
  return 0;
}

void Dialog::CheckDlgButton(int id, int state) {
  QWidget *control = GetDlgItem(id);
  if (auto *box = qobject_cast<QCheckBox *>(control))
    box->setCheckState(kQtCheckStates[std::clamp(state, 0, 2)]);
  else if (auto *button = qobject_cast<QAbstractButton *>(control))
    button->setChecked(state != 0);
}

void Dialog::EnableDlgItem(int id, bool enable) { GetDlgItem(id)->setEnabled(enable); }

bool Dialog::IsDlgItemEnabled(int id) const { return GetDlgItem(id)->isEnabled(); }

void Dialog::GotoDlgCtrl(int id) {
  QWidget *control = GetDlgItem(id);
  control->setFocus(Qt::OtherFocusReason);
  // The whole text is selected, so the user's next keystroke replaces the rejected entry.
  if (auto *edit = qobject_cast<QLineEdit *>(control)) edit->selectAll();
}

unsigned Dialog::SetTimer(unsigned id, unsigned elapseMs) {
  // The old timer is killed first, so a restart never leaves two Qt timers for one id. When Qt
  // gives none, the id is left with no timer.
  KillTimer(id);
  // E.g. SetTimer(7, 5) runs timer 7 at 10 ms.
  const unsigned period = std::clamp(elapseMs, kShortestTimerMs, kLongestTimerMs);
  const int qtId = StartWindowTimer(static_cast<int>(period));
  if (qtId == 0) return 0;
  timers_[id] = qtId;
  return id;
}

int Dialog::StartWindowTimer(int periodMs) { return startTimer(periodMs, Qt::PreciseTimer); }

void Dialog::TimerTick(unsigned id) {
  // The rollback restores the previous value when OnTimer returns or throws.
  const QScopedValueRollback inTick(inTimerTick_, true);
  OnTimer(id);
}

bool Dialog::KillTimer(unsigned id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return false;
  killTimer(found->second);
  timers_.erase(found);
  return true;
}

int Dialog::AfxMessageBox(const QString &text, MessageIcon icon) {
  return messages_.AfxMessageBox(text, icon);
}

int Dialog::AfxRetryCancelBox(const QString &text, MessageIcon icon) {
  return messages_.AfxRetryCancelBox(text, icon);
}

void Dialog::AppendSystemMenuSeparator() { systemMenu_->addSeparator(); }

void Dialog::AppendSystemMenuItem(unsigned id, const QString &text) {
  // The id rides on the action and comes back to OnSysCommand from contextMenuEvent.
  systemMenu_->addAction(text)->setData(id);
}

std::vector<unsigned> Dialog::SystemMenuCommands() const {
  std::vector<unsigned> commands;
  for (const QAction *action : systemMenu_->actions())
    commands.push_back(action->isSeparator() ? 0 : action->data().toUInt());
  return commands;
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::DoDataExchange(CDataExchange *) {}

void Dialog::OnCommand(int id) {
  if (id == IDOK) OnOK();
  if (id == IDCANCEL) OnCancel();
}

void Dialog::OnOK() {
  // After a failed read the window stays open; the first failing field has already shown its
  // message.
  if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::OnClose() { OnCancel(); }

void Dialog::OnTimer(unsigned) {}

void Dialog::OnSysCommand(unsigned, intptr_t) {}

void Dialog::closeEvent(QCloseEvent *event) {
  // A window that has already ended takes no second close command.
  if (isVisible()) OnClose();
  event->setAccepted(!isVisible());
}

void Dialog::keyPressEvent(QKeyEvent *event) {
  // Esc dismisses; Enter that no focused push button took accepts (or clicks the default button).
  if (event->matches(QKeySequence::Cancel)) {
    OnCancel();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Keypad Enter carries KeypadModifier, which still counts as plain.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (!enter || !plain) {
    // Keys other than Enter and Esc are ignored, so Qt passes them on to the parent.
    event->ignore();
    return;
  }
  if (!defaultButton_) {
    OnOK();
    return;
  }
  // A disabled default button makes Enter do nothing; it does not fall back to OnOK.
  if (defaultButton_->isEnabled()) defaultButton_->click();
}

void Dialog::timerEvent(QTimerEvent *event) {
  // Ticks of Qt timers not in timers_ go to QDialog's handling.
  for (const auto &[id, qtId] : timers_) {
    if (qtId == event->timerId()) {
      TimerTick(id);
      return;
    }
  }
  QDialog::timerEvent(event);
}

void Dialog::contextMenuEvent(QContextMenuEvent *event) {
  if (systemMenu_->isEmpty()) return;
  // exec returns null when the menu is dismissed without a choice.
  if (const QAction *chosen = systemMenu_->exec(event->globalPos()))
    OnSysCommand(chosen->data().toUInt(), 0);
}

}  // namespace platform
