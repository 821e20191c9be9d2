// A dialog window described as data: its frame, its font and its items in template order, with
// positions in dialog units. The template order is also the order in which the keyboard focus
// moves.
#pragma once

#include <span>

namespace platform {

/** Id of the items that are never addressed: group boxes, labels, units, icons. */
inline constexpr int IDC_STATIC = -1;

enum class ControlKind {
  GroupBox,          // frame with a caption
  Static,            // a line of text, shown as written ('&' included)
  Icon,              // a picture; the item's text is the image resource
  Edit,              // one-line edit field that scrolls sideways and takes any characters
  PushButton,        // Enter clicks it while it has the focus
  DefPushButton,     // the default button: Enter clicks it wherever the focus is
  PushLikeCheckBox,  // two-state check box drawn as a button, pushed in while checked
  CheckBox,          // ordinary two-state check box
};

/** x, y, width, height in dialog units: a quarter of the font's average character width
 *  horizontally, an eighth of its height vertically. */
struct DialogRect {
  int x;
  int y;
  int width;
  int height;
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char *text;
  DialogRect rect;
  bool readOnly = false;
};

struct DialogTemplate {
  const char *title;
  DialogRect rect;  // the client area; x and y are not used
  int fontPointSize;
  bool mainWindow;  // minimise box, sizing border and an own task-bar entry
  std::span<const ControlTemplate> controls;
};

}  // namespace platform
