#pragma once
// What the firmware's commands act on: identity, access level, stored state, register block and
// the image stream of one scanner.
#include <array>
#include <cstdint>
#include <string>

#include "sim/camera_modes.h"
#include "sim/channel_parts.h"
#include "sim/correction_image.h"
#include "sim/correction_switches.h"
#include "sim/device_state.h"
#include "sim/factory_data.h"
#include "sim/firmware_version.h"
#include "sim/halvik_factory.h"
#include "sim/models.h"
#include "sim/r5q4_models.h"
#include "sim/state_file.h"
#include "sim/ui_state.h"

namespace sim {

// The image stream as the commands drive it.
class StreamControl {
 public:
  virtual ~StreamControl() = default;
  virtual void StartStreaming() = 0;
  virtual void StopStreaming() = 0;
  virtual std::string GeometryAnswer() const = 0;
  // The firmware wrote the register block ("cw"); the stream looks at what concerns it.
  virtual void RegistersChanged() {}
  // The frame rate setting "fsh" reads and writes (0: the stream has none).
  virtual uint32_t FrameRate() const { return 0; }
  virtual void SetFrameRate(uint32_t) {}
  // "cam" chose a camera mode: the stream paces its frames by the mode's frame time.
  virtual void CameraModeChanged(const CameraMode&) {}
  // "ss" started a micro-scan: its sub-frames begin with the next frame.
  virtual void ScanStarted() {}
  // A command ran (the firmware still held): what the frames to come show may have changed.
  virtual void CommandRan() {}
};

class ScannerContext {
 public:
  ScannerContext(const Model& model, std::string usbSerial, StateFile& state, StreamControl& stream)
      : model(model), usbSerial(std::move(usbSerial)), state(state), stream(stream) {
    StartChannelParts(model, state, channel, registers);
    StartCamera(model, camera);
    StartFactoryData(*this);
    corrections.rowOffset = StartRowOffset(model);
    SeedHalvikFactoryBlocks(*this);
    device.normalVersion = ReadFirmwareVersion(*this);
  }

  const Model& model;
  const std::string usbSerial;  // the serial of the USB identity, fixed while plugged
  StateFile& state;
  StreamControl& stream;
  int accessLevel = 0;
  std::array<uint8_t, 256> registers{};  // the block 0xAA reads
  DeviceState device;                    // firmware running, power, status register, flash
  ChannelPartsState channel;  // heater, illumination, shutter, camera, LUT, line analyzer, scan table
  UiState ui;                 // beeper, counters, LEDs, displays, touch and keys
  CameraState camera;         // camera mode, sensor windows, single shot and scan

  // The firmware's own image corrections.
  CorrectionSwitches corrections;
  CorrectionImageState correctionImage;  // "cor", "avg", "sdi", "ctp", "ofc"

  // Keys pressed on the scanner: the "fk" answer and the key byte of the register block.
  void PressKeys(uint8_t keys);

  // The serial number the firmware reports: the stored one, else the USB serial.
  std::string SerialNumber() const;
};

}  // namespace sim
