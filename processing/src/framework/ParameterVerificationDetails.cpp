/*
 * Moves a verification result, an error code plus a list of pixel coordinates, to and from an
 * archive of named values. Read() and Write() use the same keys in the same order and stop at the
 * first archive call that returns nonzero.
 */
#include "processing/ParameterVerificationDetails.h"

#include <cstdio>

#include "scanner/StatusCode.h"

namespace ORVA {

namespace {

// Index 3 with prefix "PixelX_" gives "PixelX_00000003". The largest 32-bit index has ten digits,
// so these keys stay well within the 32 bytes.
void PixelKey(char (&key)[32], const char* prefix, uint32_t index) {
  std::snprintf(key, sizeof key, "%s%08u", prefix, index);
}

}  // namespace

// A failure part-way keeps the error code and the pixels read up to then. A pixel is appended
// after both its coordinates have arrived.
int32_t ParameterVerificationDetails::Read(IReadableArchive& archive) {
  Reset();
  int32_t code = 0;
  uint32_t count = 0;
  if (archive.ReadInt("ErrorCode", &code) != 0) return ERR_DEVICE_READ_PARAM;
  errorCode_ = code;
  if (archive.ReadUInt("numInvalidPixel", &count) != 0) return ERR_DEVICE_READ_PARAM;
  for (uint32_t i = 0; i < count; ++i) {
    char key[32];
    Pixel pixel;
    PixelKey(key, "PixelX_", i);
    if (archive.ReadDouble(key, &pixel.x) != 0) return ERR_DEVICE_READ_PARAM;
    PixelKey(key, "PixelY_", i);
    if (archive.ReadDouble(key, &pixel.y) != 0) return ERR_DEVICE_READ_PARAM;
    pixels_.push_back(pixel);
  }
  return STATUS_OK;
}

int32_t ParameterVerificationDetails::Write(IWritableArchive& archive) {
  if (archive.WriteInt("ErrorCode", errorCode_) != 0) return ERR_DEVICE_WRITE_PARAM;
  if (archive.WriteUInt("numInvalidPixel", static_cast<uint32_t>(pixels_.size())) != 0)
    return ERR_DEVICE_WRITE_PARAM;
  for (uint32_t i = 0; i < pixels_.size(); ++i) {
    char key[32];
    PixelKey(key, "PixelX_", i);
    if (archive.WriteDouble(key, pixels_[i].x) != 0) return ERR_DEVICE_WRITE_PARAM;
    PixelKey(key, "PixelY_", i);
    if (archive.WriteDouble(key, pixels_[i].y) != 0) return ERR_DEVICE_WRITE_PARAM;
  }
  return STATUS_OK;
}

}  // namespace ORVA
