// Operations of two threads on one channel: a reader of the image queues beside the mode switches
// that delete them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ChannelRig.h"

namespace channel_test {
namespace {

void waitUntilIdle(ORVA::Channel& channel) {
  while (channel.IsCapturing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Every switch deletes both queues while the reader is inside WaitForImage, GetNextImage or
// ReleaseImage of the result queue; each capture makes them anew.
TEST(ChannelSharedAccess, AReaderBesideModeSwitches) {
  Rig rig;
  rig.Ready();
  rig.scanner.FreeRun();  // a frame whenever the acquisition asks, so that a switch stops it at once
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      Img8Bit* image = nullptr;
      rig.channel->WaitForImage(1, false);
      rig.channel->GetNextImage(&image, false, false);
      rig.channel->ReleaseImage(false);
      rig.channel->GetNextImage(&image, true, false);
      rig.channel->ReleaseImage(true);
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(rig.channel->StartCapture(1, false), 0);
    waitUntilIdle(*rig.channel);
    ASSERT_EQ(rig.channel->SetCaptureMode(i % 2 == 0 ? kRaw : kFlat, true), 0);
  }
  done = true;
  reader.join();
}

}  // namespace
}  // namespace channel_test
