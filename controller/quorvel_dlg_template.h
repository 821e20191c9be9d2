// Dialog template 102, the main window.
#pragma once

#include "controller/platform/dialog_template.h"

const platform::DialogTemplate &QuorvelDialogTemplate();
