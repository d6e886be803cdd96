#pragma once
// SIGTERM and SIGINT, the close request another program sends, reach the GUI thread through a
// pipe: the handler writes one byte, a socket notifier on the GUI thread emits closeRequested.
// A GUI thread that cannot take the request (a template's script holds it) does not keep the
// process: kEndGraceSeconds after the signal the process ends with exit code 0.
#include <QObject>
#include <csignal>

class QSocketNotifier;

class SignalPipe : public QObject {
  Q_OBJECT
 public:
  static constexpr unsigned kEndGraceSeconds = 3;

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
  struct sigaction m_oldAlarm {};
};
