#pragma once
// The small TFT display: the display firmware holds its screens and symbols; the host selects
// screens, sets their fields and draws symbols through lists of 64-bit drawing instructions.
#include <array>
#include <cstdint>
#include <string>

#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

class IDisplay {
 public:
  virtual StatusCode SwitchOn() = 0;
  virtual StatusCode SwitchOff() = 0;
  virtual StatusCode ClearScreen(int32_t colour) = 0;
  virtual StatusCode ShowSymbol(int32_t element, int32_t state) = 0;
  virtual StatusCode ShowProgress(int32_t style, int32_t percent) = 0;
  virtual StatusCode ShowFixedScreen() = 0;
  virtual StatusCode ShowFixedScreen2() = 0;
  // p1 .. p20 as p[0] .. p[19].
  virtual StatusCode ShowListScreen(const std::array<int32_t, 20>& p) = 0;
  virtual StatusCode ShowNextListItem(int32_t* item) = 0;
  // p1 .. p22 as p[0] .. p[21].
  virtual StatusCode ShowStatusScreen(const std::array<int32_t, 22>& p) = 0;
  // Frame A values a1, b1, c1 and frame B values a2, b2, c2 of the LED symbol groups.
  virtual StatusCode ShowLEDs(int32_t a1, int32_t a2, int32_t b1, int32_t b2, int32_t c1, int32_t c2) = 0;
  virtual StatusCode Query(int32_t identifier, std::string* answer) = 0;
  virtual int32_t GetType() = 0;
  virtual StatusCode SetResolutionMode(int32_t mode) = 0;
  virtual ~IDisplay() = default;
};

// A TFT display for display types 1 and 2 (null for others), not yet started; sizeValue is kept.
IDisplay* CreateDisplayTFT(device_io::Device* transport, int32_t displayType, int32_t sizeValue);
// Switches the display on and blanks it; the results are not looked at.
void StartDisplayTFT(IDisplay* display);

}  // namespace ORVA
