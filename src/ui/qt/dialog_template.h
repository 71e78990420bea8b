#pragma once

#include <span>
#include <string_view>

#include "ui/dialog_units.h"

namespace halvane {

inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;

enum class ControlKind {
  Edit,
  DefaultPushButton,
  PushButton,
  ListBox,
  Label,
  NoteLabel,  // a label whose text is centred vertically
  ProgressBar,
  LinkButton,
  ComboBox,
  Icon,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string_view text;  // UTF-8
  DialogRect rect;        // dialog units
};

struct DialogTemplate {
  std::string_view caption;
  int pointSize;  // of the dialog font
  int width;      // client area, dialog units
  int height;
  // In template order, which is also the tab order.
  std::span<const ControlTemplate> controls;
};

// The main window.
[[nodiscard]] const DialogTemplate& MainDialogTemplate();
// The About box.
[[nodiscard]] const DialogTemplate& AboutDialogTemplate();

// The control of `dialog` with `id`; null when there is none.
[[nodiscard]] const ControlTemplate* FindControl(const DialogTemplate& dialog, int id);

}  // namespace halvane
