#pragma once
// Writes "hh:mm:ss.zzz : <name> start" to a log when built and the same with " end" when it ends.
#include <QtCore/QString>

class LogBrowser;

class ScopeLog {
 public:
  ScopeLog(const QString& name, LogBrowser* target);
  ~ScopeLog();
  ScopeLog(const ScopeLog&) = delete;
  ScopeLog& operator=(const ScopeLog&) = delete;

  // The line for a time, name and " start" or " end".
  static QString Line(const class QTime& time, const QString& name, const char* suffix);

 private:
  QString name_;
  LogBrowser* target_;
};
