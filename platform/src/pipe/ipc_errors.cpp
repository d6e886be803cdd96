/*
 * Maps errno values onto the platform's error codes in one switch; an errno without a case becomes
 * kInvalidParameter.
 */
#include "platform/ipc_errors.h"

#include <cerrno>

namespace platform {

ErrorCode ErrorFromErrno(int e) {
  switch (e) {
    case 0:
      return err::kSuccess;
    case ENOENT:
    case ENOTDIR:
    // A socket file with no listener behind it refuses the connection, so it counts as a missing
    // pipe.
    case ECONNREFUSED:
      return err::kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return err::kAccessDenied;
    case EBADF:
      return err::kInvalidHandle;
    case ENOMEM:
    case ENOBUFS:
      return err::kNotEnoughMemory;
    case EPIPE:
    case ECONNRESET:
      return err::kBrokenPipe;
    case EAGAIN:
      return err::kPipeBusy;
    case ETIMEDOUT:
      return err::kTimeout;
    case ENAMETOOLONG:
      return err::kInvalidName;
    default:
      return err::kInvalidParameter;
  }
}

}  // namespace platform
