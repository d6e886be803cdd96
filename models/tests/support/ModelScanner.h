#pragma once
// A command-level scanner of one firmware with its configuration table, on which the factory
// builds a model's channel; the surface option is set to the silicone pad when asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channel/Channel.h"
#include "device_test/FakeScanner.h"
#include "models/ChannelFactory.h"
#include "scanner/ConfigTable.h"
#include "scanner/EnumNames.h"

namespace models_test {

struct ModelScanner {
  ModelScanner(const std::string& firmware, bool pad) : fake(firmware), table(&fake) {
    if (pad) {
      EXPECT_EQ(
          table.SetDeviceOption(ORVA::DEVICE_OPTION_SCANNER_SURFACE, ORVA::SCANNER_SURFACE_SILICONE_PAD), 0);
    }
  }
  std::unique_ptr<ORVA::Channel> build(int32_t type, bool production, ORVA::StatusCode* status = nullptr) {
    ORVA::StatusCode s = 0;
    ORVA::IChannel* made = ORVA::ChannelFactory::CreateInstance(&fake, type, production, 2, &table, &s);
    if (status) *status = s;
    return std::unique_ptr<ORVA::Channel>(dynamic_cast<ORVA::Channel*>(made));
  }
  device_test::FakeScanner fake;
  ORVA::ConfigTable table;
};

}  // namespace models_test
