// Init and Exit over a command-level scanner: the sequence per device type, the failure path,
// the lock a second process holds, and channel activation on the factory's basic channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "channel/Channel.h"
#include "device/Device.h"
#include "device/IBeeper.h"
#include "device/IBitmapDisplay.h"
#include "device/IEventCounter.h"
#include "device/ISignalDisplayLED.h"
#include "device/ISignalLED.h"
#include "device/ITouchPad.h"
#include "device/IUserInput.h"
#include "device_test/PartScanner.h"
#include "foundation/AccessWords.h"
#include "lock_holder.h"
#include "models/ChannelFactory.h"
#include "scanner/Fram.h"

namespace {

using device_test::PartScanner;
using Commands = std::vector<std::string>;

// The operation-mode switch needs the device list; here it is only recorded.
class TestDevice : public ORVA::Device {
 public:
  explicit TestDevice(PartScanner& scanner) : Device(2, scanner.GetPath(), &scanner) {}
  ORVA::StatusCode _SetOperationMode(int32_t mode, bool force) override {
    modeSwitches.push_back({mode, force});
    return ORVA::STATUS_OK;
  }
  std::vector<std::pair<int32_t, bool>> modeSwitches;
};

bool has(const Commands& sent, const std::string& command) {
  return std::find(sent.begin(), sent.end(), command) != sent.end();
}

// A channel that only knows its capture modes: the device's choice of the active channel is
// what these tests look at.
class ModesChannel : public ORVA::Channel {
 public:
  ModesChannel(const ORVA::ChannelArguments& a, std::vector<int32_t> modes)
      : Channel(a.transport, nullptr, a.productionMode, 1, false, false) {
    channelType = a.channelType;
    channelSelectMask = a.channelMask;
    supportedCaptureModes = std::move(modes);
  }
  ORVA::StatusCode Init(vlThread::SyncSignal2*) override {
    channelState |= STATE_INITIALIZED;
    return 0;
  }
  ORVA::StatusCode Activate() override {
    if (IsActive()) return ORVA::ERR_CHANNEL_ALREADY_ACTIVE;
    channelState |= STATE_ACTIVE;
    return 0;
  }
  ORVA::StatusCode DeActivate() override {
    if (!IsActive()) return ORVA::ERR_CHANNEL_NOT_ACTIVE;
    // As a channel whose stream does not stop: it stays active.
    if (refuseDeactivation != 0) return refuseDeactivation;
    channelState &= static_cast<uint16_t>(~STATE_ACTIVE);
    return 0;
  }
  ORVA::StatusCode refuseDeactivation = 0;
};

// Every channel of these tests is a ModesChannel: the scripted scanner has no image stream.
ORVA::ChannelFactory::Builder modesChannels(std::function<std::vector<int32_t>(int32_t mask)> modes) {
  return [modes](const ORVA::ChannelArguments& a) -> ORVA::Channel* {
    return new ModesChannel(a, modes(a.channelMask));
  };
}
const bool kModesChannelsInstalled = [] {
  ORVA::ChannelFactory::SetBuilder(modesChannels([](int32_t) { return std::vector<int32_t>{}; }));
  return true;
}();

TEST(DeviceInit, SequencePerDeviceType) {
  struct Case {
    const char* name;
    const char* version;
    uint32_t status;  // scanner status register before Init
    bool forceReset;
    int32_t result;
    int modeSwitches;  // resets by operation mode
    bool resCommand;   // reset by the "res" command list
    bool powerOn;
    int channels;
    bool bitmap, touch, panel, housingLEDs;
  } cases[] = {
      // Two channel types (21 and 19); the second has no builder.
      {"HALVIK 12 cold", "V130.62", 0, false, 0, 1, false, true, 1, true, true, false, false},
      {"HALVIK 12 warm", "V130.62", 1, false, 0, 0, false, false, 1, true, true, false, false},
      {"HALVIK 12 forced", "V130.62", 1, true, 0, 1, false, false, 1, true, true, false, false},
      {"HALVIK 2 outdated", "V200.1", 1, false, ORVA::WRN_OUTDATED_FIRMWARE, 0, false, false, 1, false, false,
       true, false},
      {"MOSKEL with res", "V118.40", 0, false, 0, 0, true, true, 1, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartScanner scanner(c.version);
    scanner.status = c.status;
    TestDevice device(scanner);
    size_t from = scanner.Mark();
    ASSERT_EQ(device.Init(false, c.forceReset), c.result);
    EXPECT_TRUE(device.IsInitialized());
    EXPECT_TRUE(scanner.IsOpen());
    Commands sent = scanner.Sent(from);
    EXPECT_EQ(static_cast<int>(device.modeSwitches.size()), c.modeSwitches);
    for (const auto& m : device.modeSwitches) EXPECT_EQ(m, (std::pair<int32_t, bool>{1, true}));
    EXPECT_EQ(has(sent, "res"), c.resCommand);
    EXPECT_EQ(has(sent, "pow 100"), c.powerOn);
    EXPECT_EQ(sent.back(), "ds 1");  // the host's mark, last of all
    EXPECT_EQ(scanner.status & 1, 1u);

    int channels = 0;
    for (int32_t index = 0; index < 2; ++index) {
      ORVA::IChannel* channel = nullptr;
      ASSERT_EQ(device.SetActiveChannel(&channel, index), 0);
      channels += channel != nullptr;
    }
    EXPECT_EQ(channels, c.channels);
    ORVA::IBitmapDisplay* bitmap = nullptr;
    ORVA::ITouchPad* touch = nullptr;
    ORVA::ISignalDisplayLED* panel = nullptr;
    ORVA::ISignalLED* led = nullptr;
    ORVA::IBeeper* beeper = nullptr;
    ORVA::IEventCounter* counter = nullptr;
    ORVA::IUserInput* input = nullptr;
    device.GetBitmapDisplay(&bitmap);
    device.GetTouchPad(&touch);
    device.GetSignalDisplayLED(&panel);
    device.GetSignalLED(&led);
    device.GetBeeper(&beeper);
    device.GetEventCounter(&counter);
    device.GetUserInput(&input);
    EXPECT_EQ(bitmap != nullptr, c.bitmap);
    EXPECT_EQ(touch != nullptr, c.touch);
    EXPECT_EQ(panel != nullptr, c.panel);
    EXPECT_EQ(led != nullptr, c.housingLEDs);
    EXPECT_NE(beeper, nullptr);
    EXPECT_NE(counter, nullptr);
    EXPECT_NE(input, nullptr);
    EXPECT_EQ(has(sent, "tsi 1"), c.bitmap);
    EXPECT_EQ(has(sent, "sl 0"), c.housingLEDs);

    EXPECT_EQ(device.Init(false, false), ORVA::WRN_ALREADY_INITIALIZED);
    from = scanner.Mark();
    EXPECT_EQ(device.Exit(), 0);
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_FALSE(scanner.IsOpen());
    EXPECT_EQ(has(scanner.Sent(from), "tsi 1"), c.bitmap);
    ORVA::IBeeper* gone = nullptr;
    EXPECT_EQ(device.GetBeeper(&gone), ORVA::ERR_NOT_INITIALIZED);
    ORVA::IConfigTable* table = nullptr;
    ASSERT_EQ(device.GetConfigTable(&table), 0);
    EXPECT_FALSE(table->IsLocked());
  }
}

TEST(DeviceInit, PadFittingRecordedInTheFramSetsTheSurface) {
  struct Case {
    bool fitted;
    uint8_t surfaceBefore;  // 0: not set
    uint8_t surfaceAfter;
  } cases[] = {{true, 0, 2}, {false, 2, 1}, {true, 2, 2}, {false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fitted << " " << int(c.surfaceBefore));
    PartScanner scanner("V300.62");
    scanner.status = 1;
    if (c.fitted) scanner.fram[0] = ORVA::Fram::EncodeRegister0(1, 2024, 5, 17);
    std::unique_ptr<TestDevice> device;
    if (c.surfaceBefore) {
      TestDevice setup(scanner);
      ORVA::IConfigTable* table = nullptr;
      setup.GetConfigTable(&table);
      ASSERT_EQ(table->SetDeviceOption(2, c.surfaceBefore), 0);
      ASSERT_EQ(setup.ProgramDeviceOptions(), 0);
    }
    device = std::make_unique<TestDevice>(scanner);
    ASSERT_EQ(device->Init(false, false), 0);
    ORVA::IConfigTable* table = nullptr;
    device->GetConfigTable(&table);
    uint8_t surface = 0;
    if (c.surfaceAfter)
      ASSERT_EQ(table->GetDeviceOption(2, &surface), 0);
    else
      EXPECT_NE(table->GetDeviceOption(2, &surface), 0);
    EXPECT_EQ(surface, c.surfaceAfter);
    EXPECT_EQ(scanner.level, 0);
    device->Exit();
  }
}

TEST(DeviceInit, FailurePathClearsTheStatusAndClosesTheTransport) {
  PartScanner scanner("V130.62");
  scanner.status = 1;
  scanner.highSpeed = false;
  TestDevice device(scanner);
  size_t from = scanner.Mark();
  EXPECT_EQ(device.Init(false, false), ORVA::STATUS_NOT_HIGH_SPEED);
  EXPECT_FALSE(device.IsInitialized());
  EXPECT_FALSE(scanner.IsOpen());
  EXPECT_EQ(scanner.Sent(from), Commands{"ds 0"});
  EXPECT_EQ(scanner.status, 0u);

  // A reset that fails undoes everything too.
  PartScanner moskel("V118.40");
  moskel.script["res"] = {-1, 0, ""};
  TestDevice second(moskel);
  EXPECT_EQ(second.Init(false, false), ORVA::ERR_DEVICE_IO);
  EXPECT_FALSE(second.IsInitialized());
  EXPECT_FALSE(moskel.IsOpen());
  EXPECT_EQ(moskel.Sent().back(), "ds 0");
  // And the lock is free again for the next try.
  moskel.script.erase("res");
  EXPECT_EQ(second.Init(false, false), 0);
}

// A table whose reset method no model has.
class UnknownResetTable : public ORVA::ConfigTable {
 public:
  using ConfigTable::ConfigTable;
  int32_t GetResetMethod() override { return 3; }
};

class ResetDevice : public TestDevice {
 public:
  using TestDevice::TestDevice;
  void UseUnknownResetMethod(device_io::Device* transport) {
    _UseConfigTable(std::make_unique<UnknownResetTable>(transport));
  }
};

// The hardware reset follows the table's method: 0 switches to the normal mode, 1 to the restarted
// normal mode when the scanner is powered and to the normal mode when it is not, 2 sends the
// table's commands; any other method fails Init with -3 and clears the status register.
TEST(DeviceInit, ResetByTheTablesMethod) {
  using Switches = std::vector<std::pair<int32_t, bool>>;
  struct Case {
    const char* name;
    const char* version;
    uint32_t status;  // scanner status register before Init
    bool forceReset;
    const char* power;  // the "pow" answer
    bool unknownMethod;
    int32_t result;
    Switches switches;
    bool resCommand;
  } cases[] = {
      {"method 0 (HALVIK 12)", "V130.62", 0, false, "1ff", false, 0, {{1, true}}, false},
      {"method 1, powered on by Init (R7)", "V250.14", 0, false, "100", false, 0, {{2, true}}, false},
      {"method 1, forced while off (R7)", "V250.14", 1, true, "0", false, 0, {{1, true}}, false},
      {"method 2 (MOSKEL)", "V118.40", 0, false, "100", false, 0, {}, true},
      {"an unknown method", "V250.14", 0, false, "100", true, ORVA::ERR_NOT_SUPPORTED, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PartScanner scanner(c.version);
    scanner.status = c.status;
    scanner.script["pow"] = {0, 0, c.power};
    ResetDevice device(scanner);
    if (c.unknownMethod) device.UseUnknownResetMethod(&scanner);
    EXPECT_EQ(device.Init(false, c.forceReset), c.result);
    EXPECT_EQ(device.modeSwitches, c.switches);
    EXPECT_EQ(has(scanner.Sent(), "res"), c.resCommand);
    EXPECT_EQ(device.IsInitialized(), c.result == 0);
    EXPECT_EQ(scanner.status & 1, c.result == 0 ? 1u : 0u);
    EXPECT_EQ(scanner.Sent().back(), c.result == 0 ? "ds 1" : "ds 0");
  }
}

TEST(DeviceInit, AScannerHeldByAnotherProcessIsLeftAlone) {
  PartScanner scanner("V130.62");
  scanner.status = 1;
  TestDevice device(scanner);
  ftest::LockHolder holder("Global\\ORVA_" + scanner.GetPath().substr(4), "holder");
  ASSERT_EQ(holder.Status(), "usable=1 locked=1\n");
  size_t from = scanner.Mark();
  int inits = scanner.inits;
  EXPECT_EQ(device.Init(false, false), ORVA::ERR_DEVICE_ACTIVE);
  EXPECT_TRUE(scanner.Sent(from).empty());  // the status register of the other user is untouched
  EXPECT_EQ(scanner.inits, inits);
  holder.Kill();
  EXPECT_EQ(device.Init(false, false), 0);
  // While this device holds it, a second object (another user in this process) is refused too.
  PartScanner same("V130.62");
  TestDevice other(same);
  EXPECT_EQ(other.Init(false, false), ORVA::ERR_DEVICE_ACTIVE);
  device.Exit();
  EXPECT_EQ(other.Init(false, false), 0);
}

class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Channels with capture modes: 1 and 2 on the first channel, 2 and 3 on the second.
    ORVA::ChannelFactory::SetBuilder(modesChannels([](int32_t mask) {
      return mask == 2 ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{2, 3};
    }));
    scanner.status = 1;
    device = std::make_unique<TestDevice>(scanner);
    ORVA::IConfigTable* table = nullptr;
    device->GetConfigTable(&table);
    table->SetChannelType(1, ORVA::CHANNEL_R5A);  // a second channel with a builder
    ASSERT_EQ(device->Init(true, false), 0);
  }
  void TearDown() override {
    device.reset();
    ORVA::ChannelFactory::SetBuilder(modesChannels([](int32_t) { return std::vector<int32_t>{}; }));
  }
  ORVA::IChannel* channel(int32_t type) {
    ORVA::IChannel* c = nullptr;
    EXPECT_EQ(device->GetChannel(&c, type), 0);
    return c;
  }

  PartScanner scanner{"V130.62"};
  std::unique_ptr<TestDevice> device;
};

TEST_F(Activation, ChannelsAreBuiltWithTheirMasksAndProductionMode) {
  auto* first = dynamic_cast<ModesChannel*>(channel(ORVA::CHANNEL_HALVIK_TIR));
  auto* second = dynamic_cast<ModesChannel*>(channel(ORVA::CHANNEL_R5A));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetChannelSelectMask(), 2);
  EXPECT_EQ(second->GetChannelSelectMask(), 4);
  EXPECT_TRUE(first->IsProductionMode());
  EXPECT_TRUE(first->IsInitialized());
  ORVA::IChannel* none = nullptr;
  EXPECT_EQ(device->GetChannel(&none, ORVA::CHANNEL_Q4), ORVA::ERR_NO_MATCHING_CHANNEL);
  EXPECT_TRUE(device->IsCaptureModeSupported(3));
  EXPECT_FALSE(device->IsCaptureModeSupported(4));
}

TEST_F(Activation, ByCaptureModes) {
  ORVA::IChannel* c = nullptr;
  ASSERT_EQ(device->SetActiveChannel(&c, ORVA::FINGER_PREVIEW), 0);  // mode 2: the first channel
  EXPECT_EQ(c, channel(ORVA::CHANNEL_HALVIK_TIR));
  ASSERT_EQ(device->SetActiveChannel(&c, std::vector<int32_t>{2, 3}), 0);
  EXPECT_EQ(c, channel(ORVA::CHANNEL_R5A));
  EXPECT_FALSE(channel(ORVA::CHANNEL_HALVIK_TIR)->IsActive());
  EXPECT_EQ(device->SetActiveChannel(&c, std::vector<int32_t>{1, 3}), ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE);
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(channel(ORVA::CHANNEL_R5A)->IsActive());  // stays active
  ORVA::IChannel* active = nullptr;
  ASSERT_EQ(device->GetActiveChannel(&active), 0);
  EXPECT_EQ(active, channel(ORVA::CHANNEL_R5A));
}

TEST_F(Activation, ByIndexAndType) {
  ORVA::IChannel* c = nullptr;
  EXPECT_EQ(device->SetActiveChannel(&c, int32_t{2}), ORVA::ERR_INVALID_PARAM_VALUE);
  ASSERT_EQ(device->SetActiveChannel(&c, int32_t{1}), 0);
  EXPECT_EQ(c, channel(ORVA::CHANNEL_R5A));
  ASSERT_EQ(device->SetActiveChannel(&c, ORVA::CHANNEL_R5A), 0);  // already active: kept
  EXPECT_TRUE(c->IsActive());
  ASSERT_EQ(device->SetActiveChannel(&c, ORVA::CHANNEL_HALVIK_TIR), 0);
  EXPECT_FALSE(channel(ORVA::CHANNEL_R5A)->IsActive());
  EXPECT_EQ(device->SetActiveChannel(&c, ORVA::CHANNEL_Q4), ORVA::ERR_NO_MATCHING_CHANNEL);
  ORVA::IChannel* active = nullptr;
  device->GetActiveChannel(&active);
  EXPECT_EQ(active, nullptr);  // the type form deactivates before it looks
  EXPECT_EQ(device->DeActivateChannel(), ORVA::ERR_CHANNEL_NOT_ACTIVE);
  ASSERT_EQ(device->SetActiveChannel(&c, int32_t{0}), 0);
  EXPECT_EQ(device->DeActivateChannel(), 0);
  EXPECT_FALSE(c->IsActive());
}

// The active channel cannot deactivate (its stream does not stop): each call that deactivates it
// answers the failure and leaves it the only active channel, the device still initialised; once
// the channel can stop, the same call goes through.
TEST_F(Activation, ACallOverAChannelThatCannotDeactivateAnswersTheFailure) {
  using Call = std::function<ORVA::StatusCode(TestDevice&, ORVA::IChannel**)>;
  struct Case {
    const char* name;
    Call call;
    bool toSecond;  // the call activates the second channel once the first is stopped
    bool exits;
  } cases[] = {
      {"DeActivateChannel", [](TestDevice& d, ORVA::IChannel**) { return d.DeActivateChannel(); }, false,
       false},
      {"by capture modes",
       [](TestDevice& d, ORVA::IChannel** c) { return d.SetActiveChannel(c, std::vector<int32_t>{3}); }, true,
       false},
      {"by capture mode",
       [](TestDevice& d, ORVA::IChannel** c) { return d.SetActiveChannel(c, ORVA::FINGER_FLAT_1000); }, true,
       false},
      {"by index", [](TestDevice& d, ORVA::IChannel** c) { return d.SetActiveChannel(c, int32_t{1}); }, true,
       false},
      {"by type", [](TestDevice& d, ORVA::IChannel** c) { return d.SetActiveChannel(c, ORVA::CHANNEL_R5A); },
       true, false},
      {"Exit", [](TestDevice& d, ORVA::IChannel**) { return d.Exit(); }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!device->IsInitialized()) {
      ASSERT_EQ(device->Init(true, false), 0);
    }
    ORVA::IChannel* first = nullptr;
    ASSERT_EQ(device->SetActiveChannel(&first, int32_t{0}), 0);
    auto* stuck = dynamic_cast<ModesChannel*>(first);
    ASSERT_TRUE(stuck);
    stuck->refuseDeactivation = ORVA::ERR_DEVICE_IO;
    ORVA::IChannel* out = first;
    EXPECT_EQ(c.call(*device, &out), ORVA::ERR_DEVICE_IO);
    if (c.toSecond) {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_TRUE(device->IsInitialized());
    EXPECT_TRUE(scanner.IsOpen());
    EXPECT_TRUE(first->IsActive());
    EXPECT_FALSE(channel(ORVA::CHANNEL_R5A)->IsActive());
    ORVA::IChannel* active = nullptr;
    ASSERT_EQ(device->GetActiveChannel(&active), 0);
    EXPECT_EQ(active, first);
    // Again while it still cannot stop, then once it can.
    EXPECT_EQ(c.call(*device, &out), ORVA::ERR_DEVICE_IO);
    EXPECT_TRUE(first->IsActive());
    stuck->refuseDeactivation = 0;
    ASSERT_EQ(c.call(*device, &out), 0);
    if (c.exits) {
      EXPECT_FALSE(device->IsInitialized());
      EXPECT_FALSE(scanner.IsOpen());
      continue;
    }
    EXPECT_FALSE(first->IsActive());
    if (c.toSecond) {
      EXPECT_EQ(out, channel(ORVA::CHANNEL_R5A));
    }
    device->GetActiveChannel(&active);
    EXPECT_EQ(active, c.toSecond ? channel(ORVA::CHANNEL_R5A) : nullptr);
    if (c.toSecond) {
      ASSERT_EQ(device->DeActivateChannel(), 0);
    }
  }
}

// The transport's own failure at the close is the answer; the device is closed all the same.
TEST_F(Activation, ExitAnswersTheTransportsFailure) {
  scanner.exitResult = -1;
  EXPECT_EQ(device->Exit(), ORVA::ERR_DEVICE_IO);
  EXPECT_FALSE(device->IsInitialized());
  EXPECT_FALSE(scanner.IsOpen());
  scanner.exitResult = 0;
  EXPECT_EQ(device->Exit(), 0);  // nothing left to close
  ASSERT_EQ(device->Init(true, false), 0);
  EXPECT_EQ(device->Exit(), 0);
}

TEST(DeviceChannels, OneChannelDeviceAndTheStateChecks) {
  PartScanner scanner("V130.62");
  scanner.status = 1;
  TestDevice device(scanner);
  ORVA::IChannel* c = reinterpret_cast<ORVA::IChannel*>(&scanner);
  EXPECT_EQ(device.SetActiveChannel(&c, int32_t{0}), ORVA::ERR_NOT_INITIALIZED);
  EXPECT_EQ(device.GetChannel(&c, ORVA::CHANNEL_HALVIK_TIR), ORVA::ERR_NOT_INITIALIZED);
  ASSERT_EQ(device.Init(false, false), 0);
  EXPECT_EQ(device.SetActiveChannel(&c, int32_t{1}), 0);  // channel type 19 has no builder
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(device.GetChannel(&c, ORVA::CHANNEL_HALVIK_VSD12), ORVA::ERR_NO_MATCHING_CHANNEL);
  ASSERT_EQ(device.GetChannel(&c, ORVA::CHANNEL_HALVIK_TIR), 0);
  EXPECT_EQ(c->GetChannelType(), ORVA::CHANNEL_HALVIK_TIR);
  EXPECT_EQ(device.SetActiveChannel(&c, ORVA::RAW), ORVA::ERR_CHANNEL_INVALID_CAPTURE_MODE);  // no modes yet
  device.Exit();

  // A model without channels.
  PartScanner none("V130.62");
  none.status = 1;
  TestDevice empty(none);
  ORVA::IConfigTable* table = nullptr;
  empty.GetConfigTable(&table);
  table->SetChannelType(0, 0);
  table->SetChannelType(1, 0);
  ASSERT_EQ(empty.Init(false, false), 0);
  EXPECT_EQ(empty.GetChannel(&c, ORVA::CHANNEL_HALVIK_TIR), ORVA::ERR_NO_CHANNEL);
  EXPECT_EQ(empty.SetActiveChannel(&c, ORVA::CHANNEL_HALVIK_TIR), ORVA::ERR_NO_CHANNEL);
}

}  // namespace
