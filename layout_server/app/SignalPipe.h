#pragma once
// SIGTERM and SIGINT, the close request another program sends, reach the GUI thread through a
// pipe: the handler writes one byte, a socket notifier on the GUI thread emits closeRequested.
#include <QObject>
#include <csignal>

class QSocketNotifier;

class SignalPipe : public QObject {
  Q_OBJECT
 public:
  SignalPipe();
  ~SignalPipe() override;
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

 signals:
  void closeRequested();

 private:
  void drain();

  int m_fds[2] = {-1, -1};
  QSocketNotifier* m_notifier = nullptr;
  struct sigaction m_oldTerm {};
  struct sigaction m_oldInt {};
};
