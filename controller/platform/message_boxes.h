// Message boxes with one OK button, or Retry and Cancel, captioned with the application name.
#pragma once

#include <QString>

namespace platform {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDRETRY = 4;

enum class MessageIcon { Error, Exclamation };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  /** Shows `text` with `icon` and an OK button and returns once the user dismissed it.
   *  Timers of the program's windows go on ticking meanwhile.
   *  \returns IDOK. */
  virtual int AfxMessageBox(const QString &text, MessageIcon icon) = 0;
  /** As AfxMessageBox, with the buttons Retry and Cancel.
   *  \returns IDRETRY, or IDCANCEL when the user cancelled or closed the box. */
  virtual int AfxRetryCancelBox(const QString &text, MessageIcon icon) = 0;
};

/** Modal QMessageBox over the active window. */
class QtMessageBoxes final : public MessageBoxes {
 public:
  int AfxMessageBox(const QString &text, MessageIcon icon) override;
  int AfxRetryCancelBox(const QString &text, MessageIcon icon) override;
};

}  // namespace platform
