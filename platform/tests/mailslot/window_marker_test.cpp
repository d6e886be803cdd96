// The trace viewer's window lookup: found while a live process holds the marker.
#include <gtest/gtest.h>

#include "../sync/child_process.h"
#include "platform/window_marker.h"

using platform::FindWindowClass;
using platform::WindowMarker;
using platform_test::ChildProcess;

namespace {

// The inner block makes second's destructor run before the final lookup, so the class must vanish
// with its last holder.
TEST(WindowMarker, FoundOnlyWhileHeld) {
  EXPECT_FALSE(FindWindowClass("ZtqTraceWindow"));
  {
    WindowMarker m = WindowMarker::Create("ZtqTraceWindow");
    ASSERT_TRUE(m.IsValid());
    EXPECT_TRUE(FindWindowClass("ZtqTraceWindow"));
    EXPECT_FALSE(FindWindowClass("OtherWindow"));
    WindowMarker second = WindowMarker::Create("ZtqTraceWindow");  // two windows of one class
    ASSERT_TRUE(second.IsValid());
    m.Close();
    // m is closed but second still holds the same class, so one Close must not hide it.
    EXPECT_TRUE(FindWindowClass("ZtqTraceWindow"));
  }
  EXPECT_FALSE(FindWindowClass("ZtqTraceWindow"));
  EXPECT_FALSE(WindowMarker::Create("").IsValid());
}

TEST(WindowMarker, KilledOwnerLeavesNoWindow) {
  ChildProcess child([](ChildProcess& self) {
    WindowMarker m = WindowMarker::Create("ZtqTraceWindow");
    self.Send(m.IsValid() ? 'w' : 'x');
    // Keeps m held until the signal; SIGKILL then ends the child without running m's destructor.
    pause();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'w');
  EXPECT_TRUE(FindWindowClass("ZtqTraceWindow"));
  child.Kill();
  // Kill only sends the signal; without this wait the lookup could run while the child still holds
  // the marker.
  child.Wait();
  EXPECT_FALSE(FindWindowClass("ZtqTraceWindow"));
}

TEST(WindowMarker, ForkedChildDoesNotKeepTheWindow) {
  // Created before the fork, so the child starts with a copy of m.
  WindowMarker m = WindowMarker::Create("ZtqTraceWindow");
  ChildProcess child([](ChildProcess& self) {
    self.Send(FindWindowClass("ZtqTraceWindow") ? 'y' : 'n');
    // Blocks until the parent's 'c', sent after Close, so the second lookup comes after the
    // release.
    self.Receive();
    self.Send(FindWindowClass("ZtqTraceWindow") ? 'y' : 'n');
    self.Receive();
    return 0;
  });
  EXPECT_EQ(child.Receive(), 'y');  // the parent's window, seen from the child
  m.Close();
  EXPECT_FALSE(FindWindowClass("ZtqTraceWindow"));  // the child's copy holds nothing
  child.Send('c');
  EXPECT_EQ(child.Receive(), 'n');
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
