/*
 * Drives a mask of signal LEDs, either on the scanner's housing by text command or, for the
 * emulation types, as symbols on a display with just the two lowest bits sent to the housing.
 * SwitchOn and SwitchOff work on the remembered mask and go through the virtual SetLEDs, so they
 * serve both classes. The mask is stored before it is sent, so after a failed command the
 * requested state is still the base for the next switch.
 */
#include <cstdlib>
#include <string>

#include "PartCommand.h"
#include "device/IDisplay.h"
#include "device/ISignalLED.h"
#include "scanner/EnumNames.h"

namespace ORVA {
namespace {

uint32_t availableMask(int32_t type) {
  switch (type) {
    case SIGNAL_LED_ORVA:
    case SIGNAL_LED_DISPLAY_EMULATION_1000PPI:
      return 0xFFF;
    case SIGNAL_LED_STATUS:
      return 0xFFFFFFFF;
    case SIGNAL_LED_DISPLAY_EMULATION:
      // 0x3F3 leaves out bits 2, 3, 10 and 11, so the last two symbol groups of the emulation stay
      // 0 for this type.
      return 0x3F3;
    default:
      return 0;
  }
}

class SignalLED : public ISignalLED {
 public:
  SignalLED(device_io::Device* transport, int32_t type)
      : transport_(transport), type_(type), available_(availableMask(type)) {}
  ~SignalLED() override {
    state_ = defaultState();
    // By now the derived part of an emulation is gone, so only the housing gets its default and
    // the display is left alone.
    sendHousing(state_);
  }

  StatusCode SetLEDs(uint32_t mask) override {
    state_ = mask & available_;
    return sendHousing(state_);
  }
  StatusCode GetLEDs(uint32_t* leds) override {
    std::string answer;
    StatusCode code = parts::SendText(transport_, "sl", &answer, false);
    if (code == STATUS_OK)
      state_ = static_cast<uint32_t>(std::strtoul(answer.c_str(), nullptr, 16)) & available_;
    // After a failed read the last known mask is still handed out, along with the error code.
    if (leds) *leds = state_;
    return code;
  }
  StatusCode GetAvailableLEDs(uint32_t* leds) override {
    if (leds) *leds = available_;
    return STATUS_OK;
  }
  StatusCode SwitchOn(uint32_t bits) override { return SetLEDs(state_ | bits); }
  StatusCode SwitchOff(uint32_t bits) override { return SetLEDs(state_ & ~bits); }
  int32_t GetType() override { return type_; }
  StatusCode Reset() override {
    state_ = defaultState();
    return sendHousing(state_);
  }
  StatusCode ResetState() override {
    Reset();
    return STATUS_OK;
  }

 protected:
  uint32_t defaultState() const {
    bool housing = type_ == SIGNAL_LED_ORVA || type_ == SIGNAL_LED_DISPLAY_EMULATION ||
                   type_ == SIGNAL_LED_DISPLAY_EMULATION_1000PPI;
    // Gives 0x3 for the three housing types, whose masks all include bits 0 and 1, and 0 for the
    // status type.
    return housing ? (available_ & 0x3) : 0;
  }
  StatusCode sendHousing(uint32_t bits) {
    return parts::Send(transport_, parts::Format("sl %lx", static_cast<unsigned long>(bits)));
  }

  device_io::Device* transport_;
  int32_t type_;
  uint32_t available_;
  uint32_t state_ = 0;
};

// Symbol value of a group in one frame: the first of its two bits that is set wins.
int32_t groupValue(uint32_t m, int bitFirst, int32_t valueFirst, int bitSecond, int32_t valueSecond) {
  if (m & (1u << bitFirst)) return valueFirst;
  if (m & (1u << bitSecond)) return valueSecond;
  return 0;
}

class SignalLEDEmulationOnDisplay : public SignalLED {
 public:
  SignalLEDEmulationOnDisplay(device_io::Device* transport, int32_t type, IDisplay* display)
      : SignalLED(transport, type), display_(display) {}

  StatusCode SetLEDs(uint32_t mask) override {
    if (!display_) return ERR_DEVICE_INVALID_STATE;
    state_ = mask & available_;
    const uint32_t m = state_;
    // Bits 4 and 6 together (0x50) give the third argument the value 3, since bit 4 is tested
    // first; bit 6 alone (0x40) gives 2.
    StatusCode code = display_->ShowLEDs(
        static_cast<int32_t>((m >> 8) & 1), static_cast<int32_t>((m >> 9) & 1), groupValue(m, 4, 3, 6, 2),
        groupValue(m, 5, 3, 7, 2), groupValue(m, 2, 5, 10, 4), groupValue(m, 3, 5, 11, 4));
    // A negative result ends the call before the housing is changed; a positive one counts as
    // success.
    if (code < 0) return code;
    return sendHousing(state_ & 0x3);
  }
  StatusCode GetLEDs(uint32_t* leds) override {
    if (!display_) return ERR_DEVICE_INVALID_STATE;
    if (leds) *leds = state_;
    return STATUS_OK;
  }
  StatusCode Reset() override {
    SignalLED::Reset();
    return STATUS_OK;
  }
  StatusCode ResetState() override {
    // Nothing is sent; the next SwitchOn simply starts from an empty mask.
    state_ = 0;
    return STATUS_OK;
  }

 private:
  IDisplay* display_;
};

}  // namespace

ISignalLED* CreateSignalLED(device_io::Device* transport, int32_t signalLEDType, IDisplay* display) {
  switch (signalLEDType) {
    case SIGNAL_LED_ORVA:
    case SIGNAL_LED_STATUS:
      return new SignalLED(transport, signalLEDType);
    case SIGNAL_LED_DISPLAY_EMULATION:
    case SIGNAL_LED_DISPLAY_EMULATION_1000PPI:
      return new SignalLEDEmulationOnDisplay(transport, signalLEDType, display);
    default:
      return nullptr;
  }
}

}  // namespace ORVA
