#pragma once
// Dots per inch to and from pixels per metre, saturating instead of overflowing.
#include <cstdint>

namespace image_detail {

inline int32_t SaturateInt32(double v) {
  if (!(v > 0.0)) return 0;
  return v >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(v);
}
inline uint32_t SaturateUInt32(double v) {
  if (!(v > 0.0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}
inline int32_t PelsPerMeter(uint32_t dpi) {
  return SaturateInt32(dpi * 1000.0 / 25.4);
}
inline uint32_t DpiFromPelsPerMeter(int32_t ppm) {
  return ppm <= 0 ? 0u : SaturateUInt32(ppm * 25.4 / 1000.0 + 0.5);
}

}  // namespace image_detail
