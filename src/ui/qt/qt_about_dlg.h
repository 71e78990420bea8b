#pragma once

#include <QDialog>

namespace halvane {

// The About box: icon, program name and version, copyright, OK.
class QtAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit QtAboutDlg(QWidget* parent = nullptr);
};

}  // namespace halvane
