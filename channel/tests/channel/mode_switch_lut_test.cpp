// The automatic-LUT parameters a capture-mode switch sends to a firmware LUT that has them: the
// column positions from the frame width when the LUT has a fraction, the offset as a 16-bit two's
// complement, the default upper value, the pixel count from the capture resolution, and 1; each
// read back. A host LUT or a firmware without them gets none; a refusal ends the switch in mode 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OperationsRig.h"
#include "channel/LUT.h"

namespace channel_test {
namespace {

using Commands = std::vector<std::string>;

struct Case {
  const char* name;
  bool hostLut;
  bool autoLut;  // the firmware answers parameter 9
  ORVA::LutLimits limits;
  double captureResolution;
  int32_t width;
  const char* refused;  // a command the firmware refuses in the switch, or null
  ORVA::StatusCode result;
  Commands sent;  // the parameters set, in order
};

TEST(ModeSwitchLut, TheAutoLutParametersOfTheNewMode) {
  const ORVA::LutLimits ka2{0, 2047, 512, 1920, 1408, 15, 0.1, 8};
  const ORVA::LutLimits ka1{0, 2047, 512, 1920, 1408, 15, 0.0, 8};
  const ORVA::LutLimits product48{0, 2047, 512, 1792, 1280, 16, 0.0, 3};
  const Case cases[] = {
      // 1605 x 0.1 = 160.5 and 0.9 x 1605 = 1444.5, both truncated; -(8 x 15) = -120; (1000 / 500)² x 100.
      {"a fraction at 1000 ppi",
       false,
       true,
       ka2,
       1000,
       1605,
       nullptr,
       0,
       {"alp 0 a0", "alp 1 5a4", "alp 4 ff88", "alp 5 780", "alp 6 190", "alp 8 1"}},
      {"no fraction at 500 ppi",
       false,
       true,
       ka1,
       500,
       1605,
       nullptr,
       0,
       {"alp 4 ff88", "alp 5 780", "alp 6 64", "alp 8 1"}},
      // -48 is 65488; (250 / 500)² x 100 = 25.
      {"a product of 48 at 250 ppi",
       false,
       true,
       product48,
       250,
       800,
       nullptr,
       0,
       {"alp 4 ffd0", "alp 5 700", "alp 6 19", "alp 8 1"}},
      {"a firmware without automatic LUT", false, false, ka2, 1000, 1605, nullptr, 0, {}},
      {"a host LUT", true, true, ka2, 1000, 1605, nullptr, 0, {}},
      {"parameter 5 refused",
       false,
       true,
       ka1,
       500,
       1605,
       "alp 5 780",
       ORVA::ERR_COMMAND_FAILED,
       {"alp 4 ff88", "alp 5 780"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The firmware keeps each parameter and the LUT window it is given and answers them back.
    std::map<unsigned, unsigned long> params;
    std::string window;
    OperationsRig rig;
    rig.scanner.fallback = [&params, &window](const std::string& command) {
      device_io_test::Reply r;
      unsigned index = 0;
      unsigned long value = 0;
      char text[16];
      if (command.compare(0, 4, "lut ") == 0) {
        window = command.substr(4);
      } else if (command == "lut") {
        r.answer = window;
      } else if (std::sscanf(command.c_str(), "alp %x %lx", &index, &value) == 2) {
        params[index] = value;
      } else if (std::sscanf(command.c_str(), "alp %x", &index) == 1) {
        std::snprintf(text, sizeof text, "%lx", params[index]);
        r.answer = text;
      }
      return r;
    };
    if (!c.autoLut) rig.scanner.script["alp 9"] = {0, 1, "#ERR unknown"};
    rig.scanner.geometry.Width = c.width;
    ORVA::ILUT* lut = c.hostLut ? static_cast<ORVA::ILUT*>(new ORVA::LUT_SW(c.limits))
                                : new ORVA::LUT_HW(&rig.scanner, c.limits);
    rig.Build(ORVA::CHANNEL_KA2,
              {new ORVA::CaptureModeSettings_Default(ORVA::TENPRINT_1000, 1000, 1000, c.captureResolution,
                                                     c.captureResolution, 1000, 1000, 0x81, false, 0, 4,
                                                     nullptr, nullptr, 0, 0)},
              lut);
    rig.Ready();
    if (c.refused) rig.scanner.script[c.refused] = {0, 1, "#ERR refused"};
    rig.Sent();
    EXPECT_EQ(rig.channel->SetCaptureMode(ORVA::TENPRINT_1000, true), c.result);
    Commands set;
    for (const std::string& command : rig.Sent())
      if (command.compare(0, 4, "alp ") == 0 && command.find(' ', 4) != std::string::npos)
        set.push_back(command);
    EXPECT_EQ(set, c.sent);
    EXPECT_EQ(rig.channel->GetCaptureMode(),
              c.result < 0 ? int32_t(ORVA::NONE) : int32_t(ORVA::TENPRINT_1000));
  }
}

}  // namespace
}  // namespace channel_test
