// The host: I/O manager (file objects and I/O-control requests), PnP manager (device stacks,
// start, stop, removal), power manager (system power) and the device-interface registry.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "../ieee1394/bus.h"
#include "../ieee1394/scanner_driver.h"
#include "../kernel/kernel_internal.h"
#include "../usb/bus.h"
#include "devhost/host.h"
#include "devhost/host_testing.h"
#include "devhost/km.h"

namespace devhost {

namespace {
namespace host_impl {

using namespace km;

// Enforces one host per process. Host::Create sets it, and either the HostImpl destructor or a
// failed construction clears it again.
std::atomic<bool> g_host_alive{false};

std::string Lower(std::string s) {
  // std::tolower is undefined for negative arguments other than EOF, so a char with its high bit
  // set has to pass through unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A request sent by the host that it waits for.
struct SyncOwner : IrpOwner {
  Event done{EventType::kNotification, false};
  IoStatusBlock status;
  void OnIrpComplete(Irp* irp) override {
    // The status is copied out before the IRP is freed. Set comes last because it releases the
    // waiter in SendAndWait, whose stack frame holds this object.
    status = irp->io_status;
    FreeIrp(irp);
    done.Set();
  }
};

// A device node. Its device objects live as long as the node: handles and calls in progress
// hold it, so a driver's device object deleted at removal stays readable until they are done.
struct Node {
  DeviceId id = 0;
  std::shared_ptr<usbbus::Port> port;           // a USB device
  std::shared_ptr<ieee1394bus::Port> port1394;  // or a device on the IEEE 1394 bus
  DeviceObject* pdo = nullptr;
  DeviceObject* fdo = nullptr;  // the driver's device object
  // Set once by DropNode and never cleared. Open handles can keep the node alive after it has left
  // the PnP tree, and they learn from this flag that the device is gone.
  bool removed = false;
  ~Node() {
    // The driver's object is released only if the driver has deleted it, and before the physical
    // device it was attached to. The ports are members, so they are destroyed after this body and
    // still exist while the physical device is released.
    if (fdo && fdo->deleted) internal::ReleaseDeletedDevice(fdo);
    if (pdo) internal::ReleaseDeletedDevice(pdo);
  }
};

struct HandleRec;

// Bookkeeping for one DeviceIoControl call, from its submission until the last reference is
// dropped. It keeps its handle record alive, and through that the node and the device objects.
struct IoRequest {
  std::shared_ptr<HandleRec> handle;
  RequestId id = 0;
  Irp* irp = nullptr;
  void* output = nullptr;
  uint32_t output_length = 0;
  uint32_t method = 0;
  IoCompletion done;
  // The initial reference belongs to the completion path. Cancel and CancelAllOf add one each
  // while they use the IRP outside the handle's lock.
  std::atomic<int> refs{1};
};

struct HandleRec {
  HandleId id = 0;
  std::shared_ptr<Node> node;
  FileObject* file = nullptr;
  std::mutex mutex;
  std::condition_variable idle;
  // Requests whose completion callback has not yet returned. Close waits on idle until this map is
  // empty; the mutex above guards it.
  std::map<RequestId, IoRequest*> pending;
  bool closing = false;
};

// The last holder frees everything the request owns, in the order MDL, system buffer, IRP, record.
// If a cancel overlaps a completion, the count goes from 2 to 1 when the first finishes, and the
// IRP stays readable for the other.
void ReleaseRequest(IoRequest* req) {
  if (--req->refs > 0) return;
  Irp* irp = req->irp;
  if (irp->mdl) FreeMdl(irp->mdl);
  if (irp->system_buffer) FreePool(irp->system_buffer);
  FreeIrp(irp);
  delete req;
}

struct IoOwner : IrpOwner {
  void OnIrpComplete(Irp* irp) override {
    auto* req = static_cast<IoRequest*>(irp->owner_context);
    const NtStatus status = irp->io_status.status;
    uint64_t info = irp->io_status.information;
    if (req->method == METHOD_BUFFERED && irp->system_buffer && req->output && status >= 0) {
      // Success and warning statuses carry output.
      uint64_t n = std::min<uint64_t>(info, req->output_length);
      // The copy is limited to the caller's buffer: with information 64 and an output length of
      // 16, 16 bytes are copied.
      std::memcpy(req->output, irp->system_buffer, n);
    }
    // The callback runs before the request leaves the pending map, so once Close returns no
    // callback of that handle is still running. For the same reason a callback must not close its
    // own handle: Close would wait for an entry that goes away only after the callback returns.
    if (req->done) req->done(status, info);
    std::shared_ptr<HandleRec> h = req->handle;
    {
      std::lock_guard<std::mutex> lock(h->mutex);
      h->pending.erase(req->id);
      if (h->pending.empty()) h->idle.notify_all();
    }
    ReleaseRequest(req);
  }
};

// Allocated once and never destroyed, so a completion that arrives during static destruction still
// finds a valid owner. It has no state of its own; each request travels in the IRP's
// owner_context.
IoOwner& TheIoOwner() {
  static IoOwner* o = new IoOwner;
  return *o;
}

class HostImpl : public Host {
 public:
  explicit HostImpl(const HostOptions& options) : options_(options) {
    internal::SetManualClock(options.manual_clock);
    internal::InterfaceHooks hooks;
    // Both hooks capture this, so the destructor replaces them with empty ones before the object
    // goes away. They lock mutex_, which means a driver must not be called with that mutex held.
    hooks.make_name = [this](DeviceObject* pdo, const Guid& g) { return MakeInterfaceName(pdo, g); };
    hooks.set_state = [this](const std::string& name, bool enable) {
      return SetInterfaceState(name, enable);
    };
    internal::SetInterfaceHooks(std::move(hooks));
    driver_.name = "Orvusb";
    if (!options.usb_driver) throw std::invalid_argument("devhost::Host: no USB driver");
    NtStatus s = options.usb_driver(&driver_);
    if (!NtSuccess(s)) throw std::runtime_error("devhost::Host: driver entry failed");
    ieee1394driver::DriverEntry(&driver1394_);
  }

  ~HostImpl() override {
    // Devices go first, then the handles that are still open, then the removal threads. The ids
    // are collected under the lock but closed outside it, because Close locks mutex_ itself and
    // std::mutex is not recursive.
    for (DeviceId id : Devices()) Unplug(id, true);
    std::vector<HandleId> handles;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [id, h] : handles_) handles.push_back(id);
    }
    for (HandleId h : handles) Close(h);
    JoinVanishThreads();
    // The work queue stops before the driver unloads, so that queued work does not call into a
    // driver that has already cleaned up.
    internal::StopWorkQueue();
    if (driver_.unload) driver_.unload(&driver_);
    internal::SetInterfaceHooks({});
    internal::SetManualClock(false);
    g_host_alive = false;
  }

  // ---------------- PnP manager
  NtStatus Plug(std::shared_ptr<usb::UsbFunction> function, DeviceId* device) override {
    if (device) *device = 0;
    if (!function) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> pnp(pnp_mutex_);
    auto node = NewNode();
    const DeviceId id = node->id;
    // The callback captures the id and not the node. The node owns the port, so a shared pointer
    // stored in the port's callback would form a cycle and neither would ever be freed.
    node->port = std::make_shared<usbbus::Port>(std::move(function), [this, id] { ScheduleVanish(id); });
    NtStatus s = node->port->CreatePhysicalDevice();
    if (!NtSuccess(s)) return s;
    node->pdo = node->port->physical_device();
    return StartNode(node, driver_, device);
  }

  NtStatus PlugIeee1394(std::shared_ptr<ieee1394::Ieee1394Function> function, DeviceId* device) override {
    if (device) *device = 0;
    if (!function) return STATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> pnp(pnp_mutex_);
    auto node = NewNode();
    const DeviceId id = node->id;
    node->port1394 =
        std::make_shared<ieee1394bus::Port>(std::move(function), [this, id] { ScheduleVanish(id); });
    NtStatus s = node->port1394->CreatePhysicalDevice();
    if (!NtSuccess(s)) return s;
    node->pdo = node->port1394->physical_device();
    return StartNode(node, driver1394_, device);
  }

  std::shared_ptr<Node> NewNode() {
    auto node = std::make_shared<Node>();
    std::lock_guard<std::mutex> lock(mutex_);
    node->id = next_device_++;
    return node;
  }

  // The PnP manager's part of plugging: the driver's device, its start, or its removal again.
  NtStatus StartNode(const std::shared_ptr<Node>& node, DriverObject& driver, DeviceId* device) {
    const DeviceId id = node->id;
    {
      // The node must be in the map before add_device runs. A driver that registers its interface
      // there reaches MakeInterfaceName, which looks the node up by its physical device and
      // records the interface only if it finds it.
      std::lock_guard<std::mutex> lock(mutex_);
      nodes_[id] = node;
    }
    NtStatus s = driver.add_device ? driver.add_device(&driver, node->pdo) : STATUS_NOT_SUPPORTED;
    if (NtSuccess(s)) {
      // The driver attaches its device object to the physical device during add_device; this is
      // where the host picks it up for later file and control requests.
      node->fdo = node->pdo->attached_device;
      DeviceCapabilities caps;
      // Sent before the start request. The structure can live on the stack because SendPnpIrp
      // returns only after the request has completed, and its result does not affect the start.
      SendPnpIrp(*node, IRP_MN_QUERY_CAPABILITIES, &caps);
      s = SendPnpIrp(*node, IRP_MN_START_DEVICE);
      // A driver that added its device but could not start it gets a remove request, so it can
      // delete that device before the node is dropped.
      if (!NtSuccess(s)) SendPnpIrp(*node, IRP_MN_REMOVE_DEVICE);
    }
    if (!NtSuccess(s)) {
      DropNode(node);
      return s;
    }
    if (device) *device = id;
    return s;
  }

  // A surprise removal takes the device off the bus first and cannot be refused. An orderly one
  // asks the driver, and a refusal is followed by a cancel so the driver can leave its
  // remove-pending state. Both hold pnp_mutex_ throughout, so when two removals compete the second
  // finds no live node and returns STATUS_NO_SUCH_DEVICE.
  NtStatus Unplug(DeviceId device, bool surprise) override {
    std::lock_guard<std::mutex> pnp(pnp_mutex_);
    std::shared_ptr<Node> node = FindLiveNode(device);
    if (!node) return STATUS_NO_SUCH_DEVICE;
    if (surprise) {
      if (node->port) node->port->Vanish();
      if (node->port1394) node->port1394->Vanish();
      SendPnpIrp(*node, IRP_MN_SURPRISE_REMOVAL);
    } else {
      NtStatus s = SendPnpIrp(*node, IRP_MN_QUERY_REMOVE_DEVICE);
      if (!NtSuccess(s)) {
        SendPnpIrp(*node, IRP_MN_CANCEL_REMOVE_DEVICE);
        return s;
      }
    }
    SendPnpIrp(*node, IRP_MN_REMOVE_DEVICE);
    DropNode(node);
    return STATUS_SUCCESS;
  }

  NtStatus SendPnp(DeviceId device, PnpAction action) override {
    std::lock_guard<std::mutex> pnp(pnp_mutex_);
    std::shared_ptr<Node> node = FindLiveNode(device);
    if (!node) return STATUS_NO_SUCH_DEVICE;
    // Each action sends a single request and returns the driver's answer. The host does not track
    // the sequence, so a caller has to issue query, stop and start in a sensible order itself.
    switch (action) {
      case PnpAction::kQueryStop:
        return SendPnpIrp(*node, IRP_MN_QUERY_STOP_DEVICE);
      case PnpAction::kCancelStop:
        return SendPnpIrp(*node, IRP_MN_CANCEL_STOP_DEVICE);
      case PnpAction::kStop:
        return SendPnpIrp(*node, IRP_MN_STOP_DEVICE);
      case PnpAction::kStart:
        return SendPnpIrp(*node, IRP_MN_START_DEVICE);
      case PnpAction::kQueryRemove:
        return SendPnpIrp(*node, IRP_MN_QUERY_REMOVE_DEVICE);
      case PnpAction::kCancelRemove:
        return SendPnpIrp(*node, IRP_MN_CANCEL_REMOVE_DEVICE);
    }
    return STATUS_INVALID_PARAMETER;
  }

  std::vector<DeviceId> Devices() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DeviceId> out;
    for (auto& [id, n] : nodes_)
      if (!n->removed) out.push_back(id);
    return out;
  }

  std::vector<InterfaceInfo> Interfaces(const std::string& class_guid) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<InterfaceInfo> out;
    const std::string want = Lower(class_guid);
    for (auto& [key, itf] : interfaces_)
      if (itf.enabled && (want.empty() || itf.info.class_guid == want)) out.push_back(itf.info);
    return out;
  }

  // ---------------- I/O manager
  NtStatus Open(const std::string& path, uint32_t access, HandleId* handle) override {
    if (handle) *handle = 0;
    std::shared_ptr<Node> node;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = interfaces_.find(Lower(path));
      // A known but disabled interface gives the same answer as an unknown path. The lookup uses
      // the lower-case key, so the case of the path does not matter.
      if (it == interfaces_.end() || !it->second.enabled) return STATUS_OBJECT_NAME_NOT_FOUND;
      auto n = nodes_.find(it->second.info.device);
      if (n == nodes_.end() || n->second->removed) return STATUS_NO_SUCH_DEVICE;
      node = n->second;
    }
    // The host owns the file object. It is deleted here if the driver refuses the create request,
    // otherwise by Close after the driver has seen cleanup and close.
    auto file = new FileObject;
    file->granted_access = access;
    file->device = node->fdo;
    NtStatus s = SendFileIrp(node->fdo, IRP_MJ_CREATE, file);
    if (!NtSuccess(s)) {
      delete file;
      return s;
    }
    auto rec = std::make_shared<HandleRec>();
    rec->node = node;
    rec->file = file;
    std::lock_guard<std::mutex> lock(mutex_);
    rec->id = next_handle_++;
    handles_[rec->id] = rec;
    if (handle) *handle = rec->id;
    return STATUS_SUCCESS;
  }

  NtStatus DeviceIoControl(HandleId handle, uint32_t code, const void* input, uint32_t input_length,
                           void* output, uint32_t output_length, IoCompletion done,
                           RequestId* request) override {
    if (request) *request = 0;
    std::shared_ptr<HandleRec> h = FindHandle(handle);
    // Early failures report through the callback as well as the return value, so a caller that
    // relies on the callback alone still hears of each request. The callback then runs before
    // DeviceIoControl returns.
    auto finish_now = [&](NtStatus s) {
      if (done) done(s, 0);
      return s;
    };
    if (!h) return finish_now(STATUS_INVALID_HANDLE);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (h->node->removed) return finish_now(STATUS_DELETE_PENDING);
    }
    DeviceObject* top = internal::StackTop(h->node->pdo);
    // Once the driver's device is no longer at the top of the stack, a request would reach the
    // wrong object, so it is refused as if the device were being deleted.
    if (top != h->node->fdo) return finish_now(STATUS_DELETE_PENDING);
    const uint32_t method = ControlMethod(code);
    Irp* irp = internal::AllocateIrpInternal(top->stack_size);
    if (!irp) return finish_now(STATUS_INSUFFICIENT_RESOURCES);
    auto* req = new IoRequest;
    req->handle = h;
    req->irp = irp;
    req->output = output;
    req->output_length = output_length;
    req->method = method;
    req->done = std::move(done);
    irp->owner = &TheIoOwner();
    irp->owner_context = req;
    IoStackLocation* loc = NextStackLocation(irp);
    loc->major = IRP_MJ_DEVICE_CONTROL;
    loc->file = h->file;
    loc->ioctl.code = code;
    loc->ioctl.input_length = input_length;
    loc->ioctl.output_length = output_length;
    const uint32_t kSys = MakeTag("Sys ");
    if (method == METHOD_BUFFERED) {
      // One system buffer of exactly the larger length, as the I/O manager gives it.
      uint32_t n = std::max(input_length, output_length);
      if (n) {
        irp->system_buffer = internal::AllocateInternal(n, kSys);
        // Input and output share this buffer. With 8 input bytes and 64 output bytes it is 64
        // bytes long, the first 8 holding the input and the other 56 zero, so a driver that
        // reports more than it wrote returns zeros rather than old pool contents.
        std::memset(irp->system_buffer, 0, n);
        if (input_length && input) std::memcpy(irp->system_buffer, input, input_length);
      }
    } else if (method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) {
      if (input_length) {
        irp->system_buffer = internal::AllocateInternal(input_length, kSys);
        if (input) std::memcpy(irp->system_buffer, input, input_length);
      }
      // The MDL points straight at the caller's memory and nothing is copied at completion, so the
      // output buffer has to stay valid until the callback runs.
      if (output_length && output) {
        void* block = internal::AllocateInternal(sizeof(Mdl), MakeTag("Mdl "));
        Mdl* mdl = new (block) Mdl();
        mdl->virtual_address = static_cast<uint8_t*>(output);
        mdl->byte_count = output_length;
        irp->mdl = mdl;
      }
    } else {
      // The driver receives the caller's own pointer, so the input has to outlive the call if the
      // request is left pending.
      loc->ioctl.type3_input = const_cast<void*>(input);
    }
    {
      // The request is registered, and its id handed out, before the driver sees it. CallDriver
      // may complete it on the spot; an entry added afterwards would never be erased and Close
      // would wait forever. Ids start at 1, which leaves 0 to mean no request.
      std::lock_guard<std::mutex> lock(h->mutex);
      req->id = ++next_request_;
      h->pending[req->id] = req;
    }
    if (request) *request = req->id;
    // The request may already be complete and freed when this returns, so neither req nor irp is
    // touched afterwards.
    NtStatus s = CallDriver(top, irp);
    return s;
  }

  void Cancel(HandleId handle, RequestId request) override {
    std::shared_ptr<HandleRec> h = FindHandle(handle);
    if (!h) return;
    IoRequest* req = nullptr;
    {
      std::lock_guard<std::mutex> lock(h->mutex);
      auto it = h->pending.find(request);
      if (it == h->pending.end()) return;
      req = it->second;
      // Taken while the entry is still in the map. Completion erases the entry under the same lock
      // before dropping its own reference, so the count is at least 1 here and the IRP stays valid
      // for CancelIrp.
      ++req->refs;
    }
    CancelIrp(req->irp);
    ReleaseRequest(req);
  }

  void CancelAll(HandleId handle) override {
    std::shared_ptr<HandleRec> h = FindHandle(handle);
    if (h) CancelAllOf(*h);
  }

  NtStatus Close(HandleId handle) override {
    std::shared_ptr<HandleRec> h;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = handles_.find(handle);
      if (it == handles_.end()) return STATUS_INVALID_HANDLE;
      h = it->second;
      handles_.erase(it);
    }
    // The handle is already out of the map, so new lookups fail. Pending requests are cancelled
    // and waited for before cleanup and close are sent, because their IRPs refer to the file
    // object deleted below. A driver that never completes a cancelled request blocks this call.
    CancelAllOf(*h);
    {
      std::unique_lock<std::mutex> lock(h->mutex);
      h->closing = true;
      h->idle.wait(lock, [&] { return h->pending.empty(); });
    }
    SendFileIrp(h->node->fdo, IRP_MJ_CLEANUP, h->file);
    SendFileIrp(h->node->fdo, IRP_MJ_CLOSE, h->file);
    delete h->file;
    h->file = nullptr;
    return STATUS_SUCCESS;
  }

  // ---------------- power manager
  NtStatus SetSystemPower(SystemPower state) override {
    std::lock_guard<std::mutex> pnp(pnp_mutex_);
    const uint32_t target = static_cast<uint32_t>(state);
    if (target < PowerSystemWorking || target >= PowerSystemMaximum) return STATUS_INVALID_PARAMETER;
    std::vector<std::shared_ptr<Node>> nodes = LiveNodes();
    NtStatus result = STATUS_SUCCESS;
    // Waking sends no query, and subscribers hear of the resume only after the devices have been
    // told. One failing device does not stop the others; the last failure is what gets returned.
    if (state == SystemPower::kWorking) {
      for (auto& n : nodes) {
        NtStatus s = SendPowerIrp(*n, IRP_MN_SET_POWER, target);
        if (!NtSuccess(s)) result = s;
      }
      system_power_ = target;
      Emit(MakePowerEvent(HostEvent::Kind::kPowerResume, state));
      return result;
    }
    // Subscribers are told before any device is, while the drivers still work. All devices are
    // then queried before the first is switched. A refusal shows up in the result but does not
    // hold back the set requests.
    Emit(MakePowerEvent(HostEvent::Kind::kPowerSuspend, state));
    for (auto& n : nodes) {
      NtStatus s = SendPowerIrp(*n, IRP_MN_QUERY_POWER, target);
      if (!NtSuccess(s)) result = s;
    }
    for (auto& n : nodes) {
      NtStatus s = SendPowerIrp(*n, IRP_MN_SET_POWER, target);
      if (!NtSuccess(s)) result = s;
    }
    system_power_ = target;
    return result;
  }

  NtStatus SignalWake(DeviceId device) override {
    std::shared_ptr<Node> node = FindLiveNode(device);
    if (!node) return STATUS_NO_SUCH_DEVICE;
    if (!node->port) return STATUS_INVALID_DEVICE_REQUEST;
    return node->port->SignalWake();
  }

  NtStatus InjectFault(DeviceId device, const usb::Fault& fault) override {
    std::shared_ptr<Node> node = FindLiveNode(device);
    if (!node) return STATUS_NO_SUCH_DEVICE;
    if (!node->port) return STATUS_INVALID_PARAMETER;
    node->port->InjectFault(fault);
    return STATUS_SUCCESS;
  }

  NtStatus InjectIeee1394Fault(DeviceId device, const ieee1394::Fault& fault) override {
    std::shared_ptr<Node> node = FindLiveNode(device);
    if (!node) return STATUS_NO_SUCH_DEVICE;
    if (!node->port1394) return STATUS_INVALID_PARAMETER;
    node->port1394->InjectFault(fault);
    return STATUS_SUCCESS;
  }

  void ClearFaults(DeviceId device) override {
    std::shared_ptr<Node> node = FindNode(device);
    if (node && node->port) node->port->ClearFaults();
    if (node && node->port1394) node->port1394->ClearFaults();
  }

  // ---------------- events
  SubscriptionId Subscribe(std::function<void(const HostEvent&)> callback) override {
    std::lock_guard<std::mutex> lock(subs_mutex_);
    SubscriptionId id = next_sub_++;
    subs_[id] = std::make_shared<std::function<void(const HostEvent&)>>(std::move(callback));
    return id;
  }
  void Unsubscribe(SubscriptionId id) override {
    std::lock_guard<std::mutex> lock(subs_mutex_);
    subs_.erase(id);
  }

  // ---------------- tests
  void AdvanceClock(uint32_t ms) override { internal::AdvanceClock(ms); }
  PoolStats Pool() const override { return internal::PoolStatistics(); }
  void FailPoolAllocations(uint32_t skip, uint32_t count) override { internal::SetPoolFailures(skip, count); }

  DeviceObject* TopOf(DeviceId device) {
    std::shared_ptr<Node> node = FindNode(device);
    return node && !node->removed ? internal::StackTop(node->pdo) : nullptr;
  }
  DeviceObject* FunctionDeviceOf(DeviceId device) {
    std::shared_ptr<Node> node = FindNode(device);
    return node ? node->fdo : nullptr;
  }

 private:
  struct Itf {
    InterfaceInfo info;
    bool enabled = false;
  };

  std::shared_ptr<Node> FindLiveNode(DeviceId id) {
    std::shared_ptr<Node> node = FindNode(id);
    return node && !node->removed ? node : nullptr;
  }
  std::shared_ptr<Node> FindNode(DeviceId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second;
  }
  std::shared_ptr<HandleRec> FindHandle(HandleId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second;
  }
  std::vector<std::shared_ptr<Node>> LiveNodes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Node>> out;
    for (auto& [id, n] : nodes_)
      if (!n->removed) out.push_back(n);
    return out;
  }

  // References are collected under the lock and the IRPs cancelled outside it. A cancel can
  // complete a request on this very thread, and OnIrpComplete locks the same mutex.
  void CancelAllOf(HandleRec& h) {
    std::vector<IoRequest*> reqs;
    {
      std::lock_guard<std::mutex> lock(h.mutex);
      for (auto& [id, r] : h.pending) {
        ++r->refs;
        reqs.push_back(r);
      }
    }
    for (IoRequest* r : reqs) {
      CancelIrp(r->irp);
      ReleaseRequest(r);
    }
  }

  // Sends one request to device and waits for it to come back; fill sets up its stack location.
  template <class Fill>
  NtStatus SendAndWait(DeviceObject* device, NtStatus initial, Fill fill) {
    Irp* irp = internal::AllocateIrpInternal(device->stack_size);
    // The owner lives on this stack frame, which is why the wait has no time limit: leaving early
    // would let a late completion write to a dead object. The return value of CallDriver is
    // ignored because it may be STATUS_PENDING; the final status comes from the owner.
    SyncOwner owner;
    irp->owner = &owner;
    irp->io_status.status = initial;
    fill(NextStackLocation(irp));
    CallDriver(device, irp);
    owner.done.Wait(-1);
    return owner.status.status;
  }

  NtStatus SendPnpIrp(Node& node, uint8_t minor, DeviceCapabilities* caps = nullptr) {
    // The status starts as STATUS_NOT_SUPPORTED, so a request that the stack passes along without
    // setting a status comes back as unsupported rather than as a success.
    return SendAndWait(internal::StackTop(node.pdo), STATUS_NOT_SUPPORTED, [&](IoStackLocation* loc) {
      loc->major = IRP_MJ_PNP;
      loc->minor = minor;
      loc->capabilities.capabilities = caps;
    });
  }

  NtStatus SendPowerIrp(Node& node, uint8_t minor, uint32_t system_state) {
    return SendAndWait(internal::StackTop(node.pdo), STATUS_NOT_SUPPORTED, [&](IoStackLocation* loc) {
      loc->major = IRP_MJ_POWER;
      loc->minor = minor;
      loc->power.type = PowerStateType::kSystem;
      loc->power.state = system_state;
    });
  }

  NtStatus SendFileIrp(DeviceObject* device, uint8_t major, FileObject* file) {
    // File requests start out as successful, unlike PnP and power requests, so a driver that
    // completes one without changing the status accepts it.
    return SendAndWait(device, STATUS_SUCCESS, [&](IoStackLocation* loc) {
      loc->major = major;
      loc->file = file;
    });
  }

  // The node leaves the PnP tree; its objects go with the last reference to it.
  void DropNode(const std::shared_ptr<Node>& node) {
    // The ports detach before mutex_ is taken, so whatever they call back into can still lock it.
    // Interfaces are erased without an event here; removal events come from SetInterfaceState when
    // the driver disables the interface.
    if (node->port) node->port->Detach();
    if (node->port1394) node->port1394->Detach();
    std::lock_guard<std::mutex> lock(mutex_);
    node->removed = true;
    for (auto it = interfaces_.begin(); it != interfaces_.end();)
      if (it->second.info.device == node->id)
        it = interfaces_.erase(it);
      else
        ++it;
    nodes_.erase(node->id);
  }

  // Removal gets its own thread because Unplug takes pnp_mutex_ and waits for the driver. A port
  // that reports the loss on a thread already inside a PnP or power request would otherwise wait
  // for itself.
  void ScheduleVanish(DeviceId id) {
    std::lock_guard<std::mutex> lock(vanish_mutex_);
    vanish_threads_.emplace_back([this, id] { Unplug(id, true); });
  }
  void JoinVanishThreads() {
    // Threads are swapped out and joined without the lock, since ScheduleVanish needs it. The loop
    // repeats until a pass finds none, which catches threads added while earlier ones were being
    // joined.
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard<std::mutex> lock(vanish_mutex_);
        threads.swap(vanish_threads_);
      }
      if (threads.empty()) return;
      for (auto& t : threads) t.join();
    }
  }

  // Builds the interface path and files it under its lower-case form, disabled until the driver
  // enables it. The driver object tells which bus the device is on, and so which port type
  // bus_context may be cast to.
  std::string MakeInterfaceName(DeviceObject* pdo, const Guid& g) {
    if (pdo->driver == ieee1394bus::BusDriver()) return MakeIeee1394InterfaceName(pdo, g);
    auto* port = static_cast<usbbus::Port*>(pdo->bus_context);
    if (!port) return {};
    char head[64];
    // The ids are padded to four lower-case digits, so vendor 0x12 appears as vid_0012. With
    // four-digit ids this part is 26 characters long and fits the buffer.
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x#", port->vendor_id(), port->product_id());
    std::string name = head + port->serial() + "#" + GuidText(g);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, n] : nodes_)
      if (n->pdo == pdo) {
        Itf& itf = interfaces_[Lower(name)];
        itf.info.path = name;
        itf.info.class_guid = Lower(GuidText(g));
        itf.info.device = id;
        itf.info.vendor_id = port->vendor_id();
        itf.info.product_id = port->product_id();
        itf.info.serial = port->serial();
      }
    return name;
  }

  // \\?\1394#vud&orva&<unit>#<serial>#{class}
  std::string MakeIeee1394InterfaceName(DeviceObject* pdo, const Guid& g) {
    auto* port = static_cast<ieee1394bus::Port*>(pdo->bus_context);
    if (!port) return {};
    std::string name =
        "\\\\?\\1394#vud&orva&" + Lower(port->unit()) + "#" + port->serial() + "#" + GuidText(g);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, n] : nodes_)
      if (n->pdo == pdo) {
        Itf& itf = interfaces_[Lower(name)];
        itf.info.path = name;
        itf.info.class_guid = Lower(GuidText(g));
        itf.info.device = id;
        itf.info.serial = port->serial();
        itf.info.ieee1394 = true;
      }
    return name;
  }

  NtStatus SetInterfaceState(const std::string& name, bool enable) {
    HostEvent ev;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = interfaces_.find(Lower(name));
      if (it == interfaces_.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
      // Setting the state it already has succeeds without an event, so subscribers see one arrival
      // or removal per real change. The event is filled under the lock and sent after it, which
      // lets a subscriber call Open on the new path.
      if (it->second.enabled == enable) return STATUS_SUCCESS;
      it->second.enabled = enable;
      ev.kind = enable ? HostEvent::Kind::kInterfaceArrival : HostEvent::Kind::kInterfaceRemoval;
      ev.path = it->second.info.path;
      ev.class_guid = it->second.info.class_guid;
      ev.device = it->second.info.device;
    }
    Emit(ev);
    return STATUS_SUCCESS;
  }

  HostEvent MakePowerEvent(HostEvent::Kind kind, SystemPower state) {
    HostEvent ev;
    ev.kind = kind;
    ev.power = state;
    return ev;
  }

  // Works on a copy of the list, so callbacks run without subs_mutex_ and may subscribe or
  // unsubscribe. The shared pointers keep a callback alive if it is removed meanwhile, so it can
  // still be called once after Unsubscribe has returned.
  void Emit(const HostEvent& ev) {
    std::vector<std::shared_ptr<std::function<void(const HostEvent&)>>> subs;
    {
      std::lock_guard<std::mutex> lock(subs_mutex_);
      for (auto& [id, f] : subs_) subs.push_back(f);
    }
    for (auto& f : subs) (*f)(ev);
  }

  HostOptions options_;
  DriverObject driver_;
  DriverObject driver1394_;
  // Serializes plugging, removal and system power changes, and stays held while drivers handle the
  // requests. Where both are needed, it is taken before mutex_.
  std::mutex pnp_mutex_;
  // Guards the node, interface and handle maps. It is released before a request goes to a driver.
  mutable std::mutex mutex_;
  std::map<DeviceId, std::shared_ptr<Node>> nodes_;
  std::map<std::string, Itf> interfaces_;
  std::map<HandleId, std::shared_ptr<HandleRec>> handles_;
  DeviceId next_device_ = 1;
  HandleId next_handle_ = 1;
  std::atomic<RequestId> next_request_{0};
  std::atomic<uint32_t> system_power_{PowerSystemWorking};
  std::mutex subs_mutex_;
  std::map<SubscriptionId, std::shared_ptr<std::function<void(const HostEvent&)>>> subs_;
  SubscriptionId next_sub_ = 1;
  std::mutex vanish_mutex_;
  std::vector<std::thread> vanish_threads_;
};

}  // namespace host_impl
}  // namespace

std::unique_ptr<Host> Host::Create(const HostOptions& options) {
  bool expected = false;
  // The compare and exchange lets exactly one of several simultaneous callers through. If
  // construction throws, the destructor does not run, so the flag is cleared in the handler below;
  // otherwise no host could be created again.
  if (!host_impl::g_host_alive.compare_exchange_strong(expected, true))
    throw std::logic_error("devhost::Host::Create(): a host already exists in this process");
  try {
    return std::make_unique<host_impl::HostImpl>(options);
  } catch (...) {
    host_impl::g_host_alive = false;
    throw;
  }
}

namespace testing {

km::DeviceObject* StackTop(Host& host, DeviceId device) {
  // The cast is valid because Create builds HostImpl and nothing else. The result is null for an
  // unknown or removed device.
  return static_cast<host_impl::HostImpl&>(host).TopOf(device);
}
km::DeviceObject* FunctionDevice(Host& host, DeviceId device) {
  return static_cast<host_impl::HostImpl&>(host).FunctionDeviceOf(device);
}

}  // namespace testing
}  // namespace devhost
