#pragma once
// System error codes of the device calls (enumeration, notifications, device-interface files and
// I/O-control requests). The values are those callers compare with; a driver status reaches the
// caller through NtStatusToSystemError, as the I/O manager maps it.
#include <cstdint>

namespace platform {

namespace syserr {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidFunction = 1;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kNotReady = 21;
constexpr uint32_t kBadCommand = 22;
constexpr uint32_t kCrc = 23;
constexpr uint32_t kBadLength = 24;
constexpr uint32_t kGenFailure = 31;
constexpr uint32_t kHandleEof = 38;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kSemTimeout = 121;
constexpr uint32_t kInsufficientBuffer = 122;
constexpr uint32_t kBusy = 170;
constexpr uint32_t kMoreData = 234;
constexpr uint32_t kOperationAborted = 995;
constexpr uint32_t kIoIncomplete = 996;
constexpr uint32_t kIoPending = 997;
constexpr uint32_t kDeviceNotConnected = 1167;
constexpr uint32_t kNotFound = 1168;
constexpr uint32_t kNoSystemResources = 1450;
}  // namespace syserr

namespace ntstatus {
constexpr uint32_t kSuccess = 0x00000000;
constexpr uint32_t kPending = 0x00000103;
constexpr uint32_t kBufferOverflow = 0x80000005;
constexpr uint32_t kDeviceBusy = 0x80000011;
constexpr uint32_t kUnsuccessful = 0xC0000001;
constexpr uint32_t kNotImplemented = 0xC0000002;
constexpr uint32_t kInvalidHandle = 0xC0000008;
constexpr uint32_t kInvalidParameter = 0xC000000D;
constexpr uint32_t kNoSuchDevice = 0xC000000E;
constexpr uint32_t kEndOfFile = 0xC0000011;  // also USBD_STATUS_XACT_ERROR as a request status
constexpr uint32_t kNoMemory = 0xC0000017;
constexpr uint32_t kAccessDenied = 0xC0000022;
constexpr uint32_t kObjectNameNotFound = 0xC0000034;
constexpr uint32_t kBufferTooSmall = 0xC0000023;
constexpr uint32_t kDeletePending = 0xC0000056;
constexpr uint32_t kInsufficientResources = 0xC000009A;
constexpr uint32_t kDeviceDataError = 0xC000009C;
constexpr uint32_t kDeviceNotConnected = 0xC000009D;
constexpr uint32_t kIoTimeout = 0xC00000B5;
constexpr uint32_t kNotSupported = 0xC00000BB;
constexpr uint32_t kCancelled = 0xC0000120;
constexpr uint32_t kInvalidDeviceState = 0xC0000184;
constexpr uint32_t kPowerStateInvalid = 0xC0020052;
}  // namespace ntstatus

// The system error a caller sees for a request that ended with this status (0 for success and for
// other success codes; warnings such as STATUS_BUFFER_OVERFLOW are errors to the caller).
uint32_t NtStatusToSystemError(uint32_t status);

}  // namespace platform
