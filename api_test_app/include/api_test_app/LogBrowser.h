#pragma once
// A text browser that takes new text from any thread through a queued signal; each new text
// replaces the whole content.
#include <QtWidgets/QAction>
#include <QtWidgets/QTextBrowser>

class LogBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit LogBrowser(QWidget* parent = nullptr);
  QAction* clearAllAction() const { return clearAll_; }

 signals:
  void newLogText(QString text);

 public slots:
  void updateLogText(QString text);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QAction* clearAll_;
};
