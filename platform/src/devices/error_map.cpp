/*
 * Translates NT status codes into system error codes through a fixed table, with a fallback on the
 * top bits for codes the table lacks.
 */
#include "platform/device_errors.h"

namespace platform {

uint32_t NtStatusToSystemError(uint32_t status) {
  // Rows are matched on status alone and the first match wins, so a status belongs in one row;
  // errors may repeat, which makes the mapping one way.
  struct Pair {
    uint32_t status;
    uint32_t error;
  };
  // The I/O manager's mapping for the statuses the drivers of this system give.
  static const Pair kMap[] = {
      {ntstatus::kPending, syserr::kIoPending},
      {ntstatus::kBufferOverflow, syserr::kMoreData},
      {ntstatus::kDeviceBusy, syserr::kBusy},
      {ntstatus::kUnsuccessful, syserr::kGenFailure},
      {ntstatus::kNotImplemented, syserr::kInvalidFunction},
      {ntstatus::kInvalidHandle, syserr::kInvalidHandle},
      {ntstatus::kInvalidParameter, syserr::kInvalidParameter},
      {ntstatus::kNoSuchDevice, syserr::kFileNotFound},
      {ntstatus::kEndOfFile, syserr::kHandleEof},
      {ntstatus::kNoMemory, syserr::kNotEnoughMemory},
      {ntstatus::kAccessDenied, syserr::kAccessDenied},
      {ntstatus::kBufferTooSmall, syserr::kInsufficientBuffer},
      {ntstatus::kObjectNameNotFound, syserr::kFileNotFound},
      {ntstatus::kDeletePending, syserr::kAccessDenied},
      {ntstatus::kInsufficientResources, syserr::kNoSystemResources},
      {ntstatus::kDeviceDataError, syserr::kCrc},
      {ntstatus::kDeviceNotConnected, syserr::kDeviceNotConnected},
      {ntstatus::kIoTimeout, syserr::kSemTimeout},
      {ntstatus::kNotSupported, syserr::kNotSupported},
      {ntstatus::kCancelled, syserr::kOperationAborted},
      {ntstatus::kInvalidDeviceState, syserr::kBadCommand},
  };
  // The table has to come before the test on the top bits: the pending status has both of them
  // clear and would otherwise come out as success.
  for (const auto& p : kMap)
    if (p.status == status) return p.error;
  if ((status >> 30) == 0) return syserr::kSuccess;  // success and informational codes
  // An unlisted 0xC0000999 shifts to 3 and ends here.
  return syserr::kGenFailure;
}

}  // namespace platform
