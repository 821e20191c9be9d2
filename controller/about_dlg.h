// The about box (template 100): the program icon, its name and version, and our notice.
#pragma once

#include "dialog.h"

class CAboutDlg : public platform::Dialog {
 public:
  explicit CAboutDlg(platform::MessageBoxes &messages, QWidget *parent = nullptr);
};
