/*
 * Passes SIGTERM and SIGINT to the GUI thread and limits how long the end may take. The signal
 * handler writes a byte to each of two pipes: one wakes the notifier, whose drain emits
 * closeRequested, the other wakes the detached thread in countGrace, which ends the process by
 * force once the deadline is over. CountHeld moves that deadline through two shared atomics. The
 * write ends are published before the handlers are installed and withdrawn after the old ones are
 * back.
 */
#include "SignalPipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "ForcedEnd.h"
#include "layout_server/WindowActivity.h"

namespace {

volatile sig_atomic_t g_writeFd = -1;
volatile sig_atomic_t g_graceFd = -1;

constexpr char kEnd = 'e';
constexpr char kQuit = 'q';

using Clock = std::chrono::steady_clock;

// A flag and not a count: holds must not overlap, since the first to end clears it for both.
std::atomic<bool> g_countHeld{false};
std::atomic<int64_t> g_heldNs{0};  // of the holds that are over

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Whether the grace is over: the time held since the last look moves the deadline on, and a
// hold under way keeps it a little ahead.
bool graceOver(Clock::time_point& deadline, int64_t& heldCounted) {
  if (g_countHeld) {
    deadline = std::max(deadline, Clock::now() + std::chrono::milliseconds(50));
    return false;
  }
  const int64_t held = g_heldNs;
  // Adds only what is new since the last look: with the deadline at second 10, a hold from 8 to 9
  // moves it to 11.
  deadline += std::chrono::nanoseconds(held - heldCounted);
  heldCounted = held;
  return Clock::now() >= deadline;
}

void onSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = 1;
  if (g_writeFd >= 0) (void)!::write(g_writeFd, &byte, 1);
  if (g_graceFd >= 0) (void)!::write(g_graceFd, &kEnd, 1);
  errno = saved;
}

void makePipe(int fds[2]) {
  // Non-blocking, so that a full pipe cannot hang the signal handler and the read loops end once
  // the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
}

[[noreturn]] void endNotInTime() {
  endByForce(kExitNotEndedInTime, "not ended " + std::to_string(SignalPipe::kEndGraceSeconds) +
                                      " s after it was told to end, running: " + WindowActivity::describe());
}

}  // namespace

SignalPipe::SignalPipe() {
  makePipe(m_fds);
  try {
    // A constructor that throws gets no destructor call, so the first pair must be closed here.
    makePipe(m_grace);
  } catch (...) {
    ::close(m_fds[0]);
    ::close(m_fds[1]);
    throw;
  }
  g_writeFd = m_fds[1];
  g_graceFd = m_grace[1];
  m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &SignalPipe::drain);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &m_oldTerm);
  sigaction(SIGINT, &action, &m_oldInt);
  // The thread takes the descriptor by value and uses nothing of this object, which it may
  // outlive.
  std::thread([fd = m_grace[0]] { countGrace(fd); }).detach();
}

SignalPipe::~SignalPipe() {
  sigaction(SIGTERM, &m_oldTerm, nullptr);
  sigaction(SIGINT, &m_oldInt, nullptr);
  g_writeFd = -1;
  g_graceFd = -1;
  (void)!::write(m_grace[1], &kQuit, 1);
  delete m_notifier;
  // m_grace[0] is left out because countGrace closes it.
  for (int fd : {m_fds[0], m_fds[1], m_grace[1]}) ::close(fd);
}

void SignalPipe::endBegun() {
  (void)!::write(m_grace[1], &kEnd, 1);
}

// Empties the pipe first, so several signals that came close together give one closeRequested.
void SignalPipe::drain() {
  char bytes[64];
  bool any = false;
  while (::read(m_fds[0], bytes, sizeof bytes) > 0) any = true;
  if (any) emit closeRequested();
}

SignalPipe::CountHeld::CountHeld() : m_startNs(nowNs()) {
  g_countHeld = true;
}

SignalPipe::CountHeld::~CountHeld() {
  // The total must grow before the flag falls; otherwise the grace thread could see neither and
  // end the process too early.
  g_heldNs += nowNs() - m_startNs;
  g_countHeld = false;
}

void SignalPipe::countGrace(int fd) {
  std::optional<Clock::time_point> deadline;
  int64_t heldCounted = g_heldNs;
  bool pipeGone = false;
  while (!pipeGone) {
    int timeoutMs = -1;
    if (deadline)
      timeoutMs = int(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count()));
    pollfd ready{fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // only a count begun goes on; the orderly end is not held up by it
    if (n == 0) {
      // The timeout is cut to whole milliseconds, so poll can return just before the deadline; the
      // clock decides.
      if (graceOver(*deadline, heldCounted)) endNotInTime();
      continue;
    }
    char bytes[16];
    ssize_t got = 0;
    while ((got = ::read(fd, bytes, sizeof bytes)) > 0)
      for (ssize_t i = 0; i < got && !pipeGone; ++i) {
        pipeGone = bytes[i] == kQuit;
        // Only the first request to end sets the deadline; later ones do not extend it.
        if (!pipeGone && !deadline) {
          deadline = Clock::now() + std::chrono::seconds(kEndGraceSeconds);
          heldCounted = g_heldNs;
        }
      }
    if (got == 0) pipeGone = true;
  }
  ::close(fd);
  if (!deadline) return;
  do std::this_thread::sleep_until(*deadline);
  while (!graceOver(*deadline, heldCounted));
  endNotInTime();
}
