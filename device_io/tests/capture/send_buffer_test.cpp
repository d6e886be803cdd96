// Bulk OUT through the driver to the scanner's sink: every byte arrives in order, the count
// comes back, and the second family sends nothing.
#include <cstring>
#include <mutex>
#include <vector>

#include "device_io/Device_Usb_Us.h"
#include "sim/models.h"
#include "sim_chain.h"

namespace {

using capture_test::SimChain;

class SendBuffer : public SimChain {};

TEST_F(SendBuffer, EveryByteReachesTheSinkInOrderAndTheCountComesBack) {
  auto device = Open("HALVIK_12", "SB1");
  auto scanner = Scanner("SB1");
  ASSERT_TRUE(scanner);
  std::mutex lock;
  std::vector<uint8_t> received;
  // The callback captures lock and received by reference, so it must be removed before they go out
  // of scope.
  scanner->SetBulkOutSink([&](const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> guard(lock);
    received.insert(received.end(), data, data + length);
  });
  // Longer than one driver stage, and not a multiple of it.
  std::vector<uint8_t> picture(0x80000 * 2 + 777);
  // 7 * i alone repeats every 256 bytes; i >> 11 adds one per 2048, so byte 256 is 0 again but
  // byte 2048 is 1, and data displaced by 2048 bytes compares unequal.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  for (uint32_t length : {1u, 64u, uint32_t(picture.size())}) {
    SCOPED_TRACE(length);
    {
      // Released before the send: the sink takes this same mutex, so holding it across SendBuffer
      // would block delivery.
      std::lock_guard<std::mutex> guard(lock);
      received.clear();
    }
    // The scanner's count runs on across the three lengths, so only its growth is compared.
    uint64_t before = scanner->BulkOutBytes();
    uint32_t sent = 0;
    ASSERT_EQ(0, device->SendBuffer(1, picture.data(), length, &sent));
    EXPECT_EQ(length, sent);
    EXPECT_EQ(before + length, scanner->BulkOutBytes());
    std::lock_guard<std::mutex> guard(lock);
    // Must stop the test on a mismatch, since memcmp would read past a shorter received.
    ASSERT_EQ(length, received.size());
    EXPECT_EQ(0, std::memcmp(picture.data(), received.data(), length));
  }
  // With no sink set, a send still succeeds and reports its full 16 bytes.
  scanner->SetBulkOutSink(nullptr);
  uint32_t sent = 0;
  EXPECT_EQ(0, device->SendBuffer(1, picture.data(), 16, &sent));
  EXPECT_EQ(16u, sent);
}

TEST_F(SendBuffer, RefusedWhenClosedAndOnTheSecondFamily) {
  auto device = Open("QUORL_Q4", "SB2", sim::kProductIdUsbUs);
  uint8_t data[8] = {};
  uint32_t sent = 99;
  EXPECT_EQ(-1, device->SendBuffer(1, data, sizeof data, &sent));
  EXPECT_EQ(0u, Scanner("SB2")->BulkOutBytes());
  // Never initialised, so the transport is still closed when it is asked to send.
  device_io::Device_Usb closed("\\\\?\\usb#vid_7a2e&pid_0103#none#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_EQ(-1, closed.SendBuffer(1, data, sizeof data, &sent));
}

}  // namespace
