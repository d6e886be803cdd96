/*
 * Routes file and message dialogs through a replaceable set of function objects that starts out
 * with the Qt ones. Callers go through Dialogs(), whose reference lets single entries be swapped,
 * and ResetDialogs() puts the Qt versions back.
 */
#include "api_test_app/Dialogs.h"

#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

namespace {

DialogHooks qtDialogs() {
  DialogHooks h;
  h.openFile = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
  };
  h.saveFile = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
  };
  h.message = [](MessageKind kind, QWidget* parent, const QString& title, const QString& text) {
    if (kind == MessageKind::Information)
      QMessageBox::information(parent, title, text);
    else if (kind == MessageKind::Warning)
      QMessageBox::warning(parent, title, text);
    else
      QMessageBox::critical(parent, title, text);
  };
  return h;
}

}  // namespace

DialogHooks& Dialogs() {
  // Built on first use, so it does not depend on the initialisation order of statics elsewhere.
  static DialogHooks hooks = qtDialogs();
  return hooks;
}

void ResetDialogs() {
  Dialogs() = qtDialogs();
}
