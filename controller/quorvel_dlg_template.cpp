/*
 * Describes the main window's layout as one fixed dialog template. The table starts with the four
 * group boxes, then lists each control in the order Tab visits it, so reordering rows changes the
 * focus order. Positions are literal: a label starts 3 units below its edit field's top and ends
 * one unit before the field, and a unit starts 3 units past the field's right edge. For the single
 * tone's frequency at {61, 22, 47, 14}, the label is {14, 25, 46, 8}, ending at 60, and "MHz" sits
 * at 61 + 47 + 3 = 111, so moving a field means moving both rows beside it.
 */
#include "controller/quorvel_dlg_template.h"

#include "controller/resource.h"

namespace {

using platform::ControlKind;
using platform::IDC_STATIC;

// Group boxes first; then every control in focus order, each edit field preceded by its label and
// followed by its unit on the same line. Positions in dialog units: x, y, width, height.
constexpr platform::ControlTemplate kControls[] = {
    {IDC_STATIC, ControlKind::GroupBox, "Singletone", {7, 7, 144, 79}},
    {IDC_STATIC, ControlKind::GroupBox, "Frequency sweep", {7, 92, 212, 109}},
    {IDC_STATIC, ControlKind::GroupBox, "Amplitude sweep", {226, 92, 212, 109}},
    {IDC_STATIC, ControlKind::GroupBox, "File sweep", {7, 205, 274, 54}},

    {IDC_SINGLETONE_APPLY, ControlKind::PushButton, "Apply", {19, 60, 112, 17}},
    {IDC_STATIC, ControlKind::Static, "Frequency:", {14, 25, 46, 8}},
    {IDC_SINGLETONE_FREQUENCY, ControlKind::Edit, "", {61, 22, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "MHz", {111, 25, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Amplitude:", {14, 41, 46, 8}},
    {IDC_SINGLETONE_AMPLITUDE, ControlKind::Edit, "", {61, 38, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "dBm", {111, 41, 20, 8}},

    {IDC_STATIC, ControlKind::Static, "Start frequency:", {13, 112, 55, 8}},
    {IDC_FREQSWEEP_START_FREQUENCY, ControlKind::Edit, "", {69, 109, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "MHz", {119, 112, 20, 8}},
    {IDC_FREQSWEEP_START, ControlKind::PushLikeCheckBox, "Start", {153, 157, 59, 21}},
    {IDC_FREQSWEEP_LOOP, ControlKind::CheckBox, "Loop", {153, 180, 31, 10}},
    {IDC_STATIC, ControlKind::Static, "Step frequency:", {13, 147, 55, 8}},
    {IDC_FREQSWEEP_STEP_FREQUENCY, ControlKind::Edit, "", {69, 144, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "MHz", {119, 147, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Stop frequency:", {13, 130, 55, 8}},
    {IDC_FREQSWEEP_STOP_FREQUENCY, ControlKind::Edit, "", {69, 127, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "MHz", {119, 130, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Step time:", {13, 164, 56, 8}},
    {IDC_FREQSWEEP_STEP_TIME, ControlKind::Edit, "", {70, 161, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "ms", {120, 164, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Amplitude:", {13, 181, 56, 8}},
    {IDC_FREQSWEEP_AMPLITUDE, ControlKind::Edit, "", {70, 178, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "dBm", {120, 181, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Current frequency:", {298, 10, 72, 8}},
    {IDC_CURRENT_FREQUENCY, ControlKind::Edit, "", {371, 7, 47, 14}, true},
    {IDC_STATIC, ControlKind::Static, "MHz", {421, 10, 20, 8}},

    {IDC_STATIC, ControlKind::Static, "Start amplitude:", {232, 112, 55, 8}},
    {IDC_AMPLSWEEP_START_AMPLITUDE, ControlKind::Edit, "", {288, 109, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "dBm", {338, 112, 20, 8}},
    {IDC_AMPLSWEEP_START, ControlKind::PushLikeCheckBox, "Start", {371, 157, 59, 21}},
    {IDC_AMPLSWEEP_LOOP, ControlKind::CheckBox, "Loop", {371, 180, 31, 10}},
    {IDC_STATIC, ControlKind::Static, "Step amplitude:", {232, 147, 55, 8}},
    {IDC_AMPLSWEEP_STEP_AMPLITUDE, ControlKind::Edit, "", {288, 144, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "dBm", {338, 147, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Stop amplitude:", {232, 130, 55, 8}},
    {IDC_AMPLSWEEP_STOP_AMPLITUDE, ControlKind::Edit, "", {288, 127, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "dBm", {338, 130, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Step time:", {232, 164, 55, 8}},
    {IDC_AMPLSWEEP_STEP_TIME, ControlKind::Edit, "", {288, 161, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "ms", {338, 164, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Frequency:", {232, 181, 55, 8}},
    {IDC_AMPLSWEEP_FREQUENCY, ControlKind::Edit, "", {288, 178, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "MHz", {338, 181, 20, 8}},
    {IDC_STATIC, ControlKind::Static, "Current amplitude:", {298, 26, 72, 8}},
    {IDC_CURRENT_AMPLITUDE, ControlKind::Edit, "", {371, 23, 47, 14}, true},
    {IDC_STATIC, ControlKind::Static, "dBm", {421, 26, 20, 8}},

    {IDC_STATIC, ControlKind::Static, "File name:", {13, 218, 56, 8}},
    {IDC_FILESWEEP_FILE_NAME, ControlKind::Edit, "", {70, 215, 75, 14}, true},
    {IDC_FILESWEEP_START, ControlKind::PushLikeCheckBox, "Start", {208, 215, 59, 21}},
    {IDC_FILESWEEP_LOOP, ControlKind::CheckBox, "Loop", {208, 238, 31, 10}},
    {IDC_STATIC, ControlKind::Static, "Step time:", {13, 236, 56, 8}},
    {IDC_FILESWEEP_STEP_TIME, ControlKind::Edit, "", {70, 233, 47, 14}},
    {IDC_STATIC, ControlKind::Static, "ms", {120, 236, 20, 8}},
    {IDC_FILESWEEP_OPEN, ControlKind::PushButton, "Open...", {148, 215, 50, 14}},
};

// A window of 445 by 266 dialog units in an 8-point font, flagged as the main window, whose
// controls are the rows of kControls in their order. The three edit rows that end in true (the two
// Current fields and the file name) are read-only: the window writes them and the user cannot type
// in them. Being a constant expression with static storage, the template is complete before any
// code runs and never changes afterwards.
constexpr platform::DialogTemplate kTemplate = {
    .title = "Quorvel",
    .rect = {0, 0, 445, 266},
    .fontPointSize = 8,
    .mainWindow = true,
    .controls = kControls,
};

}  // namespace

// Every call returns the same constant object. Because it is constant-initialized, a caller may
// keep the reference for the whole run, and may call this even while other files' statics are
// being initialized.
const platform::DialogTemplate &QuorvelDialogTemplate() { return kTemplate; }
