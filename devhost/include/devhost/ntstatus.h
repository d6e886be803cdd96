/*
 * Carries each status as a signed 32-bit integer whose top bit doubles as the failure mark.
 * ToStatus turns the usual hexadecimal code into that signed form at compile time, and NtSuccess
 * then needs just a sign test. Codes starting with 0x8 or 0xC come out negative and count as
 * failures.
 */
#pragma once
// Status values of the kernel stand-in: the 32-bit result codes drivers and the I/O manager use.
#include <cstdint>

namespace devhost {

using NtStatus = int32_t;

// Codes above 0x7FFFFFFF do not fit int32_t as values, so the cast keeps the bit pattern instead:
// 0xC0000001 becomes -1073741823.
constexpr NtStatus ToStatus(uint32_t v) {
  return static_cast<NtStatus>(v);
}
constexpr bool NtSuccess(NtStatus s) {
  return s >= 0;
}

constexpr NtStatus STATUS_SUCCESS = 0;
// Positive (259), so NtSuccess accepts it. Code that needs the final result has to test for this
// value separately.
constexpr NtStatus STATUS_PENDING = ToStatus(0x00000103);
constexpr NtStatus STATUS_MORE_PROCESSING_REQUIRED = ToStatus(0xC0000016);
constexpr NtStatus STATUS_BUFFER_OVERFLOW = ToStatus(0x80000005);
constexpr NtStatus STATUS_DEVICE_BUSY = ToStatus(0x80000011);
constexpr NtStatus STATUS_UNSUCCESSFUL = ToStatus(0xC0000001);
constexpr NtStatus STATUS_NOT_IMPLEMENTED = ToStatus(0xC0000002);
constexpr NtStatus STATUS_INVALID_PARAMETER = ToStatus(0xC000000D);
constexpr NtStatus STATUS_NO_SUCH_DEVICE = ToStatus(0xC000000E);
constexpr NtStatus STATUS_END_OF_FILE = ToStatus(0xC0000011);
constexpr NtStatus STATUS_NO_MEMORY = ToStatus(0xC0000017);
constexpr NtStatus STATUS_ACCESS_DENIED = ToStatus(0xC0000022);
constexpr NtStatus STATUS_BUFFER_TOO_SMALL = ToStatus(0xC0000023);
constexpr NtStatus STATUS_DELETE_PENDING = ToStatus(0xC0000056);
constexpr NtStatus STATUS_INSUFFICIENT_RESOURCES = ToStatus(0xC000009A);
constexpr NtStatus STATUS_DEVICE_DATA_ERROR = ToStatus(0xC000009C);
constexpr NtStatus STATUS_DEVICE_NOT_CONNECTED = ToStatus(0xC000009D);
constexpr NtStatus STATUS_IO_TIMEOUT = ToStatus(0xC00000B5);
constexpr NtStatus STATUS_NOT_SUPPORTED = ToStatus(0xC00000BB);
constexpr NtStatus STATUS_CANCELLED = ToStatus(0xC0000120);
constexpr NtStatus STATUS_INVALID_DEVICE_REQUEST = ToStatus(0xC0000010);
constexpr NtStatus STATUS_INVALID_DEVICE_STATE = ToStatus(0xC0000184);
constexpr NtStatus STATUS_INVALID_HANDLE = ToStatus(0xC0000008);
constexpr NtStatus STATUS_OBJECT_NAME_NOT_FOUND = ToStatus(0xC0000034);
// Control requests while the system is not in its working state.
constexpr NtStatus STATUS_POWER_STATE_INVALID = ToStatus(0xC0020052);

}  // namespace devhost
