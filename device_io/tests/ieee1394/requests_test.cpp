// The driver requests as the layer issues them: how transfers are split into payloads, and the
// tables the capture set-up reads (speed codes, wait bounds, image sizes, request errors).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device_io/OV1394.h"
#include "device_io/OV1394Requests.h"
#include "platform/device_interface.h"

namespace {

using namespace device_io;

// Answers every asynchronous request at once and records its address and byte count.
class RecordingHandle : public OV1394_Handle {
 public:
  struct Request {
    uint32_t code;
    uint32_t address;
    uint32_t bytes;
  };
  bool Valid() const override { return true; }
  // Plays the driver for one request, in place: it reads the address from byte 16 and the byte
  // count from byte 20 of the input block, fills the output for a read, stores the request and
  // returns 0. Input shorter than 24 bytes is still recorded, with address and count left at 0.
  uint32_t Control(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                   platform::Overlapped*) override {
    const auto* block = static_cast<const uint8_t*>(in);
    Request r{code, 0, 0};
    if (inLength >= 24) {
      std::memcpy(&r.address, block + 16, 4);
      std::memcpy(&r.bytes, block + 20, 4);
    }
    // Holds for writes as well as reads: the block's count and the length of the buffer passed
    // with it must agree. For a request with a short input block the count is 0, so it must come
    // without an output buffer.
    EXPECT_EQ(r.bytes, outLength);
    // Each byte read is the low byte of its own register offset, so a quadlet at 0xB00 reads as 00
    // 01 02 03. The pattern depends on the address and not on the piece, which lets the tests see
    // a piece that landed in the wrong place.
    if (code == IOCTL_OV1394_ASYNC_READ)
      for (size_t i = 0; i < outLength; ++i)
        static_cast<uint8_t*>(out)[i] = static_cast<uint8_t>(r.address - kOV1394RegisterSpace + i);
    requests.push_back(r);
    return 0;
  }
  // Nothing is ever pending here, since Control finishes each request before it returns.
  void CancelAll() override {}
  std::vector<Request> requests;
};

// Runs every case as a read and as a write, since both must cut a transfer in the same way.
TEST(Ieee1394Requests, TransfersAreSplitIntoWholePayloadsAndARest) {
  struct Case {
    uint32_t payload;
    uint32_t quadlets;
    std::vector<uint32_t> pieces;
  };
  // A quadlet is 4 bytes. 127 of them are 508 bytes, below the payload of 512, and go as one
  // request; 300 are 1200 bytes and go as 512, 512 and 176. At exactly 512 bytes a second request
  // of 0 bytes follows.
  const Case cases[] = {
      {512, 1, {4}},
      {512, 64, {256}},
      {512, 127, {508}},
      // From the payload on: whole payloads, then the rest, also when nothing is left.
      {512, 128, {512, 0}},
      {512, 130, {512, 8}},
      {512, 300, {512, 512, 176}},
      {2048, 124, {496}},
  };
  for (const Case& c : cases) {
    for (bool write : {false, true}) {
      RecordingHandle handle;
      OV1394_RequestTarget target{&handle, kOV1394Overlapped, c.payload};
      std::vector<uint32_t> data(c.quadlets, 0);
      uint32_t err = write ? WriteCountOfQuad(target, 0xD00, data.data(), c.quadlets, false)
                           : ReadCountOfQuad(target, 0xD00, data.data(), c.quadlets, false);
      ASSERT_EQ(0u, err);
      ASSERT_EQ(c.pieces.size(), handle.requests.size()) << c.payload << " " << c.quadlets;
      uint32_t address = kOV1394RegisterSpace + 0xD00;
      for (size_t i = 0; i < c.pieces.size(); ++i) {
        EXPECT_EQ(write ? IOCTL_OV1394_ASYNC_WRITE : IOCTL_OV1394_ASYNC_READ, handle.requests[i].code);
        EXPECT_EQ(c.pieces[i], handle.requests[i].bytes) << c.quadlets << " piece " << i;
        EXPECT_EQ(address, handle.requests[i].address) << c.quadlets << " piece " << i;
        // The next piece must begin where this one ended, so a gap or an overlap fails at the
        // following address check.
        address += c.pieces[i];
      }
      if (!write && c.quadlets > 0) {
        // Each quadlet lands where its address says, across the pieces.
        uint32_t last = data[c.quadlets - 1];
        // For 130 quadlets the last one is at 0xD00 + 516 = 0xF04, in the second piece, and its
        // bytes must be 04 05 06 07.
        const uint32_t at = 0xD00 + (c.quadlets - 1) * 4;
        uint8_t expected[4] = {uint8_t(at), uint8_t(at + 1), uint8_t(at + 2), uint8_t(at + 3)};
        EXPECT_EQ(0, std::memcmp(&last, expected, 4));
      }
    }
  }
}

TEST(Ieee1394Requests, QuadletsAreSwappedOnlyWhenAsked) {
  RecordingHandle handle;
  OV1394_RequestTarget target{&handle, kOV1394Overlapped, 512};
  uint32_t value = 0;
  ASSERT_EQ(0u, ReadQuad(target, 0xB00, &value, true));
  EXPECT_EQ(0x00010203u, value);  // bytes 00 01 02 03 on the bus, big-endian
  ASSERT_EQ(0u, ReadQuad(target, 0xB00, &value, false));
  EXPECT_EQ(0x03020100u, value);
}

TEST(Ieee1394Requests, AnInvalidHandleSendsNothing) {
  // The same error 6 must come from a register read and from a cancel, without the null handle
  // being used.
  OV1394_RequestTarget target{nullptr, kOV1394Overlapped, 512};
  uint32_t value = 0;
  EXPECT_EQ(6u, ReadQuad(target, 0x408, &value, true));
  EXPECT_EQ(6u, CancelIsochTransfer(target));
}

TEST(Ieee1394Tables, SpeedCodesOfBusSpeeds) {
  // A speed outside the four known ones, be it zero, negative or too large, gets the code of speed
  // 100.
  const std::pair<int32_t, uint32_t> cases[] = {{100, 1}, {200, 2},  {400, 4}, {800, 8},
                                                {0, 1},   {1600, 1}, {-400, 1}};
  for (auto [speed, code] : cases) EXPECT_EQ(code, OV1394_SpeedCode(speed)) << speed;
}

TEST(Ieee1394Tables, WaitBounds) {
  // Ten more in the argument give ten more milliseconds, but 0 gives the same bound as 10, so
  // small values meet a floor.
  EXPECT_EQ(5050, OV1394_FrameEndTimeoutMs(10));
  EXPECT_EQ(5060, OV1394_FrameEndTimeoutMs(20));
  EXPECT_EQ(5050, OV1394_FrameEndTimeoutMs(0));
  EXPECT_EQ(6200, OV1394_SequenceEndTimeoutMs(10, 40));
  EXPECT_EQ(5050, OV1394_SequenceEndTimeoutMs(1, 10));
}

TEST(Ieee1394Tables, ImageSizeIsRoundedUpToWholePackets) {
  // 800 x 600 is 480000 bytes, exactly 480 packets of 1000. With packets of 1024 it takes 468.75,
  // so 469 are counted: 480256 bytes. The last case has 2^32 pixels, more than 32 bits can hold,
  // and yields -1.
  EXPECT_EQ(480000, OV1394_ImageSize(800, 600, 1000));
  EXPECT_EQ(480256, OV1394_ImageSize(800, 600, 1024));
  EXPECT_EQ(53248, OV1394_ImageSize(256, 200, 4096));
  EXPECT_EQ(-1, OV1394_ImageSize(65536, 65536, 512));
}

TEST(Ieee1394Tables, RequestErrors) {
  // 0 stays 0 and error 8 has a result of its own, while 1167 gets the general request error.
  EXPECT_EQ(0, OV1394_MapRequestError(0));
  EXPECT_EQ(OV1394_ERR_REQUEST_MEMORY, OV1394_MapRequestError(8));
  EXPECT_EQ(OV1394_ERR_REQUEST, OV1394_MapRequestError(1167));
}

}  // namespace
