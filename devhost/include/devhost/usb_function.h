#pragma once
// The seam between the USB bus stand-in and a USB device behind one of its ports (the simulated
// scanners implement UsbFunction). The bus answers the standard requests itself from the
// descriptors (GET_DESCRIPTOR, SET_CONFIGURATION, CLEAR_FEATURE(ENDPOINT_HALT) -> ResetEndpoint);
// vendor and class requests and every bulk and interrupt transfer go to the function as a
// UsbTransfer, which the function may finish at once or later from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace devhost::usb {

// Completion status of a transfer as the bus reports it in a URB.
enum class UsbdStatus : uint32_t {
  kSuccess = 0,
  kStallPid = 0xC0000004,          // the endpoint answered STALL
  kTransactionError = 0xC0000011,  // CRC/bit-stuff/time-out on the wire
  kEndpointHalted = 0xC0000030,    // transfer on an endpoint left halted by a stall
  kDeviceGone = 0xC0007000,        // the device left the bus
  kCanceled = 0xC0010000,          // cancelled or aborted by the host
  kRequestFailed = 0xC0000100,     // anything else the function refuses
};

constexpr bool UsbdSuccess(UsbdStatus s) {
  return s == UsbdStatus::kSuccess;
}

enum class TransferType : uint8_t { kControl = 0, kIsochronous = 1, kBulk = 2, kInterrupt = 3 };

// Setup packet of a control transfer, host byte order.
struct SetupPacket {
  uint8_t request_type = 0;  // bmRequestType: bit 7 direction (1 = IN), bits 5-6 type, bits 0-4 recipient
  uint8_t request = 0;       // bRequest
  uint16_t value = 0;        // wValue
  uint16_t index = 0;        // wIndex
  uint16_t length = 0;       // wLength
  bool In() const { return (request_type & 0x80) != 0; }
  uint8_t Type() const { return (request_type >> 5) & 3; }  // 0 standard, 1 class, 2 vendor
  uint8_t Recipient() const { return request_type & 0x1F; }
};

// One transfer handed to the function. The data buffer belongs to the host and stays valid until
// the transfer is finished; the host may finish it itself at any time (cancel, pipe abort, port
// reset, unplug), so the function touches the buffer only through the Complete* calls, which run
// under the transfer's lock and do nothing once the transfer is finished. Exactly one finish wins.
class UsbTransfer {
 public:
  using Finish = std::function<void(UsbdStatus status, uint32_t actual)>;

  UsbTransfer(TransferType type, uint8_t endpoint, const SetupPacket& setup, uint8_t* data, uint32_t length,
              Finish finish)
      : type_(type),
        endpoint_(endpoint),
        setup_(setup),
        data_(data),
        length_(length),
        finish_(std::move(finish)) {}
  UsbTransfer(const UsbTransfer&) = delete;
  UsbTransfer& operator=(const UsbTransfer&) = delete;

  TransferType type() const { return type_; }
  // Endpoint address with the direction bit (0x81 = IN 1); 0x00 or 0x80 for control transfers.
  uint8_t endpoint() const { return endpoint_; }
  bool is_in() const { return type_ == TransferType::kControl ? setup_.In() : (endpoint_ & 0x80) != 0; }
  const SetupPacket& setup() const { return setup_; }
  // Bytes of the data stage the host asks for (IN) or offers (OUT).
  uint32_t length() const { return length_; }

  // IN: fill writes at most cap bytes into dst and returns how many it wrote. OUT: fill reads
  // the host's cap bytes from dst (treat as const) and returns how many it took.
  // Returns false, without calling fill, when the transfer is already finished.
  bool CompleteWith(UsbdStatus status, const std::function<uint32_t(uint8_t* dst, uint32_t cap)>& fill) {
    uint32_t actual = 0;
    Finish finish;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (finished_) return false;
      finished_ = true;
      if (fill && data_ && length_) actual = fill(data_, length_);
      if (actual > length_) actual = length_;
      finish = std::move(finish_);  // drops what the host's callback holds once it has run
    }
    finish(status, actual);
    return true;
  }
  // IN: copies min(n, length) bytes. OUT: pass nullptr/0 to take all offered bytes.
  bool CompleteIn(UsbdStatus status, const uint8_t* src, uint32_t n) {
    return CompleteWith(status, [&](uint8_t* dst, uint32_t cap) {
      uint32_t k = n < cap ? n : cap;
      for (uint32_t i = 0; i < k; ++i) dst[i] = src[i];
      return k;
    });
  }
  bool CompleteOut(UsbdStatus status, std::vector<uint8_t>* taken) {
    return CompleteWith(status, [&](uint8_t* src, uint32_t cap) {
      if (taken) taken->assign(src, src + cap);
      return cap;
    });
  }
  // Finishes without data (stall, error, cancel).
  bool Fail(UsbdStatus status) { return CompleteWith(status, nullptr); }
  bool finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

 private:
  const TransferType type_;
  const uint8_t endpoint_;
  const SetupPacket setup_;
  uint8_t* const data_;
  const uint32_t length_;
  Finish finish_;
  mutable std::mutex mutex_;
  bool finished_ = false;
};

// Descriptors as the device would return them; the bus serves GET_DESCRIPTOR from these.
struct UsbDescriptors {
  std::vector<uint8_t> device;         // 18 bytes
  std::vector<uint8_t> configuration;  // the whole configuration (wTotalLength bytes), configuration value 1
  // (index, language id) -> string descriptor bytes; index 0 language 0 is the language table.
  std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> strings;
};

class UsbFunction {
 public:
  virtual ~UsbFunction() = default;

  // Fixed while plugged. The serial number is the <serial> part of the device-interface path.
  virtual UsbDescriptors Descriptors() const = 0;
  virtual std::string SerialNumber() const = 0;

  // A vendor or class control transfer (endpoint 0) or a bulk/interrupt transfer. The function
  // finishes it now or later (from any thread) with one of the Complete* calls; a stall is
  // Fail(kStallPid). Never called with a lock of the bus held.
  virtual void Submit(const std::shared_ptr<UsbTransfer>& transfer) = 0;

  // The host ends a transfer it handed over (unplug, pipe abort, port reset, cancel). A function
  // whose hardware needs time to let go may finish it later, from any thread; until then the
  // transfer stays pending for the driver.
  virtual void OnHostFinish(const std::shared_ptr<UsbTransfer>& transfer, UsbdStatus status) {
    transfer->Fail(status);
  }
  // The host finished (cancelled/aborted) transfers itself; these tell the function about it.
  virtual void OnEndpointAborted(uint8_t /*endpoint*/) {}
  // CLEAR_FEATURE(ENDPOINT_HALT) / sync reset pipe: clear a halt the function keeps.
  virtual UsbdStatus ResetEndpoint(uint8_t /*endpoint*/) { return UsbdStatus::kSuccess; }
  // SET_CONFIGURATION (0 = unconfigured).
  virtual void SetConfiguration(uint8_t /*value*/) {}
  // Port reset: pending transfers have been finished by the host already.
  virtual void OnPortReset() {}
  // Suspend/resume of the port (device power D3/D0).
  virtual void OnSuspend(bool /*suspended*/) {}
  // The port is gone (unplug or vanish); no further calls follow.
  virtual void OnDetached() {}
};

// Faults the bus port applies to the traffic of one plugged device (the control command injects
// them). A fault fires on the (skip + 1)-th matching transfer and then on the next count - 1.
struct Fault {
  enum class Kind : uint8_t {
    kStall,             // the transfer ends with kStallPid (bulk endpoints stay halted until reset)
    kShort,             // an IN transfer delivers at most short_length bytes, status success
    kTransactionError,  // the transfer ends with kTransactionError after delivering short_length bytes
    kVanish,            // the device leaves the bus: pending and later transfers end kDeviceGone,
                        // and the PnP manager removes the device (surprise removal)
    kNoAnswer,          // the transfer is never finished by the device (only host cancel ends it)
  };
  Kind kind = Kind::kStall;
  int endpoint = -1;  // endpoint address to match (0 = control, 0x81 ...); -1 matches every endpoint
  uint32_t skip = 0;
  uint32_t count = 1;
  uint32_t short_length = 0;
};

}  // namespace devhost::usb
