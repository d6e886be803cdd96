/*
 * Opens and closes the transport, exchanges text commands with the scanner and hands out its
 * parts. Text answers are read through _ExecuteCommand, whose Session locks the mutex and opens
 * the transport if it is closed. The configuration table is first built during construction, if
 * the transport opens, while the parts come from Init and go with Exit. Sessions nest within one
 * thread, so mutex_ has to let its holder lock it again.
 */
#include "device/Device.h"

#include <cstring>

#include "DeviceSession.h"
#include "device_io/Device.h"
#include "foundation/CInitTTrace.h"
#include "foundation/FunctionTrace.h"
#include "scanner/AccessLevel.h"

namespace ORVA {
namespace {

constexpr size_t kCommandAnswerSize = 1024;
// One hook for the whole process, not one per device. While it is null, PumpMessages does nothing.
void (*g_pump)() = nullptr;

}  // namespace

void SetMessagePump(void (*pump)()) {
  g_pump = pump;
}
void PumpMessages() {
  if (g_pump) g_pump();
}

Device::Device(int32_t interfaceType, const std::string& devicePath, device_io::Device* transport)
    : interfaceType_(interfaceType), devicePath_(devicePath), transport_(transport) {
  // The result is dropped: a scanner that cannot be opened now still gives a Device, but with a
  // null configTable_. This is why later methods test the table, and Init builds it if it is
  // missing.
  SetDefaultConfiguration();
  CInitTTrace::ConfigureChannel(trace_, "ORVA_Device", "", "", 0);
}

Device::~Device() {
  // The last chance: a channel that does not stop is taken down all the same.
  if (initialized_) takeDown(true);
}

StatusCode Device::_CreateCommunicationInterfaceObject() {
  FunctionTrace ft(&trace_, TRACE_INTERNAL, "_CreateCommunicationInterfaceObject");
  if (!transport_) return ERR_MEM_ALLOC;
  StatusCode code = StatusFromComm(transport_->Init());
  // A failed Init is followed by Exit, so that no half-opened transport is left for the next
  // attempt.
  if (code != STATUS_OK) _DestroyInterfaceObjects();
  return code;
}

StatusCode Device::_DestroyInterfaceObjects() {
  FunctionTrace ft(&trace_, TRACE_INTERNAL, "_DestroyInterfaceObjects");
  return transport_ ? StatusFromComm(transport_->Exit()) : STATUS_OK;
}

// Only this path insists on a high-speed link. A Session opens through
// _CreateCommunicationInterfaceObject instead, so single commands also work on a slower one.
StatusCode Device::_CreateInterfaceObjects() {
  StatusCode code = _CreateCommunicationInterfaceObject();
  if (code == STATUS_OK && !transport_->IsHighSpeed()) {
    _DestroyInterfaceObjects();
    return STATUS_NOT_HIGH_SPEED;
  }
  return code;
}

StatusCode Device::_ExecuteCommand(const std::string& command, std::string& answer) {
  Session session(*this, Session::State::Any, true);
  if (!session.ok()) return session.status();
  char buffer[kCommandAnswerSize + 1] = {};
  uint8_t status = 0;
  int transportResult = transport_->ExecuteCmd(command.c_str(), &status, device_io::ANSWER_TEXT, buffer);
  // A refusal shows as "#ERR" or as the exchange's status byte.
  StatusCode code = StatusFromCommFlag(transportResult, &status);
  // The text of a refusal still reaches the caller. After other failures the caller's string keeps
  // its old content.
  if (code == ERR_COMMAND_FAILED) answer.assign(buffer);
  if (code != STATUS_OK) return code;
  answer.assign(buffer);
  // "#ERR 5" counts as refused although the exchange succeeded; an answer shorter than four
  // characters, such as "1", simply compares unequal.
  return answer.compare(0, 4, "#ERR") == 0 ? ERR_COMMAND_FAILED : STATUS_OK;
}

StatusCode Device::ExecuteCommand(const std::string& command, std::string& answer) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "ExecuteCommand", "%s, %s",
                         serialNumber_.c_str(), command.c_str());
  return result = _ExecuteCommand(command, answer);
}

StatusCode Device::SetDefaultConfiguration() {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "SetDefaultConfiguration");
  vlThread::MutexLocker locker(mutex_, kMutexTimeoutMs);
  if (!locker.IsLocked()) return result = ERR_DEVICE_BUSY;
  if (initialized_) return result = ERR_IS_INITIALIZED;
  result = _CreateCommunicationInterfaceObject();
  if (result != STATUS_OK) return result;
  // Needs the open transport, so it stands between opening and closing. A second call deletes the
  // previous table, and pointers from GetConfigTable or GetFram must not be kept across it.
  configTable_ = std::make_unique<ConfigTable>(transport_);
  std::string serial;
  GetSerialNumber(serial);
  _DestroyInterfaceObjects();
  return result;
}

StatusCode Device::GetConfigTable(IConfigTable** table) {
  vlThread::MutexLocker locker(mutex_, kMutexTimeoutMs);
  if (!locker.IsLocked()) return ERR_DEVICE_BUSY;
  *table = configTable_.get();
  return STATUS_OK;
}

bool Device::IsBootMode() {
  return configTable_ && configTable_->IsBootMode();
}
bool Device::IsAvailable() {
  return transport_ && transport_->IsAvailable();
}

// A null part is handed out with STATUS_OK, so callers must test the pointer as well as the
// status. The device keeps ownership, and destroyParts ends the pointer's life.
template <class T>
StatusCode Device::getPart(const char* operation, T* part, T** out) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, operation);
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return result = session.status();
  *out = part;
  return result;
}

StatusCode Device::GetBeeper(IBeeper** out) {
  return getPart("GetBeeper", beeper_, out);
}
StatusCode Device::GetUserInput(IUserInput** out) {
  return getPart("GetUserInput", userInput_, out);
}
StatusCode Device::GetTouchPad(ITouchPad** out) {
  return getPart("GetTouchPad", touchPad_, out);
}
StatusCode Device::GetSignalLED(ISignalLED** out) {
  return getPart("GetSignalLED", signalLED_, out);
}
StatusCode Device::GetSignalDisplayLED(ISignalDisplayLED** out) {
  return getPart("GetSignalDisplayLED", signalDisplayLED_, out);
}
StatusCode Device::GetDisplay(IDisplay** out) {
  return getPart("GetDisplay", display_, out);
}
StatusCode Device::GetBitmapDisplay(IBitmapDisplay** out) {
  return getPart("ORVA::Device::GetBitmapDisplay", bitmapDisplay_, out);
}
StatusCode Device::GetEventCounter(IEventCounter** out) {
  return getPart("GetEventCounter", eventCounter_, out);
}
StatusCode Device::GetFram(IFram** out) {
  // This object comes from the configuration table and is not among the parts that destroyParts
  // deletes.
  return getPart<IFram>("GetFram", configTable_ ? configTable_->GetFram() : nullptr, out);
}

}  // namespace ORVA
