/*
 * Reads and sets the shutter value through the configured command, and reads the default and upper
 * limit from device registers. Set changes the current value and, on request, goes on to store(),
 * which makes it the default under a raised access level. That storing takes two steps, a flag and
 * then the value, and the flag is put back if the second step fails.
 */
#include "channel/Shutter.h"

#include "device_io/Device.h"
#include "parts/FirmwareCommand.h"
#include "parts/StoreGuard.h"
#include "scanner/AccessLevel.h"

namespace ORVA {

StatusCode Shutter::Get(int32_t* value) {
  uint32_t answer = 0;
  StatusCode code = part_command::SendHex(comm_, config_.command, &answer);
  if (code == STATUS_OK) *value = static_cast<int32_t>(answer);
  return code;
}

StatusCode Shutter::GetDefault(int32_t* value) {
  uint16_t word = 0;
  int result = comm_->ReadWord(config_.defaultRegisterLow, config_.defaultRegisterHigh, &word);
  if (result != 0) return result;
  *value = word;
  return STATUS_OK;
}

int32_t Shutter::GetUpperLimit() {
  if (!config_.limitFromRegisters) return config_.upperLimit;
  uint16_t word = 0;
  // A failed read falls back to the configured limit, so the caller gets no sign of the error.
  if (comm_->ReadWord(config_.limitRegisterLow, config_.limitRegisterHigh, &word) != 0)
    return config_.upperLimit;
  return word;
}

// Sends the stored default as the current value; nothing is stored again.
StatusCode Shutter::SetDefault() {
  int32_t value = 0;
  StatusCode code = GetDefault(&value);
  if (code != STATUS_OK) return code;
  return part_command::Send(
      comm_, part_command::Format("%s %lx", config_.command.c_str(), static_cast<unsigned long>(value)));
}

StatusCode Shutter::Set(int32_t value, bool storeAsDefault) {
  StatusCode code = part_command::Send(
      comm_, part_command::Format("%s %lx", config_.command.c_str(),
                                  static_cast<unsigned long>(static_cast<uint32_t>(value))));
  if (code != STATUS_OK || !storeAsDefault) return code;
  // The value must have been sent before this call, since store() does not receive it.
  return store();
}

StatusCode Shutter::store() {
  AccessLevelGuard access(comm_);
  uint32_t saved = 0xFFFFFFFFu;
  // Tells a flag word that was really read from the initial filler, so that the filler is never
  // written back.
  bool savedRead = false;
  StatusCode code = access.Raise(4);
  if (code == STATUS_OK) {
    code = part_command::SendHex(comm_, "ini1", &saved);
    savedRead = code == STATUS_OK;
  }
  const std::string marked = part_command::Format("ini1 %lx", static_cast<unsigned long>(saved | kStoredBit));
  if (code == STATUS_OK) code = part_command::Send(comm_, marked);
  if (code == STATUS_OK) {
    // The mode selects how the device is told to store: the command with a guard word, the command
    // prefixed with "!", or the flag word sent once more.
    if (config_.storeMode == 0)
      code = part_command::Send(
          comm_, config_.command + " " + store_guard::Text(access_words::Secret::ShutterStoreGuard));
    else if (config_.storeMode == 1)
      code = part_command::Send(comm_, "!" + config_.command);
    else
      code = part_command::Send(comm_, marked);
  }
  if (code == STATUS_OK) return access.Lower();
  // The flag says a stored value exists: take it back when the value did not get stored.
  if (savedRead)
    part_command::Send(comm_, part_command::Format("ini1 %lx", static_cast<unsigned long>(saved)));
  access.Lower();
  // Whichever step failed, the caller sees this one code.
  return ERR_DEVICE_WRITE_PARAM;
}

}  // namespace ORVA
