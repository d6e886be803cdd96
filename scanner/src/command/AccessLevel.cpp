/*
 * Sets the scanner's access level and finds out its operation mode and product. Each function is
 * one short exchange that checks both the transport result and the status byte. Mode and product
 * are both read from the answer to "v", so neither needs an access level set here first.
 */
#include "scanner/AccessLevel.h"

#include "device_io/Device.h"
#include "foundation/AccessWords.h"
#include "scanner/ProductIdentification.h"

namespace ORVA {
namespace {

// Sends a command with a text answer of at most 256 bytes and the exchange's status byte.
StatusCode textCommand(device_io::Device* transport, const char* command, std::string* answer) {
  char buffer[257] = {};
  uint8_t status = 0;
  int result = transport->ExecuteCmd(command, &status, device_io::ANSWER_TEXT, buffer);
  StatusCode code = StatusFromCommFlag(result, &status);
  if (code == STATUS_OK) answer->assign(buffer);
  return code;
}

}  // namespace

StatusCode SetAccessLevel(device_io::Device* transport, int32_t level) {
  std::string command = "pw " + access_words::LevelWord(level);
  uint8_t status = 0;
  int result = transport->ExecuteCmd(command.c_str(), &status, device_io::ANSWER_NONE, nullptr);
  return StatusFromCommFlag(result, &status);
}

StatusCode QueryOperationMode(device_io::Device* transport, int32_t* mode) {
  std::string answer;
  StatusCode code = textCommand(transport, "v", &answer);
  if (code != STATUS_OK) return code;
  *mode = IsBootVersionText(answer) ? OPERATION_MODE_BOOT : OPERATION_MODE_NORMAL;
  return STATUS_OK;
}

// The outputs are cleared first, so a failed "v" leaves type 0 and an empty name. An unmatched
// version still yields a name, from "pn" or else "Unknown", together with ERR_NO_MATCHING_DEVICE.
StatusCode IdentifyProduct(device_io::Device* transport, int32_t* deviceType, std::string* productName) {
  *deviceType = 0;
  productName->clear();
  std::string version;
  StatusCode code = textCommand(transport, "v", &version);
  if (code < 0) return code;
  ProductMatch match;
  if (MatchProductVersion(version, &match)) {
    *deviceType = match.deviceType;
    *productName = match.productName;
    return code;
  }
  std::string name;
  *productName = textCommand(transport, "pn", &name) < 0 ? std::string("Unknown") : name;
  return ERR_NO_MATCHING_DEVICE;
}

}  // namespace ORVA
