#pragma once

#include <QDialog>

namespace halvane {

// The About box: icon, program name and version, copyright, OK.
class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace halvane
