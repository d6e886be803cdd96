#pragma once
// The process result of an unattended run, which is also the program's exit code.
#include <cstdint>

enum class UpdaterResult : int32_t {
  Ok = 0,
  PackageError = 1,
  NoDevice = 2,
  MultipleDevices = 3,
  CheckFailed = 4,
  UpdateFailed = 5,
};
