/*
 * Reads and writes what identifies a scanner, its power state and its status register, and
 * programs firmware and device options. A method takes a Session for the mutex, the state check
 * and the transport, raises the access level where the command needs it, sends the command and
 * lowers the level again. Simple queries leave the Session to _ExecuteCommand. The writes of
 * serial number, device id and dates need an initialized device, whereas power switching and
 * programming need one that is not initialized.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DeviceSession.h"
#include "device/Device.h"
#include "device/FirmwareFiles.h"
#include "device_io/Device.h"
#include "foundation/FunctionTrace.h"
#include "scanner/AccessLevel.h"

namespace ORVA {
namespace {

// Takes no Session of its own: the caller must hold one with the transport open. The transport
// result and the scanner's status byte are folded into one code, so a refusal is seen even when
// the exchange itself worked.
StatusCode flagCommand(device_io::Device* transport, const char* command, int32_t format, void* answer) {
  uint8_t status = 0;
  int result = transport->ExecuteCmd(command, &status, format, answer);
  return StatusFromCommFlag(result, &status);
}

}  // namespace

StatusCode Device::GetPowerState(int32_t* on) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "GetPowerState", "%s", serialNumber_.c_str());
  // Init can still get here through _ResetScannerHardware, because it sets initialized_ only at
  // its end. The transport is not opened yet, so that the table can be checked first.
  Session session(*this, Session::State::NotInitialized, false);
  if (!session.ok()) return result = session.status();
  // The on-value depends on the device type: without a table the answer cannot be read, so
  // nothing is sent.
  if (!configTable_) return result = ERR_NO_MATCHING_DEVICE;
  if (session.Open() != STATUS_OK) return result = session.status();
  // Declared after the session and therefore destroyed before it, while a transport opened by the
  // session is still open.
  AccessLevelGuard level(transport_);
  if ((result = level.Raise(1)) != STATUS_OK) return result;
  int32_t value = 0;
  if ((result = flagCommand(transport_, "pow", device_io::ANSWER_HEX32, &value)) != STATUS_OK) return result;
  int32_t type = configTable_->GetDeviceType();
  // The comparison is exact: 0x1FF means on for the two types named here and off for the others,
  // for which only 0x100 means on.
  int32_t onValue = (type == DEVICE_HALVIK_12 || type == DEVICE_HALVIK_3) ? 0x1FF : 0x100;
  *on = value == onValue ? 1 : 0;
  level.Lower();
  return result = STATUS_OK;
}

StatusCode Device::SetPowerState(int32_t on) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "SetPowerState", "%s", serialNumber_.c_str());
  Session session(*this, Session::State::NotInitialized, true);
  if (!session.ok()) return result = session.status();
  AccessLevelGuard level(transport_);
  if ((result = level.Raise(1)) != STATUS_OK) return result;
  if (on) {
    result = flagCommand(transport_, "pow 100", device_io::ANSWER_NONE, nullptr);
  } else {
    // The results of these two commands are ignored; only that of "pow 0" is returned. "ds 0"
    // clears the status register, so the next Init finds bit 0 unset and powers up and resets the
    // scanner.
    flagCommand(transport_, "cor 2", device_io::ANSWER_NONE, nullptr);
    flagCommand(transport_, "ds 0", device_io::ANSWER_NONE, nullptr);
    result = flagCommand(transport_, "pow 0", device_io::ANSWER_NONE, nullptr);
  }
  level.Lower();
  return result;
}

StatusCode Device::GetProductName(std::string& name) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "GetProductName", "%s", serialNumber_.c_str());
  Session session(*this, Session::State::Any, false);
  if (!session.ok()) return result = session.status();
  // The name comes from the configuration table, so nothing is sent and the transport may stay
  // closed.
  if (!configTable_) return result = ERR_DEVICE_IO;
  name = configTable_->GetProductName();
  return result;
}

StatusCode Device::GetManufacturerName(std::string& name) {
  name = "Velmora";
  return STATUS_OK;
}

// On failure the caller gets the last known serial number together with the error code. A refusal
// text stays in the local answer and never becomes the cached number.
StatusCode Device::GetSerialNumber(std::string& serial) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "GetSerialNumber", "%s", serialNumber_.c_str());
  std::string answer;
  result = _ExecuteCommand("sn", answer);
  if (result == STATUS_OK) serialNumber_ = answer;
  serial = serialNumber_;
  return result;
}

StatusCode Device::SetSerialNumber(const std::string& serial) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "SetSerialNumber", "%s", serialNumber_.c_str());
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return result = session.status();
  // Checked before the access level is raised. With at most 20 characters, the longest command is
  // "!sn " plus 20, or 24 characters, well within the buffer.
  if (serial.size() > 20) return result = ERR_INVALID_PARAM_VALUE;
  AccessLevelGuard level(transport_);
  if ((result = level.Raise(4)) != STATUS_OK) return result;
  // Write style 1 wants an exclamation mark before the command; without a table the plain form is
  // sent.
  bool bang = configTable_ && configTable_->GetWriteCommandStyle() == 1;
  char command[128];
  std::snprintf(command, sizeof command, bang ? "!sn %s" : "sn %s", serial.c_str());
  std::string answer;
  // The nested session finds the transport open and so does not close it, which keeps the raised
  // access level in force for the command.
  result = _ExecuteCommand(command, answer);
  level.Lower();
  // The cache follows only once the scanner has accepted the number, so a refused write leaves the
  // old one in traces and in GetSerialNumber.
  if (result == STATUS_OK) serialNumber_ = serial;
  return result;
}

StatusCode Device::GetFirmwareVersion(std::string& version) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "GetFirmwareVersion", "%s",
                         serialNumber_.c_str());
  // If the scanner refuses, its refusal text ends up in version, so the status must be checked
  // before the string is used. GetRevision and GetDisplayVersion behave alike.
  return result = _ExecuteCommand("v", version);
}

StatusCode Device::GetRevision(std::string& revision) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "GetRevision", "%s", serialNumber_.c_str());
  return result = _ExecuteCommand("rev", revision);
}

StatusCode Device::GetDisplayVersion(std::string& version) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "GetDisplayVersion", "%s",
                         serialNumber_.c_str());
  return result = _ExecuteCommand("tft12", version);
}

// The answer is read as hexadecimal: "0000002A" gives 42. Any failure sets the id to 0, and so
// does an answer without hexadecimal digits, though with STATUS_OK.
StatusCode Device::GetDeviceId(int32_t* id) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "GetDeviceId", "%s", serialNumber_.c_str());
  std::string answer;
  result = _ExecuteCommand("did", answer);
  *id = result == STATUS_OK ? static_cast<int32_t>(std::strtoul(answer.c_str(), nullptr, 16)) : 0;
  return result;
}

StatusCode Device::SetDeviceId(int32_t id) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, "SetDeviceId", "%s", serialNumber_.c_str());
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return result = session.status();
  AccessLevelGuard level(transport_);
  if ((result = level.Raise(4)) != STATUS_OK) return result;
  char command[32];
  // Eight padded hexadecimal digits: 42 is sent as "did 0000002a". The cast lets a negative id
  // through as its bit pattern, so -1 goes out as "did ffffffff". Unlike the serial number and the
  // dates, this write ignores the write command style.
  std::snprintf(command, sizeof command, "did %08x", static_cast<uint32_t>(id));
  std::string answer;
  result = _ExecuteCommand(command, answer);
  level.Lower();
  return result;
}

// The caller's date is changed only when the command succeeded.
StatusCode Device::getDate(const char* operation, const char* command, struct tm* date) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, operation, "%s", serialNumber_.c_str());
  std::string answer;
  result = _ExecuteCommand(command, answer);
  if (result == STATUS_OK) *date = StringToDate(answer);
  return result;
}

StatusCode Device::setDate(const char* operation, const char* command, const struct tm* date) {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_ENTER_EXIT, &result, operation, "%s", serialNumber_.c_str());
  Session session(*this, Session::State::Initialized, false);
  if (!session.ok()) return result = session.status();
  AccessLevelGuard level(transport_);
  if ((result = level.Raise(4)) != STATUS_OK) return result;
  bool bang = configTable_ && configTable_->GetWriteCommandStyle() == 1;
  // With write style 1 the command "mda" becomes "!mda " followed by the date text, otherwise "mda
  // " and the date. The first operand has to be a std::string, since two character pointers cannot
  // be added.
  std::string text = std::string(bang ? "!" : "") + command + " " + DateToString(*date);
  std::string answer;
  result = _ExecuteCommand(text, answer);
  level.Lower();
  return result;
}

StatusCode Device::GetProductionDate(struct tm* date) {
  return getDate("GetProductionDate", "mda", date);
}
StatusCode Device::SetProductionDate(const struct tm* date) {
  return setDate("SetProductionDate", "mda", date);
}
StatusCode Device::GetServiceDate(struct tm* date) {
  return getDate("GetServiceDate", "sda", date);
}
StatusCode Device::SetServiceDate(const struct tm* date) {
  return setDate("SetServiceDate", "sda", date);
}

StatusCode Device::GetDeviceStatus(int32_t* status) {
  std::string answer;
  StatusCode result = _ExecuteCommand("ds", answer);
  // On failure the caller's value stays as it was, which is why Init sets its own variable to 0
  // when the read fails.
  if (result == STATUS_OK) *status = static_cast<int32_t>(std::strtoul(answer.c_str(), nullptr, 16));
  return result;
}

// Takes no access level and accepts any device state, so Init can use it both to mark the scanner
// and to clear the mark after a failure.
StatusCode Device::SetDeviceStatus(int32_t status) {
  char command[32];
  std::snprintf(command, sizeof command, "ds %x", static_cast<uint32_t>(status));
  std::string answer;
  return _ExecuteCommand(command, answer);
}

StatusCode Device::ReadDeviceDescriptor(std::vector<uint8_t>& bytes) {
  Session session(*this, Session::State::Any, true);
  if (!session.ok()) return session.status();
  uint8_t block[256];
  StatusCode result = StatusFromComm(transport_->ReadBlock(0, block, sizeof block));
  // The block is read into a local buffer first, so a failed read leaves the caller's bytes alone.
  if (result == STATUS_OK) bytes.assign(block, block + sizeof block);
  return result;
}

StatusCode Device::GetSupportedFirmwareBlocks(std::vector<int32_t>& blocks) {
  Session session(*this, Session::State::Any, false);
  if (!session.ok()) return session.status();
  if (!configTable_) return ERR_NO_MATCHING_DEVICE;
  std::vector<FirmwareBlockConfig> records;
  configTable_->GetFirmwareBlocks(records);
  blocks.clear();
  for (const auto& r : records) blocks.push_back(r.GetBlockId());
  return STATUS_OK;
}

// The mutex is taken ahead of the Session so that state, table and block id are judged before the
// transport is opened, and cannot change before programming starts. An unknown block id thus costs
// no traffic. The Session then locks the same mutex a second time.
StatusCode Device::ProgramFirmwareBinaryFile(const std::string& path, int32_t blockId, bool verify) {
  vlThread::MutexLocker locker(mutex_, kMutexTimeoutMs);
  if (!locker.IsLocked()) return ERR_DEVICE_BUSY;
  if (initialized_) return ERR_IS_INITIALIZED;
  if (!configTable_) return ERR_NO_MATCHING_DEVICE;
  std::vector<FirmwareBlockConfig> records;
  configTable_->GetFirmwareBlocks(records);
  const FirmwareBlockConfig* record = nullptr;
  // The first matching record wins. The pointer refers into records, which therefore has to
  // outlive the file object.
  for (const auto& r : records)
    if (r.HasBlockId(blockId)) {
      record = &r;
      break;
    }
  if (!record) return ERR_INVALID_PARAM_VALUE;
  Session session(*this, Session::State::NotInitialized, true);
  if (!session.ok()) return session.status();
  // Works within the session: device commands issued from here find the transport open and do not
  // close it between steps.
  FirmwareBinaryFile file(*this, *record);
  return file.Open(path, verify);
}

StatusCode Device::ProgramFirmwareBinaryFile(const std::string& path, int32_t blockId) {
  return ProgramFirmwareBinaryFile(path, blockId, true);
}

// Unlike the binary file, a macro file needs no configuration table, so it can run on a scanner
// for which none could be built.
StatusCode Device::ExecuteFirmwareMacroFile(const std::string& path, int32_t runAll,
                                            const std::vector<std::string>& tags) {
  Session session(*this, Session::State::NotInitialized, true);
  if (!session.ok()) return session.status();
  FirmwareMacroFile file(*this, runAll, tags);
  return file.Open(path, false);
}

StatusCode Device::ProgramDeviceOptions() {
  int result = 0;
  FunctionTraceX<int> ft(&trace_, TRACE_INTERNAL, &result, "ProgramDeviceOptions", "%s",
                         serialNumber_.c_str());
  // _InitializePadReplacement calls this in the middle of Init, which passes the state check
  // because initialized_ is not set yet. The transport is then already open and stays open
  // afterwards.
  Session session(*this, Session::State::NotInitialized, false);
  if (!session.ok()) return result = session.status();
  if (!configTable_) return result = ERR_NO_MATCHING_DEVICE;
  if (session.Open() != STATUS_OK) return result = session.status();
  result = configTable_->_SaveDeviceOptions(transport_);
  // Runs whether or not the save succeeded, but the returned code is that of the save.
  configTable_->Configure(transport_);
  return result;
}

}  // namespace ORVA
