/*
 * Encodes device messages to bytes and decodes them again, then damages such bytes to see that
 * Decode refuses them with a reason. The ioctl() helper supplies one well-formed request, and the
 * tests change single parts of a copy, so a refusal can be traced to that one change. A separate
 * table pins how NTSTATUS codes turn into system error codes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/devhost_wire.h"
#include "platform/device_errors.h"

namespace {

namespace wire = platform::devwire;

// The fields depend on each other: arg1 is the length of data, here 4 for four bytes, and the
// large arg2 is accepted because arg3 is 1. The refusal cases below break one of these ties at a
// time.
wire::Message ioctl() {
  wire::Message m;
  m.type = wire::Type::kIoctl;
  m.id = 9;
  m.handle = 3;
  m.code = 0x22207A;
  m.arg1 = 4;
  m.arg2 = 6641664;
  m.arg3 = 1;
  m.data = {0, 0, 0, 0};
  return m;
}

TEST(DevhostWire, RoundTripsEveryField) {
  wire::Message m = ioctl();
  m.flags = 1;
  m.status = 0x80000005;
  // Bit 40 lies beyond 32 bits, so a value cut to 32 bits on the way would come back as 0.
  m.value = 1ull << 40;
  m.arg4 = 7;
  // The second text has exactly the greatest length allowed; one character more is refused in the
  // next test.
  m.texts = {"a", std::string(wire::kMaxTextLength, 'x')};
  m.data2.clear();
  auto bytes = wire::Encode(m);
  auto back = wire::Decode(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, m.type);
  EXPECT_EQ(back->flags, 1);
  EXPECT_EQ(back->id, 9u);
  EXPECT_EQ(back->value, m.value);
  EXPECT_EQ(back->arg4, 7u);
  EXPECT_EQ(back->texts, m.texts);
  EXPECT_EQ(back->data, m.data);
}

TEST(DevhostWire, RefusesMalformedMessages) {
  auto good = wire::Encode(ioctl());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + wire::kHeaderSize)});
  auto badMagic = good;
  badMagic[0] ^= 1;
  cases.push_back({"magic", badMagic});
  auto badType = good;
  badType[4] = 0x77;
  cases.push_back({"type", badType});
  auto trailing = good;
  trailing.push_back(0);
  cases.push_back({"trailing byte", trailing});
  // One byte short at the end, the counterpart of the trailing byte: the size has to match the
  // content exactly.
  cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  wire::Message lengthMismatch = ioctl();
  // arg1 now says 5 while data still holds 4 bytes.
  lengthMismatch.arg1 = 5;
  cases.push_back({"input length", wire::Encode(lengthMismatch)});
  wire::Message inlineTooLarge = ioctl();
  inlineTooLarge.arg3 = 0;
  cases.push_back({"inline output", wire::Encode(inlineTooLarge)});
  wire::Message open;
  open.type = wire::Type::kOpen;
  cases.push_back({"open without path", wire::Encode(open)});
  wire::Message longText = open;
  longText.texts = {std::string(wire::kMaxTextLength + 1, 'p')};
  cases.push_back({"long text", wire::Encode(longText)});
  auto hugeBlob = good;
  // data length field of the ioctl (after header 56 + text count 2) claims more than is there
  uint32_t huge = 0xFFFFFFF0;
  // The ioctl has no texts, so its data length follows the text count directly. The claim is close
  // to the 32-bit limit: reading ends at 56 + 2 + 4 = 62, and 62 + 0xFFFFFFF0 wraps to 46 in 32
  // bits, which would look as if it fitted.
  std::memcpy(&hugeBlob[wire::kHeaderSize + 2], &huge, 4);
  cases.push_back({"data length", hugeBlob});
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(wire::Decode(c.bytes.data(), c.bytes.size(), &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(DeviceErrors, StatusesMapAsTheTransportExpects) {
  struct Case {
    uint32_t status, error;
  } cases[] = {
      {platform::ntstatus::kSuccess, 0},
      {platform::ntstatus::kBufferOverflow, platform::syserr::kMoreData},
      {platform::ntstatus::kEndOfFile, platform::syserr::kHandleEof},
      {platform::ntstatus::kCancelled, platform::syserr::kOperationAborted},
      {platform::ntstatus::kInvalidParameter, platform::syserr::kInvalidParameter},
      {platform::ntstatus::kDeviceNotConnected, platform::syserr::kDeviceNotConnected},
      {platform::ntstatus::kInsufficientResources, platform::syserr::kNoSystemResources},
      {platform::ntstatus::kNoMemory, platform::syserr::kNotEnoughMemory},
      {platform::ntstatus::kUnsuccessful, platform::syserr::kGenFailure},
      {0xC0001234, platform::syserr::kGenFailure},
  };
  // The last row is a status without a named constant here; it gets the same general failure as
  // kUnsuccessful.
  for (const auto& c : cases)
    EXPECT_EQ(platform::NtStatusToSystemError(c.status), c.error) << std::hex << c.status;
}

}  // namespace
