// The file-open dialog: the user picks one existing file for reading.
#pragma once

#include <QString>

class QWidget;

namespace platform {

/** What the user chose in the file-open dialog. */
struct ChosenFile {
  bool confirmed = false;  // false: the user cancelled, and the texts are empty
  QString path;            // the full path of the chosen file
  QString name;            // its name without the folder
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  /** Lets the user choose one existing file for reading: every file type, no default extension,
   *  no initial name. Timers of the program's windows go on ticking meanwhile.
   *  \returns confirmed false when the user cancelled, otherwise the file's path and name. */
  virtual ChosenFile ChooseFileToOpen(QWidget *parent) = 0;
};

/** The file-open dialog of Qt (the desktop's own where the platform offers one). */
class QtFileChooser final : public FileChooser {
 public:
  ChosenFile ChooseFileToOpen(QWidget *parent) override;
};

/** The file chooser the program uses unless it is handed another one. */
FileChooser &SystemFileChooser();

}  // namespace platform
