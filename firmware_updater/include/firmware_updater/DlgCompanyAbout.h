#pragma once
// The About dialog: logo, program name, the compiled-in versions and the publisher.
#include <QDialog>

constexpr const char* kProductVersion = "7.5.3.71";
constexpr const char* kFileVersion = "7.5.3.71";

class DlgCompanyAbout : public QDialog {
  Q_OBJECT

 public:
  DlgCompanyAbout(const QString& title, QWidget* parent);
};
