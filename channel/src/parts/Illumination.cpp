/*
 * Switches LEDs through a bit mask and reads or sets the illumination level through a configured
 * command. Enable reads the current mask, changes its own bits and writes it back; Set confirms
 * its work by calling Get. Access to the level needs a raised access level, the LED mask does not.
 */
#include "channel/Illumination.h"

#include <chrono>
#include <thread>

#include "parts/FirmwareCommand.h"
#include "parts/StoreGuard.h"
#include "scanner/AccessLevel.h"

namespace ORVA {

StatusCode Illumination::Enable(bool on) {
  uint32_t leds = 0;
  StatusCode code = part_command::SendHex(comm_, "led", &leds);
  if (code != STATUS_OK) return code;
  // LEDs outside the configured mask keep their state: with 0x05 lit and a mask of 0x02, on gives
  // 0x07 and off leaves 0x05.
  uint32_t mask = on ? (leds | config_.ledMask) : (leds & ~static_cast<uint32_t>(config_.ledMask));
  code = SetLedMask(mask);
  // The pause also follows a failed command, whose code is still returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(settlePauseMs_));
  return code;
}

StatusCode Illumination::SetLedMask(uint32_t mask) {
  return part_command::Send(comm_, part_command::Format("led %lx", static_cast<unsigned long>(mask)));
}

bool Illumination::IsEnabled() {
  uint32_t leds = 0;
  // A failed query reads as off, so false does not prove that the LEDs are dark.
  if (part_command::SendHex(comm_, "led", &leds) != STATUS_OK) return false;
  // With a mask of 0xFF one lit LED is enough. Any other mask needs all its bits: 0x02 does not
  // satisfy 0x06.
  if (config_.ledMask == 0xFF) return leds != 0;
  return (leds & config_.ledMask) == config_.ledMask;
}

StatusCode Illumination::Get(int32_t* level) {
  AccessLevelGuard access(comm_);
  StatusCode code = access.Raise(4);
  if (code != STATUS_OK) return code;
  uint32_t value = 0;
  if ((code = part_command::SendHex(comm_, config_.command, &value)) != STATUS_OK) return code;
  code = access.Lower();
  // Written only after the level was lowered again, so any error leaves the caller's variable
  // alone.
  if (code == STATUS_OK) *level = static_cast<int32_t>(value);
  return code;
}

StatusCode Illumination::Set(int32_t level, bool storeAsDefault) {
  AccessLevelGuard access(comm_);
  StatusCode code = access.Raise(4);
  if (code != STATUS_OK) return code;
  uint32_t value = static_cast<uint32_t>(level);
  // Legacy firmware takes a stored level only with its guard in the upper half.
  if (storeAsDefault && config_.storeMode == 0)
    value = (store_guard::Value(access_words::Secret::IlluminationStoreGuard) << 16) | (value & 0xFFFF);
  code = part_command::Send(
      comm_, part_command::Format("%s %lx", config_.command.c_str(), static_cast<unsigned long>(value)));
  if (code != STATUS_OK) return code;
  // Store mode 1 stores in a second step, by the command name with a leading exclamation mark and
  // no value, once the level has been accepted.
  if (storeAsDefault && config_.storeMode == 1) {
    if ((code = part_command::Send(comm_, "!" + config_.command)) != STATUS_OK) return code;
  }
  int32_t readBack = 0;
  // The device must report exactly the requested level, otherwise the call fails. Get raises and
  // lowers the access level on its own.
  if ((code = Get(&readBack)) != STATUS_OK) return code;
  if (readBack != level) return ERR_DEVICE_IO;
  return access.Lower();
}

}  // namespace ORVA
