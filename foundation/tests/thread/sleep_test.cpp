/*
 * Checks that vlThread::Sleep returns for zero and negative times and that a boost interrupt ends
 * a long sleep.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <boost/thread/thread.hpp>

#include "foundation/vlThreadSleep.h"

namespace {

TEST(vlThreadSleep, ZeroAndNegativeReturn) {
  vlThread::Sleep(0);
  vlThread::Sleep(-1);
  vlThread::Sleep(-1000000);  // any other negative value returns at once
  vlThread::Sleep(1);
}

TEST(vlThreadSleep, IsAnInterruptionPoint) {
  std::atomic<bool> interrupted{false};
  std::atomic<bool> started{false};
  boost::thread t([&] {
    started = true;
    try {
      vlThread::Sleep(600000);
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  while (!started) boost::this_thread::yield();
  // The interrupt may arrive before Sleep is entered; boost keeps it pending until the next
  // interruption point.
  t.interrupt();
  t.join();
  EXPECT_TRUE(interrupted);
}

}  // namespace
