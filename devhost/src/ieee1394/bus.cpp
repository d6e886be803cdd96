// The IEEE 1394 bus stand-in: asynchronous transactions go to the device at once; isochronous
// frames land in the buffers attached to a listening resource of their channel.
#include "bus.h"

#include <algorithm>
#include <cstring>

#include "devhost/host_testing.h"

namespace devhost::ieee1394bus {

using namespace devhost::km;

namespace {

// Channel numbers run from 0 to 63, so the set of used ones fits the 64 bits that ChannelsInUse
// holds.
constexpr uint32_t kChannels = 64;
// Bytes per isochronous cycle the bus can give away at 100 Mbit/s; faster links count less.
constexpr uint32_t kCycleBytesS100 = 4915 * 4;

// Channels in use on the bus, by any port.
std::mutex& ChannelLock() {
  // Created on first use and never destroyed, so a port torn down during program exit can still
  // lock it.
  static std::mutex* m = new std::mutex;
  return *m;
}
uint64_t& ChannelsInUse() {
  // Bit c stands for channel c. Read or change it only with ChannelLock held; code that also needs
  // a port's mutex_ takes mutex_ first, here and in every port method, so two ports cannot
  // deadlock.
  static uint64_t used = 0;
  return used;
}

using CompletionHook = std::function<void(const std::function<void()>& complete)>;
std::mutex& CompletionHookLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::shared_ptr<const CompletionHook>& TheCompletionHook() {
  static auto* hook = new std::shared_ptr<const CompletionHook>;
  return *hook;
}

NtStatus DispatchOther(DeviceObject*, Irp* irp) {
  // The status is read before completion because the request may be freed once CompleteRequest has
  // run. The request ends with whatever status it already carried.
  NtStatus s = irp->io_status.status;
  CompleteRequest(irp);
  return s;
}

NtStatus ResponseStatus(ieee1394::Response r) {
  switch (r) {
    case ieee1394::Response::kComplete:
      return STATUS_SUCCESS;
    case ieee1394::Response::kNoResponse:
      return STATUS_DEVICE_NOT_CONNECTED;
    // Every answer other than complete or no response counts as a data error, so a driver can tell
    // a missing device from a refused transaction.
    default:
      return STATUS_DEVICE_DATA_ERROR;
  }
}

}  // namespace

DriverObject* BusDriver() {
  // Built once on first use and shared by the device objects of all ports. Every major function
  // gets DispatchOther, so no slot is left empty.
  static DriverObject* driver = [] {
    auto* d = new DriverObject;
    d->name = "1394bus";
    for (auto& f : d->major_function) f = DispatchOther;
    return d;
  }();
  return driver;
}

Port::Port(std::shared_ptr<ieee1394::Ieee1394Function> function, std::function<void()> on_vanish)
    : function_(std::move(function)), on_vanish_(std::move(on_vanish)) {
  unit_ = function_->UnitName();
  serial_ = function_->SerialNumber();
}

Port::~Port() {
  Detach();
}

NtStatus Port::CreatePhysicalDevice() {
  DeviceObject* pdo = nullptr;
  NtStatus s = CreateDeviceRaw(BusDriver(), nullptr, nullptr, FILE_DEVICE_UNKNOWN, 0, false, &pdo);
  if (!NtSuccess(s)) return s;
  // The link to this port is set before the initializing flag is cleared. The transmitter is
  // registered last, when the port already has its device object; if creation fails, the device
  // never gets a transmitter.
  pdo->bus_context = this;
  pdo->flags &= ~DO_DEVICE_INITIALIZING;
  pdo_ = pdo;
  function_->SetTransmitter(this);
  return STATUS_SUCCESS;
}

void Port::Complete(Irp* irp, NtStatus status, uint64_t information) {
  irp->io_status.status = status;
  irp->io_status.information = information;
  CompleteRequest(irp);
}

// Collects the matching requests without completing them. The caller must complete everything in
// out after it has released mutex_, since a completion may call back into the port.
void Port::TakeAttachedLocked(const std::function<bool(uint64_t)>& match, std::vector<Irp*>* out) {
  for (auto& [handle, r] : resources_) {
    if (!match(handle)) continue;
    for (auto it = r.attached.begin(); it != r.attached.end();) {
      // A request whose cancel routine runs is left for that routine to take.
      if (SetCancelRoutine(it->irp, nullptr)) {
        out->push_back(it->irp);
        it = r.attached.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void Port::Vanish() {
  std::vector<Irp*> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return;
    // Set under the same lock that empties the queues, so AttachBuffer cannot slip a request in
    // between that nobody would end.
    gone_ = true;
    TakeAttachedLocked([](uint64_t) { return true; }, &ended);
  }
  for (Irp* irp : ended) Complete(irp, STATUS_DEVICE_NOT_CONNECTED, 0);
}

// May be called more than once, as the destructor calls it again. It has its own flag because a
// port that has already vanished through a fault still holds channels that must be given back.
void Port::Detach() {
  Vanish();
  bool first;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = !detached_;
    detached_ = true;
  }
  // The transmitter is cleared with mutex_ free: Transmit needs that mutex to finish the frame
  // being waited for.
  if (!first) return;
  // Waits for a frame on its way; none follows.
  function_->SetTransmitter(nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  std::lock_guard<std::mutex> channels(ChannelLock());
  for (uint32_t c : channels_) ChannelsInUse() &= ~(uint64_t(1) << c);
  channels_.clear();
  channel_owners_.clear();
}

void Port::ReleaseOwner(const void* owner) {
  std::vector<uint64_t> resources, bandwidth;
  std::vector<uint32_t> channels;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Resource and bandwidth handles come from one counter and so never collide; presence in
    // resources_ tells which kind a handle is. They are only collected here because the Free
    // methods lock mutex_ themselves, and it is not recursive.
    for (const auto& [handle, o] : handle_owners_)
      if (o == owner) (resources_.count(handle) ? resources : bandwidth).push_back(handle);
    for (const auto& [channel, o] : channel_owners_)
      if (o == owner) channels.push_back(channel);
  }
  // In the order a client frees them: resources, channel, bandwidth.
  for (uint64_t h : resources) FreeResources(h);
  for (uint32_t c : channels) FreeChannel(c);
  for (uint64_t h : bandwidth) FreeBandwidth(h);
}

void Port::InjectFault(const ieee1394::Fault& fault) {
  // A vanish takes effect at once and is not stored. The callback runs without mutex_, so it may
  // call the port. Other kinds are kept with a zero count of frames seen.
  if (fault.kind == ieee1394::Fault::Kind::kVanish) {
    Vanish();
    if (on_vanish_) on_vanish_();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back({fault, 0});
}

void Port::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

// Decides whether the current frame loses a packet, and counts that frame. Only the first armed
// fault of this kind advances; later ones wait until it is used up. With skip 2 and count 3,
// frames 0 and 1 pass, frames 2, 3 and 4 lose a packet, and the fault is erased at frame 4 because
// 4 + 1 >= 2 + 3. A count of 0 acts as 1.
bool Port::TakeLostPacketLocked() {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->fault.kind != ieee1394::Fault::Kind::kLostPacket) continue;
    uint32_t n = it->seen++;
    if (n < it->fault.skip) return false;
    if (n + 1 >= it->fault.skip + std::max<uint32_t>(it->fault.count, 1)) faults_.erase(it);
    return true;
  }
  return false;
}

// The mutex covers only the check. Held across the transaction, it would deadlock if the device
// sent a frame from inside the call, since Transmit locks it too.
NtStatus Port::AsyncRead(uint32_t offset, uint8_t* data, uint32_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return STATUS_DEVICE_NOT_CONNECTED;
  }
  return ResponseStatus(function_->Read(offset, data, length));
}

NtStatus Port::AsyncWrite(uint32_t offset, const uint8_t* data, uint32_t length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return STATUS_DEVICE_NOT_CONNECTED;
  }
  return ResponseStatus(function_->Write(offset, data, length));
}

NtStatus Port::MaxSpeed(uint32_t* speed_code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return STATUS_DEVICE_NOT_CONNECTED;
  *speed_code = function_->SpeedCode();
  return STATUS_SUCCESS;
}

NtStatus Port::AllocateBandwidth(const void* owner, uint32_t bytes_per_frame, uint32_t speed_code,
                                 uint64_t* handle, uint32_t* available) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return STATUS_DEVICE_NOT_CONNECTED;
  if (speed_code != 1 && speed_code != 2 && speed_code != 4 && speed_code != 8)
    return STATUS_INVALID_PARAMETER;
  uint32_t used = 0;
  for (const auto& [h, bytes] : bandwidth_) used += bytes;
  // Capacity grows with the speed code: code 4 gives 19660 * 4 = 78640 bytes. With 20000 already
  // reserved, a request for 30000 succeeds and reports 28640 as available.
  const uint32_t capacity = kCycleBytesS100 * speed_code;
  if (bytes_per_frame == 0 || used + bytes_per_frame > capacity) return STATUS_INSUFFICIENT_RESOURCES;
  *handle = next_handle_++;
  bandwidth_[*handle] = bytes_per_frame;
  handle_owners_[*handle] = owner;
  *available = capacity - used - bytes_per_frame;
  return STATUS_SUCCESS;
}

NtStatus Port::FreeBandwidth(uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!bandwidth_.erase(handle)) return STATUS_INVALID_PARAMETER;
  handle_owners_.erase(handle);
  return STATUS_SUCCESS;
}

// A requested value of 0xFFFFFFFF takes the lowest free channel: with 0, 1 and 3 in use, it gets
// 2. Any other value must match exactly, so a taken channel or a number above 63 ends in
// STATUS_INSUFFICIENT_RESOURCES.
NtStatus Port::AllocateChannel(const void* owner, uint32_t requested, uint32_t* channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return STATUS_DEVICE_NOT_CONNECTED;
  std::lock_guard<std::mutex> channels(ChannelLock());
  uint64_t& used = ChannelsInUse();
  for (uint32_t c = 0; c < kChannels; ++c) {
    if (requested != 0xFFFFFFFF && c != requested) continue;
    if (used & (uint64_t(1) << c)) continue;
    used |= uint64_t(1) << c;
    channels_.push_back(c);
    channel_owners_[c] = owner;
    *channel = c;
    return STATUS_SUCCESS;
  }
  return STATUS_INSUFFICIENT_RESOURCES;
}

NtStatus Port::FreeChannel(uint32_t channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a channel this port holds can be freed; otherwise one device could clear the bit of
  // another's channel.
  auto it = std::find(channels_.begin(), channels_.end(), channel);
  if (it == channels_.end()) return STATUS_INVALID_PARAMETER;
  channels_.erase(it);
  channel_owners_.erase(channel);
  std::lock_guard<std::mutex> channels(ChannelLock());
  ChannelsInUse() &= ~(uint64_t(1) << channel);
  return STATUS_SUCCESS;
}

NtStatus Port::AllocateResources(const void* owner, uint32_t speed_code, uint32_t channel,
                                 uint32_t bytes_per_frame, uint32_t buffers, uint32_t max_buffer_size,
                                 uint64_t* handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return STATUS_DEVICE_NOT_CONNECTED;
  // The channel must already be allocated by this port. The non-zero bytes_per_frame matters
  // later, because Transmit divides by it.
  if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end() || bytes_per_frame == 0 ||
      buffers == 0 || max_buffer_size == 0 || speed_code == 0)
    return STATUS_INVALID_PARAMETER;
  *handle = next_handle_++;
  handle_owners_[*handle] = owner;
  Resource& r = resources_[*handle];
  r.channel = channel;
  r.bytes_per_frame = bytes_per_frame;
  return STATUS_SUCCESS;
}

NtStatus Port::FreeResources(uint64_t handle) {
  std::vector<Irp*> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!resources_.count(handle)) return STATUS_INVALID_PARAMETER;
    // Waiting buffers end as cancelled, but only after the lock is released. Those whose cancel
    // routine is already running stay queued for it.
    TakeAttachedLocked([handle](uint64_t h) { return h == handle; }, &ended);
    handle_owners_.erase(handle);
    auto it = resources_.find(handle);
    // A buffer still being cancelled keeps the resource until its routine took it.
    if (it->second.attached.empty()) resources_.erase(it);
  }
  for (Irp* irp : ended) Complete(irp, STATUS_CANCELLED, 0);
  return STATUS_SUCCESS;
}

// Runs with the cancel spin lock held, as cancel routines do, and must release it before
// completing the request. The port comes from driver_context[0], which AttachBuffer fills in
// before the routine is set.
void Port::CancelAttached(DeviceObject*, Irp* irp) {
  auto* port = static_cast<Port*>(irp->driver_context[0]);
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(port->mutex_);
    for (auto& [handle, r] : port->resources_)
      for (auto it = r.attached.begin(); it != r.attached.end(); ++it)
        if (it->irp == irp) {
          r.attached.erase(it);
          found = true;
          break;
        }
  }
  ReleaseCancelSpinLock(irp->cancel_irql);
  if (found) Complete(irp, STATUS_CANCELLED, 0);
}

NtStatus Port::AttachBuffer(uint64_t resource, Irp* irp, uint8_t* buffer, uint32_t length) {
  // Marked before queueing, because another thread may complete the request as soon as the lock
  // drops. Refused requests are completed here too, so the caller always gets STATUS_PENDING and
  // must not touch the request afterwards.
  MarkIrpPending(irp);
  irp->driver_context[0] = this;
  NtStatus refusal = STATUS_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = resources_.find(resource);
    if (gone_)
      refusal = STATUS_DEVICE_NOT_CONNECTED;
    else if (it == resources_.end() || !buffer || length == 0)
      refusal = STATUS_INVALID_PARAMETER;
    if (refusal == STATUS_SUCCESS) {
      it->second.attached.push_back({irp, buffer, length, 0});
      SetCancelRoutine(irp, &Port::CancelAttached);
      // Catches a cancel that came before the routine was set and so found none to call. If the
      // routine can be taken back, the entry is removed and refused here; if not, the routine is
      // already running and will find the entry once mutex_ is free.
      if (irp->cancel && SetCancelRoutine(irp, nullptr)) {
        it->second.attached.pop_back();
        refusal = STATUS_CANCELLED;
      }
    }
  }
  if (refusal != STATUS_SUCCESS) Complete(irp, refusal, 0);
  return STATUS_PENDING;
}

NtStatus Port::Listen(uint64_t resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gone_) return STATUS_DEVICE_NOT_CONNECTED;
  auto it = resources_.find(resource);
  if (it == resources_.end()) return STATUS_INVALID_PARAMETER;
  it->second.listening = true;
  return STATUS_SUCCESS;
}

NtStatus Port::Stop(uint64_t resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = resources_.find(resource);
  if (it == resources_.end()) return STATUS_INVALID_PARAMETER;
  // Attached buffers stay queued and take frames again after the next Listen.
  it->second.listening = false;
  return STATUS_SUCCESS;
}

NtStatus Port::CancelTransfers() {
  std::vector<Irp*> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Resources, channels and the listening state survive, so new buffers can be attached right
    // away.
    TakeAttachedLocked([](uint64_t) { return true; }, &ended);
  }
  for (Irp* irp : ended) Complete(irp, STATUS_CANCELLED, 0);
  return STATUS_SUCCESS;
}

// Each listening resource on the channel puts the frame into its front buffer. Finished requests
// are gathered under mutex_ and completed after it is released, so a completion can attach the
// next buffer. The transmit mutex stays held throughout, which keeps completions in frame order.
void Port::Transmit(uint32_t channel, const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> one(transmit_mutex_);
  std::vector<std::pair<Irp*, uint32_t>> full;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return;
    for (auto& [handle, r] : resources_) {
      if (r.channel != channel || !r.listening || r.attached.empty()) continue;
      // The frame as it arrives: without one packet from its middle when that packet is lost.
      std::vector<std::pair<const uint8_t*, uint32_t>> pieces;
      const uint32_t packet = r.bytes_per_frame;
      // The fault is asked first, so the frame is counted even if it fits in one packet and stays
      // whole. For a frame of 10000 bytes in packets of 4000, at is 4000 and after is 8000, which
      // leaves pieces of 4000 and 2000 bytes.
      if (TakeLostPacketLocked() && length > packet) {
        uint32_t at = (length / packet / 2) * packet;
        uint32_t after = std::min(length, at + packet);
        pieces = {{data, at}, {data + after, length - after}};
      } else {
        pieces = {{data, length}};
      }
      Attached& a = r.attached.front();
      // A buffer that waits for the rest of a broken frame takes only what fills it; a new
      // buffer starts with the frame.
      const bool continuing = a.filled > 0;
      for (const auto& [bytes, n] : pieces) {
        // Never writes past the buffer; bytes of the frame that do not fit are dropped.
        uint32_t k = std::min(n, a.length - a.filled);
        std::memcpy(a.buffer + a.filled, bytes, k);
        a.filled += k;
        if (a.filled == a.length) break;
      }
      // A new buffer left short stays at the front for the next frame. With a 10000-byte buffer
      // holding 6000, that frame supplies its first 4000 bytes and the rest is discarded. A
      // continued buffer completes even if still short, reporting the bytes it holds.
      if (a.filled < a.length && !continuing) continue;
      // If cancellation got here first, the entry stays queued for CancelAttached to remove.
      if (SetCancelRoutine(a.irp, nullptr)) {
        full.emplace_back(a.irp, a.filled);
        r.attached.pop_front();
      }
    }
  }
  if (full.empty()) return;
  // Refers to the local list, so a hook must call it before returning, and only once, or requests
  // would be completed twice.
  auto complete = [&full] {
    for (auto& [irp, n] : full) Complete(irp, STATUS_SUCCESS, n);
  };
  std::shared_ptr<const CompletionHook> hook;
  {
    std::lock_guard<std::mutex> lock(CompletionHookLock());
    // Copying the pointer keeps the hook alive if it is replaced while running, and lets it run
    // without the lock.
    hook = TheCompletionHook();
  }
  if (hook)
    (*hook)(complete);
  else
    complete();
}

}  // namespace devhost::ieee1394bus

namespace devhost::testing {

// An empty function removes the hook, and Transmit then completes requests itself. A frame that
// has already copied the old hook still uses it.
void HoldIsochCompletions(std::function<void(const std::function<void()>& complete)> hook) {
  std::lock_guard<std::mutex> lock(ieee1394bus::CompletionHookLock());
  ieee1394bus::TheCompletionHook() =
      hook ? std::make_shared<const ieee1394bus::CompletionHook>(std::move(hook)) : nullptr;
}

}  // namespace devhost::testing
