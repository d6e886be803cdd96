/*
 * Defines the abstract contract through which a client drives one scanner, from initialisation
 * through identity, channels and parts to firmware programming. Operations report a StatusCode and
 * hand values back through pointer or reference parameters, while simple state queries return
 * bool. Parts such as the beeper or display are reached through getters that fill in an interface
 * pointer. The Device class implements the contract on top of a replaceable transport.
 */
#pragma once
// One attached scanner as a client sees it.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "scanner/Dates.h"
#include "scanner/EnumNames.h"
#include "scanner/StatusCode.h"

namespace device_io {
class Device;
}

namespace ORVA {

// Declarations are enough here because only pointers to these types appear; code that calls a
// part's methods must include that part's own header.
class IChannel;
class IConfigTable;
class IBeeper;
class IUserInput;
class ITouchPad;
class ISignalLED;
class ISignalDisplayLED;
class IDisplay;
class IBitmapDisplay;
class IEventCounter;
class IFram;

class IDevice {
 public:
  virtual StatusCode Init(bool productionMode, bool forceReset) = 0;
  virtual StatusCode Exit() = 0;
  // In Device this reads a flag that is set at the end of Init, so it stays false while
  // initialisation is still running.
  virtual bool IsInitialized() = 0;
  virtual bool IsCaptureModeSupported(int32_t captureMode) = 0;
  virtual bool IsBootMode() = 0;
  virtual bool IsAvailable() = 0;
  virtual StatusCode SetPowerState(int32_t on) = 0;
  virtual StatusCode GetPowerState(int32_t* on) = 0;
  virtual StatusCode GetProductName(std::string& name) = 0;
  virtual StatusCode GetManufacturerName(std::string& name) = 0;
  virtual StatusCode GetSerialNumber(std::string& serial) = 0;
  virtual StatusCode SetSerialNumber(const std::string& serial) = 0;
  virtual StatusCode GetFirmwareVersion(std::string& version) = 0;
  virtual StatusCode GetRevision(std::string& revision) = 0;
  virtual StatusCode GetDisplayVersion(std::string& version) = 0;
  virtual StatusCode GetDeviceId(int32_t* id) = 0;
  virtual StatusCode SetDeviceId(int32_t id) = 0;
  // The struct follows the C convention of years since 1900 and months from 0: 5 March 2024 is
  // tm_year 124, tm_mon 2, tm_mday 5.
  virtual StatusCode GetProductionDate(struct tm* date) = 0;
  virtual StatusCode SetProductionDate(const struct tm* date) = 0;
  virtual StatusCode GetServiceDate(struct tm* date) = 0;
  virtual StatusCode SetServiceDate(const struct tm* date) = 0;
  virtual StatusCode SetDeviceStatus(int32_t status) = 0;
  virtual StatusCode GetDeviceStatus(int32_t* status) = 0;
  virtual StatusCode ExecuteCommand(const std::string& command, std::string& answer) = 0;
  virtual StatusCode ReadDeviceDescriptor(std::vector<uint8_t>& bytes) = 0;
  virtual StatusCode SetDefaultConfiguration() = 0;
  virtual StatusCode GetConfigTable(IConfigTable** table) = 0;
  // The four forms are told apart by the argument's type: a capture mode, a list of them, a
  // channel index, a channel type.
  virtual StatusCode SetActiveChannel(IChannel** channel, CaptureMode captureMode) = 0;
  virtual StatusCode SetActiveChannel(IChannel** channel, const std::vector<int32_t>& captureModes) = 0;
  // A plain int32_t always selects this form. A capture mode or channel type kept in an int32_t
  // must be cast to its enum first, or its number is taken as a channel index.
  virtual StatusCode SetActiveChannel(IChannel** channel, int32_t channelIndex) = 0;
  virtual StatusCode SetActiveChannel(IChannel** channel, ChannelType channelType) = 0;
  virtual StatusCode DeActivateChannel() = 0;
  virtual StatusCode GetActiveChannel(IChannel** channel) = 0;
  // Here the int32_t is a channel type, unlike in SetActiveChannel, where a plain integer means an
  // index.
  virtual StatusCode GetChannel(IChannel** channel, int32_t channelType) = 0;
  virtual StatusCode GetBeeper(IBeeper** beeper) = 0;
  virtual StatusCode GetUserInput(IUserInput** input) = 0;
  virtual StatusCode GetTouchPad(ITouchPad** pad) = 0;
  virtual StatusCode GetSignalLED(ISignalLED** led) = 0;
  virtual StatusCode GetSignalDisplayLED(ISignalDisplayLED** led) = 0;
  virtual StatusCode GetDisplay(IDisplay** display) = 0;
  virtual StatusCode GetBitmapDisplay(IBitmapDisplay** display) = 0;
  virtual StatusCode GetEventCounter(IEventCounter** counter) = 0;
  virtual StatusCode GetSupportedFirmwareBlocks(std::vector<int32_t>& blocks) = 0;
  virtual StatusCode ProgramFirmwareBinaryFile(const std::string& path, int32_t blockId, bool verify) = 0;
  // A separate overload instead of a default argument, which on a virtual method would be picked
  // by the static type of the caller's pointer and not by the implementation.
  virtual StatusCode ProgramFirmwareBinaryFile(const std::string& path, int32_t blockId) = 0;
  virtual StatusCode ExecuteFirmwareMacroFile(const std::string& path, int32_t runAll,
                                              const std::vector<std::string>& tags) = 0;
  virtual StatusCode ProgramDeviceOptions() = 0;
  virtual device_io::Device* GetCommunicationInterface() = 0;
  // Device's override only replaces its stored pointer; it neither closes nor frees the previous
  // transport, so that remains the caller's concern.
  virtual void SetCommunicationInterface(device_io::Device* transport) = 0;
  virtual StatusCode GetFram(IFram** fram) = 0;
  // Virtual, so that an implementation can be deleted through an IDevice pointer.
  virtual ~IDevice() = default;
};

}  // namespace ORVA
