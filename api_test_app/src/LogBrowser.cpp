/*
 * Carries log lines from other threads into a text browser. A ScopeLog emits one line when it is
 * built and one when it is destroyed, and the queued connection has the browser show them on its
 * own thread. A null target turns logging off.
 */
#include "api_test_app/LogBrowser.h"

#include <QtCore/QDateTime>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QMenu>
#include <memory>

#include "api_test_app/ScopeLog.h"

LogBrowser::LogBrowser(QWidget* parent) : QTextBrowser(parent) {
  clearAll_ = new QAction(tr("Clear all"), this);
  connect(clearAll_, SIGNAL(triggered()), this, SLOT(clear()));
  connect(this, &LogBrowser::newLogText, this, &LogBrowser::updateLogText, Qt::QueuedConnection);
}

void LogBrowser::updateLogText(QString text) {
  setText(text);
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::End);
  setTextCursor(cursor);
  ensureCursorVisible();
}

void LogBrowser::contextMenuEvent(QContextMenuEvent* event) {
  // The caller owns the standard menu, so it is deleted here; clearAll_ belongs to the browser and
  // survives it.
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  menu->addAction(clearAll_);
  menu->exec(event->globalPos());
}

ScopeLog::ScopeLog(const QString& name, LogBrowser* target) : name_(name), target_(target) {
  if (target_) emit target_->newLogText(Line(QTime::currentTime(), name_, " start"));
}

ScopeLog::~ScopeLog() {
  if (target_) emit target_->newLogText(Line(QTime::currentTime(), name_, " end"));
}

QString ScopeLog::Line(const QTime& time, const QString& name, const char* suffix) {
  // The suffix brings its own leading space, as in "09:05:07.042 : KELV_PREVIEW start".
  return time.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral(" : ") + name + QLatin1String(suffix);
}
