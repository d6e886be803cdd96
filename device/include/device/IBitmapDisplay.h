#pragma once
// The colour display of scanners with display type 3: whole pictures (a fill colour or a 24-bit
// image) sent as 16-bit words over the transport's bulk output stream.
#include <cstdint>

#include "scanner/ConfigTable.h"
#include "scanner/StatusCode.h"

class Img24Bit;

namespace device_io {
class Device;
}

namespace ORVA {

class IBitmapDisplay {
 public:
  virtual ~IBitmapDisplay() = default;
  virtual const PartSize* GetSize() = 0;
  virtual uint16_t GetConfigValue() = 0;
  virtual StatusCode Fill(int32_t colour) = 0;
  virtual StatusCode ShowImage(const Img24Bit& image) = 0;
};

// The output stream pictures go to.
constexpr int kBitmapDisplayStream = 3;

// A bitmap display for display type 3 (DISPLAY_BITMAP), null for every other type. The size is
// the configuration table's and must outlive the display.
IBitmapDisplay* CreateBitmapDisplay(device_io::Device* transport, int32_t displayType, const PartSize* size,
                                    int32_t configValue);

}  // namespace ORVA
