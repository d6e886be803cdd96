#pragma once
// The window of a modal CDialog: its controls from the resource, and the Qt signals and events
// turned into the dialog's messages.
#include <QDialog>

#include "mfc/resources.h"

class CWnd;
class QButtonGroup;

class DialogWindow : public QDialog {
 public:
  DialogWindow(const DialogResource& resource, CWnd* owner, QWidget* parent);

  void reject() override;
  void accept() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void addControl(const ControlResource& control, QButtonGroup*& group);
  void openSystemMenu();
  void notify(QWidget* control, UINT code, WORD key = 0);

  CWnd* owner_;
};
