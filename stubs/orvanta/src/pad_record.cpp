/*
 * Runs a caller's function on the FRAM of one scanner, preparing access first and undoing it on
 * return. The device is created by index, then its config table, its FRAM and an open transport
 * are obtained in turn; the first step that fails ends the call with a status and the function
 * never runs. Two scope guards hold the device and the transport, so early returns and exceptions
 * give them back too.
 */
#include "orvanta/PadRecord.h"

#include "device/IDevice.h"
#include "device_io/Device.h"
#include "scanner/ConfigTable.h"

namespace orvanta {
namespace {

class CreatedDevice {
 public:
  CreatedDevice(ORVA::IManager* manager, uint32_t index) : manager_(manager) {
    status_ = manager_->CreateDevice(&device_, index);
  }
  ~CreatedDevice() {
    if (device_) manager_->ReleaseDevice(&device_);
  }
  CreatedDevice(const CreatedDevice&) = delete;
  CreatedDevice& operator=(const CreatedDevice&) = delete;

  // A null device counts as missing whatever code creation gave, so after STATUS_OK operator-> has
  // a device to point to.
  ORVA::StatusCode status() const { return device_ ? status_ : ORVA::ERR_NO_DEVICE; }
  ORVA::IDevice* operator->() const { return device_; }

 private:
  ORVA::IManager* manager_;
  ORVA::IDevice* device_ = nullptr;
  ORVA::StatusCode status_;
};

// A transport that another user holds open stays open afterwards.
class OpenTransport {
 public:
  explicit OpenTransport(device_io::Device* transport) : transport_(transport) {
    if (!transport_) return;
    if (transport_->IsOpen()) {
      ok_ = true;
      return;
    }
    opened_ = ok_ = transport_->Init() == 0;
  }
  ~OpenTransport() {
    if (opened_) transport_->Exit();
  }
  OpenTransport(const OpenTransport&) = delete;
  OpenTransport& operator=(const OpenTransport&) = delete;

  bool ok() const { return ok_; }

 private:
  device_io::Device* transport_;
  bool ok_ = false;
  bool opened_ = false;
};

}  // namespace

ORVA::StatusCode WithPadRecord(ORVA::IManager* manager, uint32_t index,
                               const std::function<ORVA::StatusCode(ORVA::IFram&)>& use) {
  CreatedDevice device(manager, index);
  if (device.status() != ORVA::STATUS_OK) return device.status();
  ORVA::IConfigTable* table = nullptr;
  ORVA::StatusCode code = device->GetConfigTable(&table);
  if (code != ORVA::STATUS_OK) return code;
  ORVA::IFram* fram = table ? table->GetFram() : nullptr;
  if (!fram) return ORVA::ERR_NOT_SUPPORTED;
  // Declared after the device guard and so destroyed before it: the transport is closed while its
  // device still exists.
  OpenTransport open(device->GetCommunicationInterface());
  if (!open.ok()) return ORVA::ERR_DEVICE_IO;
  return use(*fram);
}

}  // namespace orvanta
