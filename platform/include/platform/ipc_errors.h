#pragma once
// System error codes returned by the pipe, process, message-queue and service layers. The values
// are those the callers print and compare ("GetLastError= 2").
#include <cstdint>

namespace platform {

using ErrorCode = std::uint32_t;

namespace err {
constexpr ErrorCode kSuccess = 0;
constexpr ErrorCode kFileNotFound = 2;
constexpr ErrorCode kAccessDenied = 5;
constexpr ErrorCode kInvalidHandle = 6;
constexpr ErrorCode kNotEnoughMemory = 8;
constexpr ErrorCode kInvalidParameter = 87;
constexpr ErrorCode kBrokenPipe = 109;
constexpr ErrorCode kCallNotImplemented = 120;
constexpr ErrorCode kSemTimeout = 121;
constexpr ErrorCode kInvalidName = 123;
constexpr ErrorCode kPipeBusy = 231;
constexpr ErrorCode kNoData = 232;
constexpr ErrorCode kPipeNotConnected = 233;
constexpr ErrorCode kMoreData = 234;
constexpr ErrorCode kPipeConnected = 535;
constexpr ErrorCode kOperationAborted = 995;
constexpr ErrorCode kServiceRequestTimeout = 1053;
constexpr ErrorCode kServiceAlreadyRunning = 1056;
constexpr ErrorCode kServiceDoesNotExist = 1060;
constexpr ErrorCode kServiceCannotAcceptCtrl = 1061;
constexpr ErrorCode kServiceNotActive = 1062;
constexpr ErrorCode kFailedServiceControllerConnect = 1063;
constexpr ErrorCode kServiceExists = 1073;
constexpr ErrorCode kInvalidThreadId = 1444;
constexpr ErrorCode kTimeout = 1460;
}  // namespace err

// Maps an errno value onto the nearest code above.
ErrorCode ErrorFromErrno(int e);

}  // namespace platform
