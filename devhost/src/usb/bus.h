#pragma once
// The USB bus driver stand-in: one port per plugged function, its physical device object, and the
// URBs, port reset, power and PnP requests that reach the bottom of the stack.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "devhost/usb_km.h"

namespace devhost::usbbus {

struct Pipe {
  uint8_t endpoint = 0;
  km::PipeType type = km::PipeType::kBulk;
  uint16_t max_packet = 0;
  uint8_t interval = 0;
  bool halted = false;
  bool open = false;
};

class Port {
 public:
  static constexpr int kMaxPipes = 64;

  Port(std::shared_ptr<usb::UsbFunction> function, std::function<void()> on_vanish);
  ~Port();

  // Creates the physical device object (nullptr status on failure).
  NtStatus CreatePhysicalDevice();
  km::DeviceObject* physical_device() const { return pdo_; }
  uint16_t vendor_id() const { return vendor_id_; }
  uint16_t product_id() const { return product_id_; }
  const std::string& serial() const { return serial_; }
  bool remote_wakeup_capable() const;

  // The device leaves the bus: every pending transfer ends kDeviceGone, later ones too.
  void Vanish();
  // Last step of removal: the function hears no more; the physical device object is dropped.
  void Detach();
  NtStatus SignalWake();
  void InjectFault(const usb::Fault& fault);
  void ClearFaults();

  // Dispatch of the bus driver.
  NtStatus InternalControl(km::Irp* irp);
  NtStatus Pnp(km::Irp* irp);
  NtStatus Power(km::Irp* irp);
  static void CancelPending(km::DeviceObject*, km::Irp* irp);

 private:
  struct Pending {
    std::shared_ptr<usb::UsbTransfer> transfer;
    Pipe* pipe;  // nullptr for endpoint 0
  };
  enum class FaultAction { kNone, kStall, kShort, kTransactionError, kVanish, kNoAnswer };

  NtStatus SubmitUrb(km::Irp* irp, km::Urb* urb);
  NtStatus Finish(km::Irp* irp, km::Urb* urb, usb::UsbdStatus status);
  NtStatus StartTransfer(km::Irp* irp, km::Urb* urb, usb::TransferType type, Pipe* pipe,
                         const usb::SetupPacket& setup, uint8_t* data, uint32_t length, uint32_t* actual_out,
                         bool short_ok, bool to_function, const std::vector<uint8_t>* answer);
  km::Irp* TakeWaitWake();
  bool Gone();
  FaultAction TakeFault(int endpoint, uint32_t* short_length);
  NtStatus SelectConfiguration(km::Irp* irp, km::Urb* urb);
  Pipe* PipeFromHandle(km::PipeHandle handle);
  void FailPending(std::function<bool(const Pending&)> match, usb::UsbdStatus status);
  const std::vector<uint8_t>* DescriptorFor(uint8_t type, uint8_t index, uint16_t language) const;

  // Transfers complete on the function's own threads. Removal waits for completions under way,
  // and later ones find the gate shut and leave the port alone. The gate lives apart from the
  // port: a completion that held the port would, as its last owner, destroy the port and the
  // function on the function's own thread.
  struct CompletionGate {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool shut = false;
    bool Enter();
    void Leave();
    void Shut();
  };

  std::shared_ptr<CompletionGate> gate_ = std::make_shared<CompletionGate>();
  std::shared_ptr<usb::UsbFunction> function_;
  std::function<void()> on_vanish_;
  usb::UsbDescriptors descriptors_;
  std::string serial_;
  uint16_t vendor_id_ = 0, product_id_ = 0;
  km::DeviceObject* pdo_ = nullptr;

  mutable std::mutex mutex_;
  bool gone_ = false;
  bool detached_ = false;
  uint8_t configuration_ = 0;
  uint32_t device_power_ = km::PowerDeviceD0;
  Pipe pipes_[kMaxPipes];
  std::map<km::Irp*, Pending> pending_;
  km::Irp* wait_wake_ = nullptr;
  struct ArmedFault {
    usb::Fault fault;
    uint32_t seen = 0;
  };
  std::vector<ArmedFault> faults_;
};

km::DriverObject* BusDriver();

}  // namespace devhost::usbbus
