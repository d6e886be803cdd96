/*
 * Declares an about dialog whose displayed legal notice can be read back.
 */
#pragma once
#include <QDialog>

class QLabel;

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  QString legalText() const;

 private:
  QLabel* m_legal;
};
