// Without devhost the device side behaves as a system without such devices.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/device_interface.h"
#include "platform/device_notify.h"

namespace {

TEST(NoDevhost, NothingIsPresentAndNothingOpens) {
  // The old entry shows that the list is emptied even when no device is found.
  std::vector<std::string> paths = {"stale"};
  EXPECT_EQ(platform::EnumerateDeviceInterfaces(platform::kUsbDeviceInterfaceClass, &paths), 0u);
  EXPECT_TRUE(paths.empty());
  std::unique_ptr<platform::DeviceFile> file;
  EXPECT_EQ(
      platform::DeviceFile::Open("\\\\?\\usb#vid_7a2e&pid_0103#X#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                                 platform::kDeviceRead, &file),
      platform::syserr::kFileNotFound);
  EXPECT_FALSE(file);
}

TEST(NoDevhost, RegistrationWaitsQuietly) {
  std::atomic<int> events{0};
  auto n = platform::DeviceNotification::ForInterfaceClass(
      platform::kUsbDeviceInterfaceClass, [&](const platform::DeviceInterfaceEvent&) { ++events; });
  EXPECT_FALSE(n->Connected());
  // The registration is destroyed before the count is read, so an event delivered while it shuts
  // down would be noticed too.
  n.reset();
  EXPECT_EQ(events, 0);
}

TEST(Overlapped, IdleRecordIsNotPending) {
  platform::Overlapped r;
  EXPECT_FALSE(r.IsPending());
  // Starts at 7 so that the 0 below must have been written by GetResult.
  size_t bytes = 7;
  EXPECT_EQ(r.GetResult(&bytes, false), 0u);
  EXPECT_EQ(bytes, 0u);
  // A record with no operation under way counts as finished, so even a wait of zero succeeds.
  EXPECT_TRUE(r.Wait(0));
}

}  // namespace
