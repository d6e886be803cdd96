#include "WindowWatch.h"

#include <algorithm>
#include <boost/system/error_code.hpp>

#include "ForcedEnd.h"
#include "layout_server/WindowActivity.h"

WindowWatch::WindowWatch(boost::asio::io_context& io, int stuckMs, Stuck stuck)
    : m_stuckMs(stuckMs),
      m_interval(std::max(1, std::min(kBeatMs, stuckMs / 10))),
      m_stuck(stuck ? std::move(stuck)
                    : Stuck([](const std::string& reason) { endByForce(kExitWindowStuck, reason); })),
      m_check(io),
      m_lastCheck(std::chrono::steady_clock::now()) {
  QObject::connect(&m_beat, &QTimer::timeout, [this] { m_beats.fetch_add(1, std::memory_order_relaxed); });
  m_beat.start(int(m_interval.count()));
  arm();
}

WindowWatch::~WindowWatch() {
  m_beat.stop();
  m_check.cancel();
}

void WindowWatch::arm() {
  m_check.expires_after(m_interval);
  m_check.async_wait([this](const boost::system::error_code& error) {
    if (!error) check();
  });
}

void WindowWatch::check() {
  const auto now = std::chrono::steady_clock::now();
  // A check that comes late (the whole process was stopped, or the machine gave it no time)
  // counts as a few intervals at most: only silence this thread saw while it ran counts.
  const auto gap =
      std::min(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastCheck), m_interval * 4);
  m_lastCheck = now;
  // A unit of work begun or ended is a beat too: a long run of queued requests, each short,
  // keeps the timer's beat away until the last is done.
  const uint64_t beats = m_beats.load(std::memory_order_relaxed) + WindowActivity::steps();
  if (beats != m_seenBeats) {
    m_seenBeats = beats;
    m_silent = std::chrono::milliseconds(0);
  } else {
    m_silent += gap;
  }
  // Reported once: the check is not armed again.
  if (m_silent.count() >= m_stuckMs) {
    m_stuck("the window thread is stuck (" + std::to_string(m_silent.count() / 1000) +
            " s away from its event loop), running: " + WindowActivity::describe());
    return;
  }
  arm();
}
