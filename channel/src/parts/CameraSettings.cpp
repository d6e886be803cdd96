/*
 * Sets and reads the amplifier gain and offset of a sensor channel through text commands named in
 * the configuration, and fetches the version of the camera FPGA. Setters raise the access level,
 * send through sendSetting and lower the level again; the getters with a channel go through
 * readChannel and leave the level alone. In these calls an empty command name is answered with
 * ERR_NO_HARDWARE_SUPPORT.
 */
#include "channel/CameraSettings.h"

#include <cstdlib>

#include "parts/FirmwareCommand.h"
#include "parts/StoreGuard.h"
#include "scanner/AccessLevel.h"

namespace ORVA {

namespace {

// Sends the setting and, when storing, the store command; the level is raised already.
StatusCode sendSetting(device_io::Device* comm, const CameraSettingsConfig& config,
                       const std::string& command, uint8_t channel, uint32_t value, bool storeAsDefault) {
  // Both numbers go out in hexadecimal: for channel 2 and value 26 the command name is followed by
  // 2 1a.
  const std::string setting = part_command::Format("%s %x %x", command.c_str(), channel, value);
  StatusCode code = part_command::Send(comm, setting);
  if (code != STATUS_OK || !storeAsDefault) return code;
  // Store mode 0 repeats the command with the guard text in place of the value. Any other mode
  // stores by sending the same setting a second time.
  if (config.storeMode == 0)
    return part_command::Send(
        comm, part_command::Format("%s %x %s", command.c_str(), channel,
                                   store_guard::Text(access_words::Secret::CameraStoreGuard).c_str()));
  return part_command::Send(comm, setting);
}

// "<command> <channel>" with a hexadecimal answer, after the channel and command checks.
StatusCode readChannel(device_io::Device* comm, const CameraSettingsConfig& config,
                       const std::string& command, uint8_t channel, uint32_t* answer) {
  if (channel > config.sensorChannelCount) return ERR_INVALID_PARAM_VALUE;
  if (command.empty()) return ERR_NO_HARDWARE_SUPPORT;
  return part_command::SendHex(comm, part_command::Format("%s %x", command.c_str(), channel), answer);
}

}  // namespace

StatusCode CameraSettings::SetSensorAmpGain(uint8_t channel, int32_t value, bool storeAsDefault) {
  if (channel > config_.sensorChannelCount) return ERR_INVALID_PARAM_VALUE;
  if (config_.gainCommand.empty()) return ERR_NO_HARDWARE_SUPPORT;
  AccessLevelGuard access(comm_);
  // The raised level has to cover the store command as well as the setting, so it is lowered only
  // after sendSetting returns.
  StatusCode code = access.Raise(4);
  if (code != STATUS_OK) return code;
  code =
      sendSetting(comm_, config_, config_.gainCommand, channel, static_cast<uint32_t>(value), storeAsDefault);
  if (code != STATUS_OK) return code;
  // A failure to lower the level becomes the result, although the gain has been accepted by then.
  return access.Lower();
}

StatusCode CameraSettings::GetSensorAmpGain(uint8_t channel, int32_t* value) {
  uint32_t answer = 0;
  StatusCode code = readChannel(comm_, config_, config_.gainCommand, channel, &answer);
  // The caller's value stays as it was when the command fails.
  if (code == STATUS_OK) *value = static_cast<int32_t>(answer);
  return code;
}

StatusCode CameraSettings::GetSensorAmpGain(int32_t* value) {
  if (config_.gainCommand == NO_FW_CMD) return ERR_NO_HARDWARE_SUPPORT;
  uint32_t answer = 0;
  StatusCode code = part_command::SendHex(comm_, config_.secondGainCommand, &answer);
  if (code == STATUS_OK) *value = static_cast<int32_t>(answer);
  return code;
}

// The offset travels as seven bits of magnitude with the sign in bit 7: 5 becomes 0x05 and -5
// becomes 0x85. Larger magnitudes lose their upper bits, so 200 goes out as 0x48, which is 72.
// Negating in 64 bits keeps the smallest 32-bit value well defined.
StatusCode CameraSettings::SetSensorAmpOffset(uint8_t channel, int32_t value, bool storeAsDefault) {
  if (channel > config_.sensorChannelCount) return ERR_INVALID_PARAM_VALUE;
  AccessLevelGuard access(comm_);
  StatusCode code = access.Raise(4);
  if (code != STATUS_OK) return code;
  if (config_.offsetCommand.empty()) return ERR_NO_HARDWARE_SUPPORT;
  // Sign and magnitude in eight bits.
  uint32_t encoded = value < 0 ? ((static_cast<uint32_t>(-static_cast<int64_t>(value)) & 0x7F) | 0x80)
                               : (static_cast<uint32_t>(value) & 0x7F);
  code = sendSetting(comm_, config_, config_.offsetCommand, channel, encoded, storeAsDefault);
  if (code != STATUS_OK) return code;
  return access.Lower();
}

StatusCode CameraSettings::GetSensorAmpOffset(uint8_t channel, int32_t* value) {
  uint32_t answer = 0;
  StatusCode code = readChannel(comm_, config_, config_.offsetCommand, channel, &answer);
  if (code != STATUS_OK) return code;
  // Reverses the encoding of the setter: 0x85 gives -5, and 0x80 gives 0. Bits above the lowest
  // eight are ignored.
  int32_t magnitude = static_cast<int32_t>(answer & 0x7F);
  *value = (answer & 0x80) ? -magnitude : magnitude;
  return STATUS_OK;
}

StatusCode CameraSettings::GetVersionOfCameraFPGA(std::string* version) {
  if (config_.fpgaVersionCommand.empty()) return ERR_NO_HARDWARE_SUPPORT;
  // SendText assigns version only when the command succeeds.
  return part_command::SendText(comm_, config_.fpgaVersionCommand, version);
}

}  // namespace ORVA
