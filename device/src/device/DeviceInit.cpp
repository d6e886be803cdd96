// Taking a scanner into use and out of it again, and the activation of its channels.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <list>
#include <memory>

#include "DeviceSession.h"
#include "channel/Channel.h"
#include "device/Device.h"
#include "device/IBeeper.h"
#include "device/IBitmapDisplay.h"
#include "device/IDisplay.h"
#include "device/IEventCounter.h"
#include "device/ISignalDisplayLED.h"
#include "device/ISignalLED.h"
#include "device/ITouchPad.h"
#include "device/IUserInput.h"
#include "device_io/Device.h"
#include "foundation/FunctionTrace.h"
#include "foundation/vlThreadSleep.h"
#include "models/ChannelFactory.h"
#include "scanner/AccessLevel.h"

namespace ORVA {
namespace {

constexpr size_t kLockNameLimit = 259;
constexpr int32_t kTftSizeValue = 64;

// Takes the pointer by reference to null it after the delete, so a part can be destroyed again, or
// before it was ever created, without harm.
template <class T>
void destroy(T*& part) {
  delete part;
  part = nullptr;
}

}  // namespace

// Negative codes undo everything done so far, while positive ones are warnings that leave the
// device in use. initialized_ is set near the end because SetPowerState, GetPowerState and
// ProgramDeviceOptions, called on the way, refuse an initialized device.
StatusCode Device::Init(bool productionMode, bool forceReset) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "Init");
  vlThread::MutexLocker locker(mutex_, kMutexTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_DEVICE_BUSY;
  // The first four characters of the path are left out. The prefix has 12 characters, so a path of
  // 252 characters gives 12 + 248 = 260, which is cut to 259. Paths that differ only after the cut
  // share a lock, as do all paths of four characters or fewer.
  std::string lockName = "Global\\ORVA_" + (devicePath_.size() > 4 ? devicePath_.substr(4) : std::string());
  if (lockName.size() > kLockNameLimit) lockName.resize(kLockNameLimit);
  if (initialized_) return result = WRN_ALREADY_INITIALIZED;

  // The scanner belongs to one process: the lock comes before anything reaches the scanner, so a
  // second process neither opens it nor writes its status register.
  auto lock = std::make_unique<vlThread::DeviceLock>(lockName);
  if (!lock->IsLocked() || !lock->Lock()) return result = ERR_DEVICE_ACTIVE;
  deviceLock_ = std::move(lock);

  // For use only once the lock is held, since it writes to the scanner. The status register is
  // cleared first, because takeDown closes the transport; if opening had failed, SetDeviceStatus
  // tries to open it for its own command. takeDown also gives the lock back.
  auto fail = [&](StatusCode code) {
    SetDeviceStatus(0);
    takeDown(true);
    return result = code;
  };
  if ((result = _CreateInterfaceObjects()) != STATUS_OK) return fail(result);
  // Fills in for a table the constructor could not build; the transport is open by now, as the
  // table needs.
  if (!configTable_) configTable_ = std::make_unique<ConfigTable>(transport_);

  int32_t status = 0;
  // An unreadable register counts as 0, which leads to the full power-up and reset below.
  if (GetDeviceStatus(&status) != STATUS_OK) status = 0;
  StatusCode code = STATUS_OK;
  // Bit 0 is the mark that a successful Init leaves in the scanner. A value of 0 or 2 means
  // power-up and reset; 1 or 3 means the scanner is already running and is reset only on request.
  if (!(status & 1)) {
    SetPowerState(1);
    code = _ResetScannerHardware();
  } else if (forceReset) {
    code = _ResetScannerHardware();
  }
  if (code < 0) return fail(code);

  // A negative requirement means there is none. With 5 required and 4 found, Init goes on and only
  // reports the warning at its end.
  const int32_t required = configTable_->GetRequiredFirmwareMinorVersion();
  const bool outdated = required >= 0 && configTable_->GetFirmwareMinorVersion() < required;
  imageSignal_.Set();

  // A missing channel gives STATUS_OK, so a scanner with just one channel, or with none, gets
  // through.
  for (uint32_t index = 0; index < 2; ++index)
    if ((code = _InitializeChannel(index, productionMode)) < 0) return fail(code);

  // The display has to come before the signal LED, which is created with display_.
  StatusCode (Device::*const steps[])() = {
      &Device::_InitializeBeeper,    &Device::_InitializeUserInput,        &Device::_InitializeDisplay,
      &Device::_InitializeSignalLED, &Device::_InitializeSignalDisplayLED, &Device::_InitializeEventCounter};
  for (auto step : steps)
    if ((code = (this->*step)()) < 0) return fail(code);

  // A positive result of the last step stays the result.
  result = code;
  if (code == STATUS_OK) {
    // A failure here becomes the result but does not undo Init: the device is still marked as
    // initialized below. It also takes precedence over the firmware warning.
    StatusCode pad = _InitializePadReplacement();
    result = pad != STATUS_OK ? pad : outdated ? WRN_OUTDATED_FIRMWARE : STATUS_OK;
  }

  // Comes after the pad replacement, which may still change and save an option. takeDown releases
  // it again.
  configTable_->SetLocked(true);
  initialized_ = true;
  if (GetDeviceStatus(&status) != STATUS_OK) status = 0;
  // Reading first keeps the other bits: 4 becomes 5. Another Init then sees that the scanner is
  // already running.
  SetDeviceStatus(status | 1);
  return result;
}

// Pointers handed out by the getters are dead after this. The signal LED goes before the display
// it was created with.
void Device::destroyParts() {
  destroy(beeper_);
  destroy(userInput_);
  destroy(touchPad_);
  destroy(signalLED_);
  destroy(signalDisplayLED_);
  destroy(display_);
  destroy(bitmapDisplay_);
  destroy(eventCounter_);
  destroy(channels_[0]);
  destroy(channels_[1]);
}

StatusCode Device::Exit() {
  return takeDown(false);
}

// With final false, a channel that does not stop ends the attempt and leaves the device usable.
// With final true, the parts are deleted and the transport closed regardless, and the channel's
// error is still returned. In both cases a mutex that cannot be had in time means that nothing is
// touched.
StatusCode Device::takeDown(bool final) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "Exit");
  vlThread::MutexLocker locker(mutex_, kExitMutexTimeoutMs);
  // Another thread still works on the parts: they are left alone.
  if (!locker.IsLocked()) return result = ERR_DEVICE_BUSY;
  // The active channel first: one whose stream did not stop stays as it is, with the rest of the
  // device, so that the next Exit tries again.
  Channel* active = activeChannel();
  StatusCode code = active ? active->Exit() : STATUS_OK;
  for (Channel* c : channels_) {
    if (code < 0) break;
    if (c && c != active) code = c->Exit();
  }
  if (code < 0 && !final) return result = code;
  const bool wasInitialized = initialized_;
  // The parts were created with the transport and are deleted while it still exists and before it
  // is closed.
  destroyParts();
  // The transport's answer counts for a device in use; a failed Init's undoing has its own reason.
  const StatusCode closed = _DestroyInterfaceObjects();
  if (code >= 0 && wasInitialized) code = closed;
  if (configTable_) configTable_->SetLocked(false);
  imageSignal_.Reset();
  // Released only after the transport is closed, so another process cannot take the scanner while
  // this one still has it open.
  if (deviceLock_) deviceLock_->Unlock();
  deviceLock_.reset();
  initialized_ = false;
  // Positive codes from the channels or the transport are not passed on; callers see an error or
  // STATUS_OK.
  return result = code < 0 ? code : STATUS_OK;
}

// Expects an open transport. The configuration table chooses the method, and without a table the
// operation mode is used.
StatusCode Device::_ResetScannerHardware() {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_INTERNAL, &result, "_ResetScannerHardware");
  if (!transport_ || !transport_->IsOpen()) return result = ERR_DEVICE_IO;
  switch (configTable_ ? configTable_->GetResetMethod() : RESET_BY_OPERATION_MODE) {
    case RESET_BY_OPERATION_MODE:
      result = _SetOperationMode(OPERATION_MODE_NORMAL, true);
      break;
    case RESET_BY_POWER_STATE: {
      int32_t on = 0;
      // If the state cannot be read, on stays 0 and the plain normal mode is chosen.
      GetPowerState(&on);
      result = _SetOperationMode(on ? OPERATION_MODE_NORMAL_RESTARTED : OPERATION_MODE_NORMAL, true);
      break;
    }
    case RESET_BY_COMMANDS: {
      std::list<ResetCommand> commands;
      configTable_->GetResetCommands(commands);
      for (const auto& c : commands) {
        // No status byte is asked for, so only the transport result is judged. The first failure
        // ends the sequence; otherwise each command is followed by its own delay before the next
        // is sent.
        result = StatusFromComm(
            transport_->ExecuteCmd(c.command.c_str(), nullptr, device_io::ANSWER_NONE, nullptr));
        if (result != STATUS_OK) break;
        vlThread::Sleep(c.delayMs);
      }
      break;
    }
    default:
      result = ERR_NOT_SUPPORTED;
  }
  if (result < 0) return result;
  // Init checked the link speed before the reset, so it is checked again here. A slower link
  // replaces any result that is not negative.
  if (!transport_ || !transport_->IsHighSpeed()) return result = STATUS_NOT_HIGH_SPEED;
  return result;
}

StatusCode Device::_InitializeChannel(uint32_t index, bool productionMode) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_INTERNAL, &result, "_InitializeChannel", "%s, %lu, %d",
                         serialNumber_.c_str(), static_cast<unsigned long>(index), productionMode ? 1 : 0);
  if (index >= 2) return result = ERR_INVALID_PARAM_VALUE;
  destroy(channels_[index]);
  // A type without a builder gives no channel, which is no error; a model whose channel could not
  // be assembled is one, and fails the Init rather than leaving the index silently empty.
  StatusCode built = STATUS_OK;
  IChannel* made =
      ChannelFactory::CreateInstance(transport_, configTable_->GetChannelType(index), productionMode,
                                     index == 0 ? 2 : 4, configTable_.get(), &built);
  if (!made) return result = built;
  // The device works with Channel, not just the interface. An object of another class is deleted
  // here, as nothing else would own it.
  channels_[index] = dynamic_cast<Channel*>(made);
  if (!channels_[index]) {
    delete made;
    return result = ERR_NOT_SUPPORTED;
  }
  // The channel is stored before its Init, so if that fails, takeDown finds it and deletes it. It
  // receives the address of a member, so it must not outlive the device.
  return result = channels_[index]->Init(&imageSignal_);
}

// A null beeper is not an error here; GetBeeper would then hand out null with STATUS_OK. The user
// input and event counter steps treat their parts the same way.
StatusCode Device::_InitializeBeeper() {
  destroy(beeper_);
  beeper_ = CreateBeeper(transport_, configTable_->GetBeeperType());
  return STATUS_OK;
}

StatusCode Device::_InitializeUserInput() {
  destroy(touchPad_);
  destroy(userInput_);
  const int32_t type = configTable_->GetUserInputType();
  // Both parts are made from the same type number, and each factory judges it for itself.
  touchPad_ = CreateTouchPad(transport_, type, configTable_->GetTouchPadSize(),
                             configTable_->GetTouchPadConfigValue());
  userInput_ = CreateUserInput(transport_, type);
  return STATUS_OK;
}

StatusCode Device::_InitializeDisplay() {
  destroy(display_);
  destroy(bitmapDisplay_);
  const int32_t type = configTable_->GetDisplayType();
  bitmapDisplay_ = CreateBitmapDisplay(transport_, type, configTable_->GetBitmapDisplaySize(),
                                       configTable_->GetBitmapDisplayConfigValue());
  // The two displays exclude each other: with a bitmap display, display_ stays null, and the
  // signal LED is then created without one.
  if (!bitmapDisplay_) {
    // Kept whatever its start-up gives: the LED emulation draws on it.
    display_ = CreateDisplayTFT(transport_, type, kTftSizeValue);
    StartDisplayTFT(display_);
  }
  return STATUS_OK;
}

StatusCode Device::_InitializeSignalLED() {
  destroy(signalLED_);
  signalLED_ = CreateSignalLED(transport_, configTable_->GetSignalLEDType(), display_);
  // The LED's reset decides the step, so a negative code from it fails the whole Init, while a
  // scanner without the LED passes.
  return signalLED_ ? signalLED_->Reset() : STATUS_OK;
}

StatusCode Device::_InitializeSignalDisplayLED() {
  destroy(signalDisplayLED_);
  // There is no separate type for this part: the signal LED type selects it.
  signalDisplayLED_ = CreateSignalDisplayLED(transport_, configTable_->GetSignalLEDType());
  return STATUS_OK;
}

StatusCode Device::_InitializeEventCounter() {
  destroy(eventCounter_);
  eventCounter_ = CreateEventCounter(transport_, configTable_->GetEventCounterType());
  return STATUS_OK;
}

// Brings the stored surface option into line with the pad record in the FRAM. Where the option is
// not 2, or the FRAM is absent or unreadable, it changes nothing and returns STATUS_OK.
StatusCode Device::_InitializePadReplacement() {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_INTERNAL, &result, "_InitializePadReplacement");
  uint8_t replacement = 0;
  if (configTable_->GetDeviceOption(DEVICE_OPTION_SCANNER_PAD_REPLACEMENT, &replacement) != STATUS_OK ||
      replacement != 2)
    return result;
  uint8_t surface = 0;
  if (configTable_->GetDeviceOption(DEVICE_OPTION_SCANNER_SURFACE, &surface) != STATUS_OK) surface = 0;
  IFram* fram = configTable_->GetFram();
  uint8_t kind = 0;
  uint32_t fittedCount = 0, limit = 0;
  boost::posix_time::ptime fitted, due;
  if (!fram || fram->Read(&kind, &fittedCount, &fitted, &limit, &due) != STATUS_OK) return result;
  // Zero stands for no change. No fitting date but a silicone surface gives glass; a fitting date
  // with another surface gives silicone. The two remaining combinations already agree.
  uint8_t wanted = 0;
  if (fitted.is_not_a_date_time() && surface == SCANNER_SURFACE_SILICONE_PAD)
    wanted = SCANNER_SURFACE_GLASS;
  else if (!fitted.is_not_a_date_time() && surface != SCANNER_SURFACE_SILICONE_PAD)
    wanted = SCANNER_SURFACE_SILICONE_PAD;
  if (!wanted) return result;
  if ((result = configTable_->SetDeviceOption(DEVICE_OPTION_SCANNER_SURFACE, wanted)) != STATUS_OK)
    return result;
  // Saves the changed option to the scanner, which is possible because Init has not set
  // initialized_ yet.
  ProgramDeviceOptions();
  return result;
}

// Also answers false when the mutex is busy or before Init has made the channels, so false does
// not prove that the mode is unsupported.
bool Device::IsCaptureModeSupported(int32_t captureMode) {
  vlThread::MutexLocker locker(mutex_, kExitMutexTimeoutMs);
  if (!locker.IsLocked()) return false;
  for (Channel* c : channels_)
    if (c && c->IsCaptureModeSupported(captureMode)) return true;
  return false;
}

// Takes no lock, so the caller must hold the mutex. The SetActiveChannel overloads deactivate the
// old channel before activating another, so the first active one found is the only one expected.
Channel* Device::activeChannel() {
  for (Channel* c : channels_)
    if (c && c->IsActive()) return c;
  return nullptr;
}

// No active channel counts as success, which spares the callers a test.
StatusCode Device::deactivate(Channel* active) {
  if (!active) return STATUS_OK;
  // A channel that could not stop stays active, and no second channel is activated beside it.
  const StatusCode code = active->DeActivate();
  if (code < 0) trace_.Error("the active channel did not deactivate: %d", code);
  return code < 0 ? code : STATUS_OK;
}

// Keeps the active channel if it supports the modes, so no stop and restart is needed. During a
// capture the call is refused, and out is not touched.
StatusCode Device::SetActiveChannel(IChannel** out, const std::vector<int32_t>& captureModes) {
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return session.status();
  Channel* active = activeChannel();
  if (active) {
    if (active->IsCapturing()) return ERR_CAPTURE_IN_PROGRESS;
    if (active->AreCaptureModesSupported(captureModes)) {
      if (out) *out = active;
      return STATUS_OK;
    }
  }
  Channel* found = nullptr;
  // The search comes before the deactivation, so a request that no channel can meet leaves the old
  // one active. If both channels fit, index 0 wins.
  for (Channel* c : channels_)
    if (!found && c && c->AreCaptureModesSupported(captureModes)) found = c;
  if (!found) {
    if (out) *out = nullptr;
    return ERR_CHANNEL_INVALID_CAPTURE_MODE;
  }
  if (StatusCode stopped = deactivate(active); stopped < 0) {
    if (out) *out = nullptr;
    return stopped;
  }
  StatusCode code = found->Activate();
  // Any code other than STATUS_OK gives a null channel, so callers should check both.
  if (out) *out = code == STATUS_OK ? found : nullptr;
  return code;
}

StatusCode Device::SetActiveChannel(IChannel** out, CaptureMode captureMode) {
  return SetActiveChannel(out, std::vector<int32_t>{captureMode});
}

StatusCode Device::SetActiveChannel(IChannel** out, int32_t channelIndex) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "SetActiveChannel", "%s, %d",
                         serialNumber_.c_str(), channelIndex);
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return result = session.status();
  if (Channel* active = activeChannel()) {
    if (active->IsCapturing()) return result = ERR_CAPTURE_IN_PROGRESS;
    // Unlike the capture mode overload, this stops the active channel even when it is the one
    // asked for, and it is then activated afresh.
    if ((result = deactivate(active)) < 0) {
      if (out) *out = nullptr;
      return result;
    }
  }
  if (channelIndex != 0 && channelIndex != 1) return result = ERR_INVALID_PARAM_VALUE;
  // An index without a channel is no error: nothing is active afterwards, and the caller gets null
  // with STATUS_OK.
  Channel* channel = channels_[channelIndex];
  if (channel && (result = channel->Activate()) != STATUS_OK) {
    if (out) *out = nullptr;
    return result;
  }
  ft.Printf(TRACE_INTERNAL, "Channel= %s",
            channel ? ChannelTypeToString(channel->GetChannelType()).c_str() : "NONE");
  if (out) *out = channel;
  return result;
}

StatusCode Device::SetActiveChannel(IChannel** out, ChannelType channelType) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "SetActiveChannel", "%s, %s",
                         serialNumber_.c_str(), ChannelTypeToString(channelType).c_str());
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return result = session.status();
  Channel* active = activeChannel();
  // A channel of the wanted type that is already active is returned as it is, without being
  // activated again.
  if (active && active->GetChannelType() == channelType) {
    if (out) *out = active;
    return result;
  }
  if ((result = deactivate(active)) < 0) {
    if (out) *out = nullptr;
    return result;
  }
  // Tells a device that has no channels at all from one that merely lacks the requested type.
  if (!channels_[0] && !channels_[1]) return result = ERR_NO_CHANNEL;
  Channel* found = nullptr;
  for (Channel* c : channels_)
    if (!found && c && c->GetChannelType() == channelType) found = c;
  if (!found) return result = ERR_NO_MATCHING_CHANNEL;
  if (!found->IsActive()) result = found->Activate();
  if (out) *out = result == STATUS_OK ? found : nullptr;
  return result;
}

StatusCode Device::DeActivateChannel() {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "DeActivateChannel");
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return result = session.status();
  Channel* active = activeChannel();
  // Tested here because deactivate would report success for null.
  if (!active) return result = ERR_CHANNEL_NOT_ACTIVE;
  return result = deactivate(active);
}

StatusCode Device::GetActiveChannel(IChannel** out) {
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return session.status();
  // No active channel gives null with STATUS_OK.
  if (out) *out = activeChannel();
  return STATUS_OK;
}

// Only looks the channel up and activates nothing. When none matches, out keeps its old value.
StatusCode Device::GetChannel(IChannel** out, int32_t channelType) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "GetChannel", "%s, %s", serialNumber_.c_str(),
                         ChannelTypeToString(channelType).c_str());
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return result = session.status();
  for (Channel* c : channels_) {
    if (c && c->GetChannelType() == channelType) {
      if (out) *out = c;
      return result;
    }
  }
  return result = (!channels_[0] && !channels_[1]) ? ERR_NO_CHANNEL : ERR_NO_MATCHING_CHANNEL;
}

}  // namespace ORVA
