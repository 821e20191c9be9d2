/*
 * The about box, set out as data: a constant control table and a 170 by 62 dialog template that
 * the constructor passes to platform::Dialog with the message boxes and parent.
 */
#include "about_dlg.h"

#include "resource.h"

namespace {

using platform::ControlKind;
using platform::IDC_STATIC;

// OK is the default push button and the only control with an ID of its own; the icon and both
// texts share IDC_STATIC.
constexpr platform::ControlTemplate kControls[] = {
    {IDC_STATIC, ControlKind::Icon, kProgramIconPath, {14, 14, 21, 20}},
    {IDC_STATIC, ControlKind::Static, "Quorvel, Version 1.0", {42, 14, 114, 8}},
    {IDC_STATIC, ControlKind::Static, "Copyright (C) Orvanta", {42, 26, 114, 8}},
    {platform::IDOK, ControlKind::DefPushButton, "OK", {113, 41, 50, 14}},
};

constexpr platform::DialogTemplate kTemplate = {
    .title = "About Quorvel",
    .rect = {0, 0, 170, 62},
    .fontPointSize = 8,
    .mainWindow = false,
    .controls = kControls,
};

}  // namespace

CAboutDlg::CAboutDlg(platform::MessageBoxes &messages, QWidget *parent)
    : Dialog(kTemplate, messages, parent) {}
