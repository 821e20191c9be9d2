// What the main window uses beyond Qt, handed in by the application (or a test).
#pragma once

#include "file_chooser.h"
#include "instrument.h"
#include "message_boxes.h"
#include "profile_store.h"

struct QuorvelServices {
  Instrument &instrument;
  platform::MessageBoxes &messages;
  platform::ProfileStore &profile;
  /** The file-open dialog of Open...; the system's unless one is handed in. */
  platform::FileChooser &files = platform::SystemFileChooser();
};
