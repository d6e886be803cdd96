#pragma once
// The file dialogs and message boxes of the application, behind one replaceable table so that
// tests run the slots without modal windows.
#include <QtCore/QString>
#include <functional>

class QWidget;

enum class MessageKind { Information, Warning, Critical };

struct DialogHooks {
  // (parent, caption, start folder, filter) -> chosen path, empty when cancelled.
  std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFile;
  std::function<QString(QWidget*, const QString&, const QString&, const QString&)> saveFile;
  std::function<void(MessageKind, QWidget*, const QString& title, const QString& text)> message;
};

// The hooks in use; the Qt dialogs by default.
DialogHooks& Dialogs();
// Puts the Qt dialogs back.
void ResetDialogs();
