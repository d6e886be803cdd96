#pragma once
#include <QAbstractNativeEventFilter>
#include <QApplication>

class Plavex;

class PlavexApp : public QApplication, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  PlavexApp(int& argc, char** argv);

  void setMainWindow(Plavex* window) { m_mainWindow = window; }
  Plavex* mainWindow() const { return m_mainWindow; }

  // One native message of the GUI thread; true when it is consumed.
  virtual bool filterMessage(void* message, long* result);
  bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

 signals:
  void forceQuit();

 public slots:
  void onforceQuit();

 private:
  Plavex* m_mainWindow = nullptr;
};
