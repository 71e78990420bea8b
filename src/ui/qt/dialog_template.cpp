/*
 * Holds the main window and the About box as compile-time data: each template has a caption, font
 * point size, client size and its controls in order, and the Qt front end lays out widgets from
 * them. The accessors return references to these static objects, so callers may keep them for the
 * life of the program. FindControl looks a control up by id.
 */
#include "ui/qt/dialog_template.h"

#include <array>

#include "ui/dialog_view.h"

namespace halvane {
namespace {

// The element type and the count are deduced from the initialisers, and kMainDialog's span takes
// the count from the array, so a new control needs only a new line here.
constexpr std::array kMainControls{
    ControlTemplate{IDC_FIRMWARE_PATH, ControlKind::Edit, "", {174, 7, 90, 12}},
    ControlTemplate{IDC_UPDATE, ControlKind::DefaultPushButton, "Update", {263, 141, 50, 14}},
    ControlTemplate{IDC_LOG_LIST, ControlKind::ListBox, "", {6, 41, 313, 82}},
    ControlTemplate{IDC_FIRMWARE_LABEL, ControlKind::Label, "Firmware\uFF1A", {137, 8, 34, 8}},
    ControlTemplate{IDC_NOTE, ControlKind::NoteLabel, "Static", {8, 127, 309, 8}},
    ControlTemplate{IDC_BROWSE, ControlKind::PushButton, "Browse...", {269, 7, 50, 12}},
    ControlTemplate{IDC_PROGRESS, ControlKind::ProgressBar, "", {6, 24, 313, 10}},
    ControlTemplate{IDC_GET_VERSION, ControlKind::PushButton, "Get Version", {200, 141, 50, 14}},
    ControlTemplate{IDC_LINK_HOME, ControlKind::LinkButton, "Halvane", {9, 141, 14, 24}},
    ControlTemplate{IDC_LINK_FACEBOOK, ControlKind::LinkButton, "Facebook", {31, 141, 14, 23}},
    ControlTemplate{IDC_LINK_YOUTUBE, ControlKind::LinkButton, "Youtube", {53, 141, 14, 22}},
    ControlTemplate{IDC_LINK_TWITTER, ControlKind::LinkButton, "Twitter", {75, 141, 14, 23}},
    ControlTemplate{IDC_LINK_INSTAGRAM, ControlKind::LinkButton, "Instagram", {97, 141, 14, 23}},
    ControlTemplate{IDC_LINK_DISCORD, ControlKind::LinkButton, "Discord", {119, 141, 14, 23}},
    ControlTemplate{IDC_LINK_GITHUB, ControlKind::LinkButton, "Github", {142, 141, 14, 23}},
    // The height is that of the dropped-down list; the closed box takes the edit's height.
    ControlTemplate{IDC_DEVICE_LIST, ControlKind::ComboBox, "", {38, 7, 90, 89}},
    ControlTemplate{IDC_STATIC, ControlKind::Label, "Device", {8, 8, 25, 8}},
};

// The fields are the caption, the font's point size, then the client width and height in dialog
// units. The span refers to the static array and never dangles.
constexpr DialogTemplate kMainDialog{"Halvane Firmware Updater V1.01", 11, 325, 165, kMainControls};

// CAboutDlg ignores this icon box's size and draws the icon 32 pixels square at its top-left
// corner.
constexpr std::array kAboutControls{
    ControlTemplate{IDC_STATIC, ControlKind::Icon, "", {14, 14, 21, 20}},
    ControlTemplate{
        IDC_STATIC, ControlKind::Label, "Halvane Firmware Updater\uFF0CV1.00", {42, 14, 114, 8}},
    ControlTemplate{IDC_STATIC, ControlKind::Label, "Copyright (C) 2024 Halvane", {42, 26, 114, 8}},
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "OK", {113, 41, 50, 14}},
};

constexpr DialogTemplate kAboutDialog{"About Halvane Firmware Updater", 9, 170, 62, kAboutControls};

}  // namespace

const DialogTemplate& MainDialogTemplate() {
  return kMainDialog;
}

const DialogTemplate& AboutDialogTemplate() {
  return kAboutDialog;
}

// A linear scan in template order that returns the first match. The About box has three IDC_STATIC
// controls, so looking one up by that id always finds the icon.
const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
  for (const ControlTemplate& control : dialog.controls) {
    if (control.id == id)
      return &control;
  }
  // Reached for any id that is not in the template.
  return nullptr;
}

}  // namespace halvane
