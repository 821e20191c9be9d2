// Message boxes with one OK button, Retry and Cancel, or Yes and No, captioned with the application
// name.
#pragma once

#include <QString>

namespace platform {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDRETRY = 4;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class MessageIcon { Error, Exclamation, Question };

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
  /** As AfxMessageBox, with the buttons Yes and No.
   *  \returns IDYES, or IDNO when the user chose No or closed the box. */
  virtual int AfxYesNoBox(const QString &text, MessageIcon icon) = 0;
};

/** Modal QMessageBox over the active window. */
class QtMessageBoxes final : public MessageBoxes {
 public:
  int AfxMessageBox(const QString &text, MessageIcon icon) override;
  int AfxRetryCancelBox(const QString &text, MessageIcon icon) override;
  int AfxYesNoBox(const QString &text, MessageIcon icon) override;
};

}  // namespace platform
