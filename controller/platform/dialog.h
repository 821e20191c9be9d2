// A dialog window built from a template: controls addressed by id, the field exchange, window
// timers by id, a system menu offered as the window's context menu, and the close, accept (Enter)
// and dismiss (Esc) commands routed to overridable handlers.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "data_exchange.h"
#include "dialog_template.h"
#include "message_boxes.h"

class QMenu;
class QPushButton;

namespace platform {

class Dialog : public QDialog {
 public:
  Dialog(const DialogTemplate &dialogTemplate, MessageBoxes &messages, QWidget *parent = nullptr);
  ~Dialog() override;

  /** Builds the controls, runs OnInitDialog and shows the window without waiting for its end;
   *  for a window that is driven from outside, as tests do. */
  void Create();

  /** Builds the controls, runs OnInitDialog and runs the window modally.
   *  \returns the code given to EndDialog. */
  int DoModal();

  /** Ends the window with `result`; its timers end with it. */
  void EndDialog(int result);

  /** true: every control into its member; false: every member into its control. A field whose
   *  text the last read could not take keeps that text through writes until a read takes it.
   *  Inside TimerTick every exchange is ExchangeMode::kQuiet, whatever `mode` says.
   *  \returns false when an entry could not be read. */
  bool UpdateData(bool saveAndValidate = true, ExchangeMode mode = ExchangeMode::kUser);
  /** true when the last read could not take the text of control `id`. */
  bool IsFieldUnread(int id) const;

  // Controls by id. An id the template does not hold is a programming error.
  QWidget *GetDlgItem(int id) const;
  QString GetDlgItemText(int id) const;
  void SetDlgItemText(int id, const QString &text);
  /** \returns 0 unchecked, 1 checked, 2 indeterminate. */
  int IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, int state);
  void EnableDlgItem(int id, bool enable);
  bool IsDlgItemEnabled(int id) const;
  /** Moves the focus to the control and, for an edit field, selects its whole text. */
  void GotoDlgCtrl(int id);

  /** Starts, or restarts, the periodic timer `id`; ticks reach OnTimer(id), also while a modal
   *  box is open, and at most one tick of a timer is ever waiting. Periods below 10 ms run at
   *  10 ms, periods beyond 2^31 - 1 ms at that.
   *  \returns id, or 0 when no timer could be made. */
  unsigned SetTimer(unsigned id, unsigned elapseMs);
  /** \returns false when no timer `id` was running. */
  bool KillTimer(unsigned id);
  /** A tick of timer `id` as the platform delivers it: OnTimer, with every field exchange in it
   *  quiet, since the user did not ask for it and may be typing. */
  void TimerTick(unsigned id);

  int AfxMessageBox(const QString &text, MessageIcon icon);
  int AfxRetryCancelBox(const QString &text, MessageIcon icon);

  /** The system menu, offered as the window's context menu; each item carries its command id
   *  and reaches OnSysCommand. */
  QMenu *GetSystemMenu() const { return systemMenu_; }
  void AppendSystemMenuSeparator();
  void AppendSystemMenuItem(unsigned id, const QString &text);

  /** Command ids of the context menu's items, in order (0 for a separator). */
  std::vector<unsigned> SystemMenuCommands() const;

 protected:
  /** Writes the fields. \returns true to put the focus on the first control that takes it. */
  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange *pDX);
  /** A click on the button or check box `id`: IDOK accepts, IDCANCEL dismisses. */
  virtual void OnCommand(int id);
  /** Accept: reads the fields and ends the window with IDOK when the read succeeded. */
  virtual void OnOK();
  /** Dismiss: ends the window with IDCANCEL. */
  virtual void OnCancel();
  /** The close command: dismisses. */
  virtual void OnClose();
  virtual void OnTimer(unsigned id);
  virtual void OnSysCommand(unsigned id, intptr_t param);
  /** Starts a periodic Qt timer of `periodMs` on this window.
   *  \returns its Qt id, 0 when the system gave none. */
  virtual int StartWindowTimer(int periodMs);

  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void timerEvent(QTimerEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

 private:
  void BuildControls();
  QWidget *MakeControl(const ControlTemplate &item);
  void ConnectClicks(QWidget *control, int id);
  void InitAndFocus();

  const DialogTemplate &template_;
  MessageBoxes &messages_;
  QMenu *systemMenu_;
  std::map<int, QWidget *> controls_;     // by id
  std::vector<QWidget *> tabOrder_;       // template order of the controls that take the focus
  std::map<unsigned, int> timers_;        // our timer id -> Qt's timer id
  QPushButton *defaultButton_ = nullptr;  // the template's default button, clicked by Enter
  bool built_ = false;
  bool inTimerTick_ = false;
  std::vector<int> unreadFields_;  // the controls the last read could not take
};

}  // namespace platform
