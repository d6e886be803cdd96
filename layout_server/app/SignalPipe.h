#pragma once
// SIGTERM and SIGINT, the close request another program sends, reach the GUI thread through a
// pipe: the handler writes one byte, a socket notifier on the GUI thread emits closeRequested.
// The end must then come within kEndGraceSeconds, counted from the first signal (or from
// endBegun, for an end asked for otherwise) by a thread of its own: a process still there then
// (a template's script holds the window thread) ends with kExitNotEndedInTime and one line that
// names what the window thread was running. Once begun, the count outlives the pipe: it covers
// the process to its end, the application's and the statics' teardown included.
#include <QObject>
#include <csignal>
#include <cstdint>

class QSocketNotifier;

class SignalPipe : public QObject {
  Q_OBJECT
 public:
  static constexpr unsigned kEndGraceSeconds = 3;

  SignalPipe();
  ~SignalPipe() override;
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // The orderly end has begun; it too must be over within the grace.
  void endBegun();

  // While one is held, the grace is not counted: for work at the end that is the build's own and
  // not the program's (the sanitizer build's leak check, which stops every thread meanwhile).
  class CountHeld {
   public:
    CountHeld();
    ~CountHeld();
    CountHeld(const CountHeld&) = delete;
    CountHeld& operator=(const CountHeld&) = delete;

   private:
    int64_t m_startNs;
  };

 signals:
  void closeRequested();

 private:
  void drain();
  // The grace thread, on the read end of the grace pipe (which it closes): waits for the first
  // request to end, then counts the grace. It ends early only when the pipe goes before an end
  // began.
  static void countGrace(int fd);

  int m_fds[2] = {-1, -1};
  int m_grace[2] = {-1, -1};
  QSocketNotifier* m_notifier = nullptr;
  struct sigaction m_oldTerm {};
  struct sigaction m_oldInt {};
};
