/*
 * Reads the heater's state and temperatures from byte registers named in the configuration, and
 * returns the code of the first read that fails.
 */
#include "channel/Heater.h"

#include "device_io/Device.h"

namespace ORVA {

StatusCode Heater::GetState(int32_t* state, bool* enabled) {
  uint8_t stateByte = 0, enableByte = 0;
  int result = comm_->ReadByte(config_.stateRegister, &stateByte);
  if (result != 0) return result;
  // Both reads come before either output is written. Enabled needs all bits of the mask: 0x02 does
  // not satisfy a mask of 0x06.
  if ((result = comm_->ReadByte(config_.enableRegister, &enableByte)) != 0) return result;
  *state = stateByte;
  *enabled = (enableByte & config_.enableMask) == config_.enableMask;
  return STATUS_OK;
}

StatusCode Heater::GetTemperatures(int32_t* t1, int32_t* t2, int32_t* t3) {
  const uint8_t registers[3] = {config_.temperatureRegister1, config_.temperatureRegister2,
                                config_.temperatureRegister3};
  int32_t* outputs[3] = {t1, t2, t3};
  // Outputs are filled one by one, so if the second read fails, t1 is already new while t2 and t3
  // are unchanged.
  for (int i = 0; i < 3; ++i) {
    uint8_t value = 0;
    int result = comm_->ReadByte(registers[i], &value);
    if (result != 0) return result;
    *outputs[i] = value;
  }
  return STATUS_OK;
}

}  // namespace ORVA
