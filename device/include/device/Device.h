#pragma once
// One scanner of the device list: the firmware command discipline (device mutex, transport opened
// on demand), identity, power and dates, operation modes and firmware programming.
#include <memory>
#include <string>

#include "device/IDevice.h"
#include "foundation/DeviceLock.h"
#include "foundation/SyncSignal2.h"
#include "foundation/TraceChannel.h"
#include "foundation/vlThreadMutex.h"
#include "scanner/ConfigTable.h"

namespace ORVA {

class Channel;

class Device : public IDevice {
 public:
  Device(int32_t interfaceType, const std::string& devicePath, device_io::Device* transport);
  ~Device() override;

  StatusCode Init(bool productionMode, bool forceReset) override;
  StatusCode Exit() override;
  bool IsInitialized() override { return initialized_; }
  bool IsCaptureModeSupported(int32_t captureMode) override;
  bool IsBootMode() override;
  bool IsAvailable() override;
  StatusCode SetPowerState(int32_t on) override;
  StatusCode GetPowerState(int32_t* on) override;
  StatusCode GetProductName(std::string& name) override;
  StatusCode GetManufacturerName(std::string& name) override;
  StatusCode GetSerialNumber(std::string& serial) override;
  StatusCode SetSerialNumber(const std::string& serial) override;
  StatusCode GetFirmwareVersion(std::string& version) override;
  StatusCode GetRevision(std::string& revision) override;
  StatusCode GetDisplayVersion(std::string& version) override;
  StatusCode GetDeviceId(int32_t* id) override;
  StatusCode SetDeviceId(int32_t id) override;
  StatusCode GetProductionDate(struct tm* date) override;
  StatusCode SetProductionDate(const struct tm* date) override;
  StatusCode GetServiceDate(struct tm* date) override;
  StatusCode SetServiceDate(const struct tm* date) override;
  StatusCode SetDeviceStatus(int32_t status) override;
  StatusCode GetDeviceStatus(int32_t* status) override;
  StatusCode ExecuteCommand(const std::string& command, std::string& answer) override;
  StatusCode ReadDeviceDescriptor(std::vector<uint8_t>& bytes) override;
  StatusCode SetDefaultConfiguration() override;
  StatusCode GetConfigTable(IConfigTable** table) override;
  StatusCode SetActiveChannel(IChannel** channel, CaptureMode captureMode) override;
  StatusCode SetActiveChannel(IChannel** channel, const std::vector<int32_t>& captureModes) override;
  StatusCode SetActiveChannel(IChannel** channel, int32_t channelIndex) override;
  StatusCode SetActiveChannel(IChannel** channel, ChannelType channelType) override;
  StatusCode DeActivateChannel() override;
  StatusCode GetActiveChannel(IChannel** channel) override;
  StatusCode GetChannel(IChannel** channel, int32_t channelType) override;
  StatusCode GetBeeper(IBeeper** beeper) override;
  StatusCode GetUserInput(IUserInput** input) override;
  StatusCode GetTouchPad(ITouchPad** pad) override;
  StatusCode GetSignalLED(ISignalLED** led) override;
  StatusCode GetSignalDisplayLED(ISignalDisplayLED** led) override;
  StatusCode GetDisplay(IDisplay** display) override;
  StatusCode GetBitmapDisplay(IBitmapDisplay** display) override;
  StatusCode GetEventCounter(IEventCounter** counter) override;
  StatusCode GetSupportedFirmwareBlocks(std::vector<int32_t>& blocks) override;
  StatusCode ProgramFirmwareBinaryFile(const std::string& path, int32_t blockId, bool verify) override;
  StatusCode ProgramFirmwareBinaryFile(const std::string& path, int32_t blockId) override;
  StatusCode ExecuteFirmwareMacroFile(const std::string& path, int32_t runAll,
                                      const std::vector<std::string>& tags) override;
  StatusCode ProgramDeviceOptions() override;
  device_io::Device* GetCommunicationInterface() override { return transport_; }
  void SetCommunicationInterface(device_io::Device* transport) override { transport_ = transport; }
  StatusCode GetFram(IFram** fram) override;

  // Command layer.
  StatusCode _CreateCommunicationInterfaceObject();
  StatusCode _DestroyInterfaceObjects();
  StatusCode _CreateInterfaceObjects();
  StatusCode _ExecuteCommand(const std::string& command, std::string& answer);
  // Switches between boot and normal firmware and rebinds to the transport that serves the
  // scanner afterwards.
  virtual StatusCode _SetOperationMode(int32_t mode, bool force);

  // Initialisation steps.
  StatusCode _ResetScannerHardware();
  StatusCode _InitializeChannel(uint32_t index, bool productionMode);
  StatusCode _InitializeBeeper();
  StatusCode _InitializeUserInput();
  StatusCode _InitializeDisplay();
  StatusCode _InitializeSignalLED();
  StatusCode _InitializeSignalDisplayLED();
  StatusCode _InitializeEventCounter();
  StatusCode _InitializePadReplacement();

  // Time-outs of the device mutex.
  static constexpr int32_t kMutexTimeoutMs = 500;
  static constexpr int32_t kExitMutexTimeoutMs = 30000;

 private:
  class Session;
  StatusCode setDate(const char* operation, const char* command, const struct tm* date);
  StatusCode getDate(const char* operation, const char* command, struct tm* date);
  template <class T>
  StatusCode getPart(const char* operation, T* part, T** out);
  // The first channel that reports itself active, or null.
  Channel* activeChannel();
  // Deactivates active (null: nothing to do); its failure is the answer.
  StatusCode deactivate(Channel* active);
  // Exit; final (the destructor's) takes the device down also when a channel does not stop.
  StatusCode takeDown(bool final);
  void destroyParts();

 protected:
  // Set at the end of Init; protected so that a test can reach the writers of an initialised device.
  bool initialized_ = false;
  // Replaces the configuration table, so that a test can give a model no table describes.
  void _UseConfigTable(std::unique_ptr<ConfigTable> table) { configTable_ = std::move(table); }

 private:
  vlThread::Mutex mutex_;
  int32_t interfaceType_;
  std::string devicePath_;
  device_io::Device* transport_;
  std::unique_ptr<vlThread::DeviceLock> deviceLock_;
  std::string serialNumber_;
  std::unique_ptr<ConfigTable> configTable_;
  TraceChannel trace_;
  Channel* channels_[2] = {nullptr, nullptr};
  IBeeper* beeper_ = nullptr;
  IUserInput* userInput_ = nullptr;
  ITouchPad* touchPad_ = nullptr;
  ISignalLED* signalLED_ = nullptr;
  ISignalDisplayLED* signalDisplayLED_ = nullptr;
  IDisplay* display_ = nullptr;
  IBitmapDisplay* bitmapDisplay_ = nullptr;
  IEventCounter* eventCounter_ = nullptr;
  vlThread::SyncSignal2 imageSignal_{true};
};

// Lets a window program keep its window responsive while a mode switch waits.
void SetMessagePump(void (*pump)());
void PumpMessages();

}  // namespace ORVA
