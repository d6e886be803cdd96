#pragma once
// Result of a parameter check: an error code and the pixels the parameters got wrong. Travels
// through an archive as "ErrorCode", "numInvalidPixel", then "PixelX_%08u"/"PixelY_%08u" pairs.
#include <cstdint>
#include <vector>

#include "foundation/Archive.h"

namespace ORVA {

class ParameterVerificationDetails : public IArchivableObject {
 public:
  struct Pixel {
    double x = 0.0;
    double y = 0.0;
  };

  ParameterVerificationDetails() = default;
  ~ParameterVerificationDetails() override = default;
  // Empties the record first; -611 at the first missing value (pixels read until then stay).
  int32_t Read(IReadableArchive& archive) override;
  // -612 at the first value the archive refuses.
  int32_t Write(IWritableArchive& archive) override;

  void SetErrorCode(int32_t code) { errorCode_ = code; }
  int32_t GetErrorCode() const { return errorCode_; }
  void AddInvalidPixel(double x, double y) { pixels_.push_back({x, y}); }
  const std::vector<Pixel>& GetInvalidPixels() const { return pixels_; }
  void Reset() {
    errorCode_ = 0;
    pixels_.clear();
  }

 private:
  int32_t errorCode_ = 0;
  std::vector<Pixel> pixels_;
};

}  // namespace ORVA
