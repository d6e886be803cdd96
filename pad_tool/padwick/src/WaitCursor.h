#pragma once
#include <QWidget>

// The wait cursor over a widget while the object lives.
class WaitCursor {
 public:
  explicit WaitCursor(QWidget* widget) : widget_(widget) { widget_->setCursor(Qt::WaitCursor); }
  ~WaitCursor() { widget_->unsetCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  QWidget* widget_;
};
