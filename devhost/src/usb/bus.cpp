// The USB bus driver stand-in. Standard requests are answered here from the function's
// descriptors; vendor and class requests and bulk and interrupt transfers go to the function.
#include "bus.h"

#include <cstring>

namespace devhost::usbbus {

using namespace devhost::km;
using usb::UsbdStatus;

namespace {

// Requests reach the port through the dispatch routines, which find it in the device object and
// call its URB, PnP or power method. A URB is either finished at once or turned into a transfer,
// entered in pending_, and completed later by that transfer's callback, whether the function, a
// cancel or the port ended it. mutex_ guards the port's state. The cancel lock is taken before it,
// and requests are completed with mutex_ released, because their owners may call back in. Removal
// has a fixed order: end what is pending, shut the completion gate, then tell the function.
NtStatus IrpStatusFor(UsbdStatus s) {
  switch (s) {
    case UsbdStatus::kSuccess:
      return STATUS_SUCCESS;
    case UsbdStatus::kCanceled:
      return STATUS_CANCELLED;
    case UsbdStatus::kDeviceGone:
      return STATUS_DEVICE_NOT_CONNECTED;
    default:
      return STATUS_UNSUCCESSFUL;
  }
}

// Only the address matters. CancelPending compares driver_context[1] with it to tell a wait-wake
// request from a transfer, which stores null there.
const int kWaitWakeMark = 0;

// Gives a request that stays pending here its cancel routine, then makes it known to whatever
// else may end it; false, with nothing done, when it was cancelled before (ending it is then the
// caller's). The flag is read before the routine is set, both under the cancel lock that a cancel
// takes to set the one and take the other: once the routine is set the request may end, and its
// owner free it, on another thread, so nothing here reads it again.
template <class Publish>
bool ArmCancel(Irp* irp, CancelRoutine routine, Publish publish) {
  Irql irql;
  AcquireCancelSpinLock(&irql);
  const bool cancelled = irp->cancel;
  if (!cancelled) {
    SetCancelRoutine(irp, routine);
    // publish may take the port's lock, so the order is cancel lock first and port lock second, as
    // in CancelPending.
    publish();
  }
  ReleaseCancelSpinLock(irql);
  return !cancelled;
}

// Relies on CreatePhysicalDevice having stored the port in bus_context. The device object does not
// own the port, so the port must outlive every dispatch.
Port* PortOf(DeviceObject* device) {
  return static_cast<Port*>(device->bus_context);
}

NtStatus DispatchInternal(DeviceObject* device, Irp* irp) {
  return PortOf(device)->InternalControl(irp);
}
NtStatus DispatchPnp(DeviceObject* device, Irp* irp) {
  return PortOf(device)->Pnp(irp);
}
NtStatus DispatchPower(DeviceObject* device, Irp* irp) {
  return PortOf(device)->Power(irp);
}
// Ends an unhandled request with the status it already carries. The status is copied first because
// the owner may free the request once it is completed.
NtStatus DispatchOther(DeviceObject*, Irp* irp) {
  NtStatus s = irp->io_status.status;
  CompleteRequest(irp);
  return s;
}

// Returns the parameter and not the field in the request, which may be gone after CompleteRequest.
NtStatus CompleteWith(Irp* irp, NtStatus status) {
  irp->io_status.status = status;
  CompleteRequest(irp);
  return status;
}

}  // namespace

// Built once, on the first call, and shared by all ports. The table is filled with the default
// before the three real handlers overwrite their slots, so no slot stays empty.
DriverObject* BusDriver() {
  static DriverObject* driver = [] {
    auto* d = new DriverObject;
    d->name = "usbbus";
    for (auto& f : d->major_function) f = DispatchOther;
    d->major_function[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternal;
    d->major_function[IRP_MJ_PNP] = DispatchPnp;
    d->major_function[IRP_MJ_POWER] = DispatchPower;
    return d;
  }();
  return driver;
}

// Keeps a copy of the descriptors, from which later standard requests are answered. The two ids
// stay 0 when the device descriptor is shorter than its structure.
Port::Port(std::shared_ptr<usb::UsbFunction> function, std::function<void()> on_vanish)
    : function_(std::move(function)), on_vanish_(std::move(on_vanish)) {
  descriptors_ = function_->Descriptors();
  serial_ = function_->SerialNumber();
  if (descriptors_.device.size() >= sizeof(UsbDeviceDescriptor)) {
    UsbDeviceDescriptor d;
    std::memcpy(&d, descriptors_.device.data(), sizeof d);
    vendor_id_ = d.idVendor;
    product_id_ = d.idProduct;
  }
}

// Waits for completions that are already inside the port. Later ones hold their own reference to
// the gate, find it shut and never touch the freed port.
Port::~Port() {
  gate_->Shut();
}

// A true result must be matched by one Leave. The flag and the count change under one lock, so
// Shut cannot miss a completion that has just entered.
bool Port::CompletionGate::Enter() {
  std::lock_guard<std::mutex> lock(mutex);
  if (shut) return false;
  ++running;
  return true;
}

void Port::CompletionGate::Leave() {
  std::lock_guard<std::mutex> lock(mutex);
  if (--running == 0) idle.notify_all();
}

// The flag goes up before the wait, so the count can only fall. With two completions inside, this
// returns after the second Leave. It must not be called from within a completion, which would wait
// for itself. Calling it again is harmless.
void Port::CompletionGate::Shut() {
  std::unique_lock<std::mutex> lock(mutex);
  shut = true;
  idle.wait(lock, [this] { return running == 0; });
}

NtStatus Port::CreatePhysicalDevice() {
  DeviceObject* pdo = nullptr;
  NtStatus s = CreateDeviceRaw(BusDriver(), nullptr, nullptr, FILE_DEVICE_USB, 0, false, &pdo);
  if (!NtSuccess(s)) return s;
  // The back pointer is set before the initializing flag is cleared, so the device is never marked
  // ready without its port.
  pdo->bus_context = this;
  pdo->flags &= ~DO_DEVICE_INITIALIZING;
  pdo->flags |= DO_POWER_PAGABLE;
  pdo_ = pdo;
  return STATUS_SUCCESS;
}

// Byte 7 of the 9-byte configuration header holds the attribute bits. The size test comes first,
// so a missing or cut descriptor counts as not capable.
bool Port::remote_wakeup_capable() const {
  return descriptors_.configuration.size() >= 9 && (descriptors_.configuration[7] & USB_CONFIG_REMOTE_WAKEUP);
}

// Returns a pointer into the port's own copy, or nullptr, which StartTransfer turns into a stall.
// The index is ignored for the device descriptor, must be 0 for the configuration, and must match
// together with the language for a string.
const std::vector<uint8_t>* Port::DescriptorFor(uint8_t type, uint8_t index, uint16_t language) const {
  if (type == USB_DEVICE_DESCRIPTOR_TYPE) return descriptors_.device.empty() ? nullptr : &descriptors_.device;
  if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE)
    return index == 0 && !descriptors_.configuration.empty() ? &descriptors_.configuration : nullptr;
  if (type == USB_STRING_DESCRIPTOR_TYPE) {
    auto it = descriptors_.strings.find({index, language});
    return it == descriptors_.strings.end() ? nullptr : &it->second;
  }
  return nullptr;
}

// Victims are collected under the lock but ended outside it, since a completion takes the same
// non-recursive mutex. The shared pointers keep the transfers alive meanwhile. Entries are not
// erased here; each transfer's callback does that.
void Port::FailPending(std::function<bool(const Pending&)> match, UsbdStatus status) {
  std::vector<std::shared_ptr<usb::UsbTransfer>> victims;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [irp, p] : pending_)
      if (match(p)) victims.push_back(p.transfer);
  }
  for (auto& t : victims) function_->OnHostFinish(t, status);
}

void Port::Vanish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return;
    // Set before the sweep below, so a transfer that checks the flag from now on is refused. A
    // second call returns early and ends nothing twice.
    gone_ = true;
  }
  FailPending([](const Pending&) { return true; }, UsbdStatus::kDeviceGone);
  if (Irp* wake = TakeWaitWake()) CompleteWith(wake, STATUS_DEVICE_NOT_CONNECTED);
}

bool Port::Gone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

// The armed wait-wake request, when we (not a canceller) get to finish it.
Irp* Port::TakeWaitWake() {
  std::lock_guard<std::mutex> lock(mutex_);
  Irp* wake = wait_wake_;
  // A non-null old routine proves that no cancel has claimed the request, so completing it falls
  // to the caller. On null the slot is left for CancelPending to clear.
  if (!wake || !SetCancelRoutine(wake, nullptr)) return nullptr;  // none, or its cancel routine runs
  wait_wake_ = nullptr;
  return wake;
}

void Port::Detach() {
  Vanish();
  // This must follow Vanish. Were the gate shut first, the callbacks that Vanish sets off would
  // turn back at Enter and their requests would never complete.
  gate_->Shut();
  bool first;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lets OnDetached run once however often Detach is called. It comes last, when no completion
    // is left inside the port.
    first = !detached_;
    detached_ = true;
  }
  if (first) function_->OnDetached();
}

// Taking the request first settles the race with a cancel, so only one side completes it. Without
// an armed request the power state is left alone.
NtStatus Port::SignalWake() {
  Irp* wake = TakeWaitWake();
  if (!wake) return STATUS_INVALID_DEVICE_STATE;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Power is back at D0 before the wait-wake completes; otherwise transfers that its owner
    // starts from the completion would be refused.
    device_power_ = PowerDeviceD0;
  }
  function_->OnSuspend(false);
  CompleteWith(wake, STATUS_SUCCESS);
  return STATUS_SUCCESS;
}

void Port::InjectFault(const usb::Fault& fault) {
  bool vanish_now = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a vanish for any endpoint with nothing to skip acts now. One with skip 2, or tied to
    // endpoint 0x81, is queued and fires when TakeFault reaches it.
    if (fault.kind == usb::Fault::Kind::kVanish && fault.endpoint < 0 && fault.skip == 0)
      vanish_now = true;
    else
      faults_.push_back({fault, 0});
  }
  if (vanish_now) {
    // Called after the lock is released, because Vanish takes it again.
    Vanish();
    if (on_vanish_) on_vanish_();
  }
}

void Port::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

// Called with mutex_ held.
Port::FaultAction Port::TakeFault(int endpoint, uint32_t* short_length) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const usb::Fault& f = it->fault;
    if (f.endpoint >= 0 && f.endpoint != endpoint) continue;
    // Each matching transfer counts, even while the fault is still skipping. The scan then goes on
    // to later faults, but a fault that fires ends it, so those behind it do not count this
    // transfer.
    uint32_t n = it->seen++;
    if (n < f.skip) continue;
    // A count of 0 means once. With skip 2 and count 3, transfers 0 and 1 pass and 2, 3 and 4 are
    // hit; at n = 4 the test 5 >= 5 holds and the fault is removed.
    if (n + 1 >= f.skip + (f.count ? f.count : 1)) {
      // Copied because f refers into the element that erase destroys.
      usb::Fault copy = f;
      faults_.erase(it);
      *short_length = copy.short_length;
      // FaultAction has kNone in front, hence the shift by one. The two enums must list their
      // kinds in the same order.
      return static_cast<FaultAction>(static_cast<int>(copy.kind) + 1);
    }
    *short_length = f.short_length;
    return static_cast<FaultAction>(static_cast<int>(f.kind) + 1);
  }
  return FaultAction::kNone;
}

// Call with mutex_ held. A handle is the address of a slot in pipes_, and it counts only while
// that slot is open, so handles from before a switch to configuration 0 give nullptr.
Pipe* Port::PipeFromHandle(PipeHandle handle) {
  auto* p = static_cast<Pipe*>(handle);
  if (p < pipes_ || p >= pipes_ + kMaxPipes || !p->open) return nullptr;
  return p;
}

// The URB is written before the request completes, since the owner may free both from then on.
// Byte counts travel in the URB, so information is 0; callers set the count beforehand.
NtStatus Port::Finish(Irp* irp, Urb* urb, UsbdStatus status) {
  urb->hdr.status = status;
  irp->io_status.information = 0;
  return CompleteWith(irp, IrpStatusFor(status));
}

// Entered with the cancel lock held. A transfer is only ended here with kCanceled, and its
// callback completes the request. A wait-wake has no transfer, so it is completed here. A transfer
// no longer in pending_ has already been ended elsewhere.
void Port::CancelPending(DeviceObject*, Irp* irp) {
  auto* port = static_cast<Port*>(irp->driver_context[0]);
  // Read now, because the request may be gone once the transfer has ended.
  const bool wake = irp->driver_context[1] == &kWaitWakeMark;
  std::shared_ptr<usb::UsbTransfer> transfer;
  {
    std::lock_guard<std::mutex> lock(port->mutex_);
    auto it = port->pending_.find(irp);
    if (it != port->pending_.end()) transfer = it->second.transfer;
    if (port->wait_wake_ == irp) port->wait_wake_ = nullptr;
  }
  // Released before anything is ended, since a completion may need the cancel lock itself.
  ReleaseCancelSpinLock(irp->cancel_irql);
  if (transfer) port->function_->OnHostFinish(transfer, UsbdStatus::kCanceled);
  if (wake) CompleteWith(irp, STATUS_CANCELLED);
}

// Refusals and injected stalls complete the request at once and return its final status. All other
// paths return STATUS_PENDING and leave completion to the callback. actual_out points into the
// URB, so it may be written only before Finish.
NtStatus Port::StartTransfer(Irp* irp, Urb* urb, usb::TransferType type, Pipe* pipe,
                             const usb::SetupPacket& setup, uint8_t* data, uint32_t length,
                             uint32_t* actual_out, bool short_ok, bool to_function,
                             const std::vector<uint8_t>* answer) {
  const int endpoint = pipe ? pipe->endpoint : 0;
  // Control transfers take their direction from the setup packet, others from bit 7 of the
  // address: 0x81 is in, 0x02 is out.
  const bool in = type == usb::TransferType::kControl ? setup.In() : (endpoint & 0x80) != 0;
  FaultAction action = FaultAction::kNone;
  uint32_t short_length = 0;
  UsbdStatus refused = UsbdStatus::kSuccess;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A fault is looked up only when nothing else refuses the transfer, so refused requests do not
    // use up its skip or count.
    if (gone_)
      refused = UsbdStatus::kDeviceGone;
    else if (device_power_ != PowerDeviceD0)
      refused = UsbdStatus::kRequestFailed;
    else if (pipe && pipe->halted)
      refused = UsbdStatus::kEndpointHalted;
    else
      action = TakeFault(endpoint, &short_length);
  }
  // Requests end outside the port's lock: their owners' completion may take the cancel lock,
  // which is held around the port's lock when a cancel runs.
  if (refused != UsbdStatus::kSuccess) return Finish(irp, urb, refused);
  if (action == FaultAction::kStall) {
    // Endpoint 0 has no pipe and so keeps no halt; the next control transfer goes ahead.
    if (pipe) {
      std::lock_guard<std::mutex> lock(mutex_);
      pipe->halted = true;
    }
    *actual_out = 0;
    return Finish(irp, urb, UsbdStatus::kStallPid);
  }
  if (action == FaultAction::kVanish) {
    Vanish();
    if (on_vanish_) on_vanish_();
    // This request is not in pending_ yet, so Vanish did not end it and it must be finished here.
    return Finish(irp, urb, UsbdStatus::kDeviceGone);
  }
  uint32_t offered = length;
  // Only the room offered to the function shrinks. With length 512 and short_length 100 it may
  // fill 100 bytes, and the callback still compares the result with 512.
  if ((action == FaultAction::kShort || action == FaultAction::kTransactionError) && in)
    offered = short_length < length ? short_length : length;
  const bool xact = action == FaultAction::kTransactionError;

  // The function may keep finished transfers; the port finishes every pending one itself before
  // it goes, and the gate keeps a late completion away from it.
  auto transfer = std::make_shared<usb::UsbTransfer>(
      type, static_cast<uint8_t>(endpoint), setup, data, offered,
      [gate = gate_, self = this, irp, urb, actual_out, pipe, xact, short_ok, in, length](UsbdStatus status,
                                                                                          uint32_t actual) {
        // Once the gate is shut, self may be destroyed, so nothing before this test may use it.
        if (!gate->Enter()) return;
        struct Pass {
          CompletionGate& gate;
          // Leaves the gate on every way out, and only after the last use of self.
          ~Pass() { gate.Leave(); }
        } pass{*gate};
        {
          std::lock_guard<std::mutex> lock(self->mutex_);
          // Erased before completion: afterwards the owner may reuse the same request address as a
          // new key, and the halt sweep below must not find this transfer again.
          self->pending_.erase(irp);
          // Set before the request completes, so a transfer resubmitted from its completion is
          // refused as halted.
          if (status == UsbdStatus::kStallPid && pipe) pipe->halted = true;
        }
        SetCancelRoutine(irp, nullptr);
        // Done before the short check, which then no longer applies and cannot replace the
        // transaction error.
        if (xact && status == UsbdStatus::kSuccess) status = UsbdStatus::kTransactionError;
        // A short packet ends a control data stage normally; on bulk and interrupt pipes it is an
        // error unless the driver allowed it.
        if (status == UsbdStatus::kSuccess && pipe && in && !short_ok && actual < length)
          status = UsbdStatus::kRequestFailed;
        *actual_out = status == UsbdStatus::kSuccess || xact ? actual : 0;
        const bool halt = status == UsbdStatus::kStallPid && pipe;
        self->Finish(irp, urb, status);
        // A halted endpoint ends what is queued behind the stalled transfer.
        if (halt)
          self->FailPending([pipe](const Pending& p) { return p.pipe == pipe; }, UsbdStatus::kEndpointHalted);
      });
  // Both context slots must be filled before ArmCancel, as CancelPending reads them as soon as it
  // can run.
  irp->driver_context[0] = this;
  irp->driver_context[1] = nullptr;
  MarkIrpPending(irp);
  // Known to the cancel routine before a cancel can run it, and to the port's other enders only
  // once armed.
  if (!ArmCancel(irp, &Port::CancelPending, [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_[irp] = Pending{transfer, pipe};
      })) {
    // Cancelled before it was armed, so it never entered pending_. It is already marked pending,
    // so the return value must still be STATUS_PENDING.
    transfer->Fail(UsbdStatus::kCanceled);
    return STATUS_PENDING;
  }
  // The request stays in pending_ until a cancel, pipe abort, port reset, new configuration or
  // vanish ends it.
  if (action == FaultAction::kNoAnswer) return STATUS_PENDING;
  if (to_function) {
    function_->Submit(transfer);
  } else if (answer) {
    transfer->CompleteIn(UsbdStatus::kSuccess, answer->data(), static_cast<uint32_t>(answer->size()));
  } else {
    // A descriptor the device does not have is answered with a stall. With no pipe involved,
    // nothing is left halted.
    transfer->Fail(UsbdStatus::kStallPid);
  }
  return STATUS_PENDING;
}

NtStatus Port::SelectConfiguration(Irp* irp, Urb* urb) {
  UrbSelectConfiguration& sc = urb->select_configuration;
  if (Gone()) return Finish(irp, urb, UsbdStatus::kDeviceGone);
  // Pipe transfers must end before the table is rewritten, since they hold pointers into it. Those
  // on endpoint 0 carry on.
  FailPending([](const Pending& p) { return p.pipe != nullptr; }, UsbdStatus::kCanceled);
  // No descriptor means configuration 0: every pipe is closed and old handles stop working.
  if (!sc.configuration_descriptor) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      configuration_ = 0;
      for (auto& p : pipes_) p = Pipe{};
    }
    function_->SetConfiguration(0);
    return Finish(irp, urb, UsbdStatus::kSuccess);
  }
  // Fill the interface information from our own configuration descriptor.
  auto* own = reinterpret_cast<UsbConfigurationDescriptor*>(descriptors_.configuration.data());
  if (descriptors_.configuration.size() < 9) return Finish(irp, urb, UsbdStatus::kRequestFailed);
  // The new table is built aside and copied in only when every interface fits, so a failure leaves
  // the port's pipes and configuration value as they were.
  Pipe fresh[kMaxPipes];
  int used = 0;
  UsbdInterfaceInformation* info = &sc.interface;
  auto* urb_end = reinterpret_cast<uint8_t*>(urb) + urb->hdr.length;
  for (int i = 0; i < own->bNumInterfaces; ++i) {
    // The driver may describe fewer interfaces than the device has. The loop ends where the URB
    // ends or at a zeroed entry, and the rest get no pipes.
    if (reinterpret_cast<uint8_t*>(info) + offsetof(UsbdInterfaceInformation, pipes) > urb_end ||
        info->length == 0)
      break;
    UsbInterfaceDescriptor* d =
        ParseConfigurationDescriptor(own, own, info->interface_number, info->alternate_setting, -1, -1, -1);
    // The driver sized its pipe array by number_of_pipes, so a different endpoint count would not
    // match the entries filled below.
    if (!d || d->bNumEndpoints != info->number_of_pipes) return Finish(irp, urb, UsbdStatus::kRequestFailed);
    info->interface_class = d->bInterfaceClass;
    info->interface_subclass = d->bInterfaceSubClass;
    info->interface_protocol = d->bInterfaceProtocol;
    info->interface_handle = &pipes_[0];
    auto* p = reinterpret_cast<uint8_t*>(d) + d->bLength;
    auto* end = descriptors_.configuration.data() + descriptors_.configuration.size();
    uint32_t k = 0;
    // Each descriptor is read only when the device gave all of its bytes.
    while (k < d->bNumEndpoints && p + 2 <= end && p[0] >= 2 && p[0] <= end - p) {
      // Endpoints after the next interface descriptor belong to that interface. Other descriptor
      // types are stepped over by their length.
      if (p[1] == USB_INTERFACE_DESCRIPTOR_TYPE) break;
      if (p[1] == USB_ENDPOINT_DESCRIPTOR_TYPE && p[0] >= 7) {
        UsbEndpointDescriptor e;
        std::memcpy(&e, p, sizeof e);
        if (used >= kMaxPipes) return Finish(irp, urb, UsbdStatus::kRequestFailed);
        Pipe& pipe = fresh[used];
        pipe.endpoint = e.bEndpointAddress;
        // The low two attribute bits are the transfer type: 2 is bulk, 3 is interrupt.
        pipe.type = static_cast<PipeType>(e.bmAttributes & 3);
        pipe.max_packet = e.wMaxPacketSize;
        pipe.interval = e.bInterval;
        pipe.open = true;
        UsbdPipeInformation& pi = info->pipes[k];
        pi.maximum_packet_size = e.wMaxPacketSize;
        pi.endpoint_address = e.bEndpointAddress;
        pi.interval = e.bInterval;
        pi.pipe_type = pipe.type;
        // Points at the lasting slot, not at the local copy that vanishes on return. used runs
        // across interfaces while k restarts: with two endpoints and then one, the third gets slot
        // 2 but entry 0.
        pi.pipe_handle = &pipes_[used];
        ++used;
        ++k;
      }
      p += p[0];
    }
    // Fewer whole endpoint descriptors than the interface announces: a damaged configuration.
    if (k != d->bNumEndpoints) return Finish(irp, urb, UsbdStatus::kRequestFailed);
    info = NextInterfaceInformation(info);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copying the whole table also closes unused slots and clears old halts.
    for (int i = 0; i < kMaxPipes; ++i) pipes_[i] = fresh[i];
    configuration_ = own->bConfigurationValue;
  }
  sc.configuration_handle = this;
  function_->SetConfiguration(own->bConfigurationValue);
  return Finish(irp, urb, UsbdStatus::kSuccess);
}

NtStatus Port::SubmitUrb(Irp* irp, Urb* urb) {
  switch (urb->hdr.function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
      return SelectConfiguration(irp, urb);
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
      UrbControlDescriptorRequest& r = urb->descriptor;
      usb::SetupPacket setup;
      setup.request_type = 0x80;
      setup.request = 6;
      // Type in the high byte, index in the low one: string descriptor (type 3) number 2 gives
      // 0x0302.
      setup.value = static_cast<uint16_t>(r.descriptor_type << 8 | r.index);
      setup.index = r.language_id;
      // The setup field has 16 bits, so a larger request is capped there, while the transfer keeps
      // the full buffer length.
      setup.length = static_cast<uint16_t>(r.transfer_length > 0xFFFF ? 0xFFFF : r.transfer_length);
      auto* data =
          static_cast<uint8_t*>(r.transfer_buffer ? r.transfer_buffer : MdlSystemAddress(r.transfer_mdl));
      return StartTransfer(irp, urb, usb::TransferType::kControl, nullptr, setup, data, r.transfer_length,
                           &r.transfer_length, true, false,
                           DescriptorFor(r.descriptor_type, r.index, r.language_id));
    }
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_VENDOR_OTHER:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_OTHER: {
      UrbVendorOrClassRequest& r = urb->vendor_class;
      const uint16_t f = urb->hdr.function;
      // The range tests and subtractions rely on the device, interface and endpoint codes being
      // consecutive. They yield recipients 0, 1 and 2; the "other" codes keep 3.
      const bool vendor = f >= URB_FUNCTION_VENDOR_DEVICE && f <= URB_FUNCTION_VENDOR_ENDPOINT;
      const bool vendor_other = f == URB_FUNCTION_VENDOR_OTHER;
      uint8_t recipient = 3;
      if (vendor) recipient = static_cast<uint8_t>(f - URB_FUNCTION_VENDOR_DEVICE);
      if (f >= URB_FUNCTION_CLASS_DEVICE && f <= URB_FUNCTION_CLASS_ENDPOINT)
        recipient = static_cast<uint8_t>(f - URB_FUNCTION_CLASS_DEVICE);
      const uint8_t kind = vendor || vendor_other ? 2 : 1;
      if (r.transfer_length > 0xFFFF) return Finish(irp, urb, UsbdStatus::kRequestFailed);
      usb::SetupPacket setup;
      // Direction is bit 7, kind bits 5 and 6, recipient the low bits. A vendor read from an
      // interface is 0x80 | 0x40 | 1 = 0xC1; a class write to one is 0x21.
      setup.request_type = static_cast<uint8_t>(((r.transfer_flags & USBD_TRANSFER_DIRECTION_IN) ? 0x80 : 0) |
                                                kind << 5 | recipient);
      setup.request = r.request;
      setup.value = r.value;
      setup.index = r.index;
      setup.length = static_cast<uint16_t>(r.transfer_length);
      auto* data =
          static_cast<uint8_t*>(r.transfer_buffer ? r.transfer_buffer : MdlSystemAddress(r.transfer_mdl));
      // A missing buffer is accepted only for a request without data.
      if (r.transfer_length && !data) return Finish(irp, urb, UsbdStatus::kRequestFailed);
      return StartTransfer(irp, urb, usb::TransferType::kControl, nullptr, setup, data, r.transfer_length,
                           &r.transfer_length, (r.transfer_flags & USBD_SHORT_TRANSFER_OK) != 0, true,
                           nullptr);
    }
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
      UrbBulkOrInterruptTransfer& r = urb->bulk;
      Pipe* pipe;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pipe = PipeFromHandle(r.pipe);
      }
      if (!pipe || (pipe->type != PipeType::kBulk && pipe->type != PipeType::kInterrupt))
        return Finish(irp, urb, UsbdStatus::kRequestFailed);
      const bool in = (pipe->endpoint & 0x80) != 0;
      // The URB's direction flag must agree with the endpoint address, or the transfer is refused
      // before it reaches the function.
      if (in != ((r.transfer_flags & USBD_TRANSFER_DIRECTION_IN) != 0))
        return Finish(irp, urb, UsbdStatus::kRequestFailed);
      auto* data =
          static_cast<uint8_t*>(r.transfer_buffer ? r.transfer_buffer : MdlSystemAddress(r.transfer_mdl));
      if (r.transfer_length && !data) return Finish(irp, urb, UsbdStatus::kRequestFailed);
      const auto type =
          pipe->type == PipeType::kBulk ? usb::TransferType::kBulk : usb::TransferType::kInterrupt;
      return StartTransfer(irp, urb, type, pipe, usb::SetupPacket{}, data, r.transfer_length,
                           &r.transfer_length, (r.transfer_flags & USBD_SHORT_TRANSFER_OK) != 0, true,
                           nullptr);
    }
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: {
      Pipe* pipe = nullptr;
      bool gone;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        gone = gone_;
        if (!gone) pipe = PipeFromHandle(urb->pipe_request.pipe);
      }
      if (gone) return Finish(irp, urb, UsbdStatus::kDeviceGone);
      if (!pipe) return Finish(irp, urb, UsbdStatus::kRequestFailed);
      if (urb->hdr.function == URB_FUNCTION_ABORT_PIPE) {
        // Queued transfers end before the function hears of the abort. A halt on the pipe stays
        // until a reset clears it.
        FailPending([pipe](const Pending& p) { return p.pipe == pipe; }, UsbdStatus::kCanceled);
        function_->OnEndpointAborted(pipe->endpoint);
        return Finish(irp, urb, UsbdStatus::kSuccess);
      }
      UsbdStatus s = function_->ResetEndpoint(pipe->endpoint);
      // The halt is lifted only when the function accepts the reset; otherwise the pipe goes on
      // refusing transfers.
      if (s == UsbdStatus::kSuccess) {
        std::lock_guard<std::mutex> lock(mutex_);
        pipe->halted = false;
      }
      return Finish(irp, urb, s);
    }
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER: {
      if (Gone()) return Finish(irp, urb, UsbdStatus::kDeviceGone);
      // Milliseconds serve as frame numbers, as a full-speed frame lasts 1 ms. The cast keeps the
      // low 32 bits, so the number wraps.
      urb->frame_number.frame_number = static_cast<uint32_t>(TickMs());
      return Finish(irp, urb, UsbdStatus::kSuccess);
    }
    default:
      return Finish(irp, urb, UsbdStatus::kRequestFailed);
  }
}

NtStatus Port::InternalControl(Irp* irp) {
  IoStackLocation* loc = CurrentStackLocation(irp);
  if (loc->ioctl.code == IOCTL_INTERNAL_USB_SUBMIT_URB) {
    auto* urb = static_cast<Urb*>(loc->others.argument1);
    if (!urb) return CompleteWith(irp, STATUS_INVALID_PARAMETER);
    return SubmitUrb(irp, urb);
  }
  if (loc->ioctl.code == IOCTL_INTERNAL_USB_RESET_PORT) {
    if (Gone()) return CompleteWith(irp, STATUS_DEVICE_NOT_CONNECTED);
    // Ends everything, endpoint 0 included, before halts are cleared and the function is told.
    // Pipes stay open, so the driver's handles remain good after the reset.
    FailPending([](const Pending&) { return true; }, UsbdStatus::kCanceled);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& p : pipes_) p.halted = false;
    }
    function_->OnPortReset();
    return CompleteWith(irp, STATUS_SUCCESS);
  }
  return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NtStatus Port::Pnp(Irp* irp) {
  IoStackLocation* loc = CurrentStackLocation(irp);
  switch (loc->minor) {
    case IRP_MN_QUERY_CAPABILITIES: {
      DeviceCapabilities* caps = loc->capabilities.capabilities;
      // The caller's structure is checked for size and version before anything is written to it.
      if (!caps || caps->size < sizeof(DeviceCapabilities) || caps->version < 1)
        return CompleteWith(irp, STATUS_UNSUCCESSFUL);
      caps->flags |= kCapDeviceD1 | kCapDeviceD2 | kCapRemovable | kCapWakeFromD2;
      caps->device_state[PowerSystemWorking] = PowerDeviceD0;
      // Sleeping states 1 to 3 map to D2, deeper ones to D3. This fits the wake limits below,
      // which are set only when the configuration allows remote wakeup.
      for (uint32_t s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s)
        caps->device_state[s] = s <= PowerSystemSleeping3 ? PowerDeviceD2 : PowerDeviceD3;
      caps->system_wake = remote_wakeup_capable() ? PowerSystemSleeping3 : PowerSystemUnspecified;
      caps->device_wake = remote_wakeup_capable() ? PowerDeviceD2 : PowerDeviceUnspecified;
      return CompleteWith(irp, STATUS_SUCCESS);
    }
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
      // These steps need no work from the bus; ending transfers and detaching the function is done
      // by Detach.
      return CompleteWith(irp, STATUS_SUCCESS);
    default: {
      NtStatus s = irp->io_status.status;
      CompleteRequest(irp);
      return s;
    }
  }
}

NtStatus Port::Power(Irp* irp) {
  IoStackLocation* loc = CurrentStackLocation(irp);
  // Called before any path below completes the request, after which it could not be passed on.
  StartNextPowerIrp(irp);
  switch (loc->minor) {
    case IRP_MN_SET_POWER:
      if (loc->power.type == PowerStateType::kDevice) {
        // Every device state but D0 counts as suspended, and StartTransfer refuses transfers in
        // it. System power requests skip this block and simply succeed.
        bool suspended = loc->power.state != PowerDeviceD0;
        bool gone;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          gone = gone_;
          if (!gone) device_power_ = loc->power.state;
        }
        if (gone) return CompleteWith(irp, STATUS_DEVICE_NOT_CONNECTED);
        function_->OnSuspend(suspended);
      }
      return CompleteWith(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_POWER:
      return CompleteWith(irp, STATUS_SUCCESS);
    case IRP_MN_WAIT_WAKE: {
      if (!remote_wakeup_capable()) return CompleteWith(irp, STATUS_NOT_SUPPORTED);
      NtStatus refusal = STATUS_SUCCESS;
      {
        // The slot is tested and claimed under one lock, so of two wait-wake requests arriving
        // together one gets it and the other is told busy.
        std::lock_guard<std::mutex> lock(mutex_);
        if (gone_)
          refusal = STATUS_DEVICE_NOT_CONNECTED;
        else if (wait_wake_)
          refusal = STATUS_DEVICE_BUSY;
        else
          wait_wake_ = irp;
      }
      if (refusal != STATUS_SUCCESS) return CompleteWith(irp, refusal);
      irp->driver_context[0] = this;
      irp->driver_context[1] = const_cast<int*>(&kWaitWakeMark);
      MarkIrpPending(irp);
      // Nothing is left to publish, as wait_wake_ was set above. On failure the slot is freed
      // again, or later wait-wake requests would be refused as busy.
      if (!ArmCancel(irp, &Port::CancelPending, [] {})) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (wait_wake_ == irp) wait_wake_ = nullptr;
        }
        CompleteWith(irp, STATUS_CANCELLED);
      }
      return STATUS_PENDING;
    }
    default: {
      NtStatus s = irp->io_status.status;
      CompleteRequest(irp);
      return s;
    }
  }
}

}  // namespace devhost::usbbus
