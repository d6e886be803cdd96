#include "SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

namespace {

volatile sig_atomic_t g_writeFd = -1;

void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (g_writeFd >= 0) (void)!::write(g_writeFd, &byte, 1);
  ::alarm(SignalPipe::kEndGraceSeconds);
  errno = saved;
}

void onGraceOver(int) {
  ::_exit(0);
}

}  // namespace

SignalPipe::SignalPipe() {
  if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  g_writeFd = m_fds[1];
  m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &SignalPipe::drain);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &m_oldTerm);
  sigaction(SIGINT, &action, &m_oldInt);
  struct sigaction grace {};
  grace.sa_handler = onGraceOver;
  sigemptyset(&grace.sa_mask);
  sigaction(SIGALRM, &grace, &m_oldAlarm);
}

SignalPipe::~SignalPipe() {
  sigaction(SIGTERM, &m_oldTerm, nullptr);
  sigaction(SIGINT, &m_oldInt, nullptr);
  ::alarm(0);
  sigaction(SIGALRM, &m_oldAlarm, nullptr);
  g_writeFd = -1;
  delete m_notifier;
  ::close(m_fds[0]);
  ::close(m_fds[1]);
}

void SignalPipe::drain() {
  char bytes[64];
  bool any = false;
  while (::read(m_fds[0], bytes, sizeof bytes) > 0) any = true;
  if (any) emit closeRequested();
}
