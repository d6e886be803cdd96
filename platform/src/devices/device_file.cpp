#include "platform/device_interface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/devhost_wire.h"
#include "platform/seqpacket.h"
#include "platform/thread_priority.h"

namespace platform {

namespace {

constexpr size_t kBufferGranule = 1 << 20;

uint32_t methodOf(uint32_t code) {
  return code & 3;
}
// Direct codes whose output buffer the driver reads (the data source of in-direct codes).
bool outputIsSource(uint32_t code) {
  return methodOf(code) == 1 || methodOf(code) == 3;
}

// Copies only the bytes that differ, so that a buffer the driver only read is never written.
void copyChanged(uint8_t* dst, const uint8_t* src, size_t n) {
  constexpr size_t kChunk = 4096;
  for (size_t at = 0; at < n; at += kChunk) {
    size_t k = std::min(kChunk, n - at);
    if (std::memcmp(dst + at, src + at, k) != 0) std::memcpy(dst + at, src + at, k);
  }
}

}  // namespace

struct Overlapped::Waiter {
  std::mutex lock;
  std::condition_variable cv;
};

Overlapped::Overlapped() : status_(ntstatus::kSuccess), information_(0), waiter_(new Waiter) {}

Overlapped::~Overlapped() {
  // The completing thread may still be inside notify; wait for it to let go.
  std::lock_guard<std::mutex> guard(waiter_->lock);
}

bool Overlapped::Wait(int timeoutMs) const {
  std::unique_lock<std::mutex> guard(waiter_->lock);
  auto done = [this] { return !IsPending(); };
  if (timeoutMs < 0) {
    waiter_->cv.wait(guard, done);
    return true;
  }
  return waiter_->cv.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}

uint32_t Overlapped::GetResult(size_t* bytes, bool wait) const {
  if (wait)
    Wait(-1);
  else if (IsPending())
    return syserr::kIoIncomplete;
  if (bytes) *bytes = Information();
  return NtStatusToSystemError(Status());
}

struct DeviceFile::Impl {
  struct Pending {
    Overlapped* record = nullptr;
    uint32_t code = 0;
    uint8_t* out = nullptr;
    size_t outLength = 0;
    uint32_t buffer = 0;      // shared-memory buffer id, 0 inline
    bool answered = false;    // completed, or known to run on after its dispatch
    bool inDispatch = false;  // completed inside the dispatch
    bool starterWaiting = true;
  };
  struct SharedBuffer {
    uint32_t id = 0;
    size_t size = 0;
    uint8_t* map = nullptr;
    bool busy = false;
  };

  std::string path;
  uint32_t access = 0;
  uint64_t handle = 0;
  UniqueFd socket;
  // The socket is read by one thread at a time: a starter waiting for its own answer while
  // nobody else reads (so the answer needs no hand-over), else the reader thread, which reads
  // only while requests are outstanding that no starter waits for.
  std::thread reader;
  std::unique_ptr<uint8_t[]> in{new uint8_t[devwire::kMaxMessage]};  // the reading thread's

  std::mutex lock;
  std::condition_variable changed;
  std::condition_variable readerWake;
  std::map<uint64_t, Pending> pending;
  std::vector<SharedBuffer> buffers;
  uint64_t nextId = 1;
  uint32_t nextBuffer = 1;
  bool dead = false;
  bool reading = false;
  bool stopping = false;
  // The close request, answered once devhost has cleaned up and closed the handle.
  uint64_t closeId = 0;
  bool closed = false;
  std::mutex sendLock;

  ~Impl() {
    for (auto& b : buffers) ::munmap(b.map, b.size);
  }

  bool send(const devwire::Message& m, int fd = -1) {
    std::lock_guard<std::mutex> guard(sendLock);
    return SendMessage(socket.Get(), devwire::Encode(m), fd);
  }

  static void finish(Overlapped* record, uint32_t status, size_t information) {
    std::lock_guard<std::mutex> guard(record->waiter_->lock);
    record->information_.store(information, std::memory_order_relaxed);
    record->status_.store(status, std::memory_order_release);
    record->waiter_->cv.notify_all();
  }

  // Under lock: a free shared buffer of at least n bytes, made and announced when none fits.
  SharedBuffer* takeBuffer(size_t n) {
    SharedBuffer* best = nullptr;
    for (auto& b : buffers)
      if (!b.busy && b.size >= n && (!best || b.size < best->size)) best = &b;
    if (!best) {
      size_t size = (n + kBufferGranule - 1) / kBufferGranule * kBufferGranule;
      UniqueFd fd(::memfd_create("orva-devio", MFD_CLOEXEC | MFD_ALLOW_SEALING));
      if (!fd.Valid() || ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) return nullptr;
      // devhost maps it only when it cannot shrink under its writes.
      if (::fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return nullptr;
      void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
      if (map == MAP_FAILED) return nullptr;
      devwire::Message m;
      m.type = devwire::Type::kMapBuffer;
      m.arg3 = nextBuffer;
      m.value = size;
      if (!send(m, fd.Get())) {
        ::munmap(map, size);
        return nullptr;
      }
      buffers.push_back(SharedBuffer{nextBuffer++, size, static_cast<uint8_t*>(map), false});
      best = &buffers.back();
    }
    best->busy = true;
    return best;
  }

  SharedBuffer* bufferById(uint32_t id) {
    for (auto& b : buffers)
      if (b.id == id) return &b;
    return nullptr;
  }

  // Under lock.
  void complete(const devwire::Message& m) {
    auto it = pending.find(m.id);
    if (it == pending.end()) return;
    Pending& p = it->second;
    size_t info = static_cast<size_t>(std::min<uint64_t>(m.value, UINT32_MAX));
    size_t copy = std::min(info, p.outLength);
    if (p.buffer) {
      SharedBuffer* b = bufferById(p.buffer);
      if (b && copy) {
        if (outputIsSource(p.code))
          copyChanged(p.out, b->map, copy);
        else
          std::memcpy(p.out, b->map, copy);
      }
      if (b) b->busy = false;
    } else if (p.out) {
      copy = std::min(copy, m.data.size());
      if (copy) std::memcpy(p.out, m.data.data(), copy);
    }
    Overlapped* record = p.record;
    p.answered = true;
    p.inDispatch = (m.flags & 1) != 0;
    finish(record, m.status, info);
    // The starter removes the entry itself while it still waits for the answer.
    if (!p.starterWaiting) pending.erase(it);
    changed.notify_all();
  }

  // Under lock: devhost went away, every outstanding request ends as with a vanished device.
  void disconnected() {
    dead = true;
    for (auto& [id, p] : pending) {
      if (p.record && p.record->IsPending()) finish(p.record, ntstatus::kDeviceNotConnected, 0);
      p.answered = true;
    }
    for (auto& b : buffers) b.busy = false;
    changed.notify_all();
    readerWake.notify_all();
  }

  // Under lock: requests still running whose starters have returned; someone must read for them.
  bool unattended() const {
    if (dead) return false;
    for (const auto& [id, p] : pending)
      if (!p.starterWaiting && p.record && p.record->IsPending()) return true;
    return false;
  }

  // Under lock, by the thread that took the reading turn: receives and serves one message (the
  // lock is let go while it waits). False once devhost has gone.
  bool readOne(std::unique_lock<std::mutex>& guard) {
    reading = true;
    guard.unlock();
    size_t length = 0;
    bool truncated = false;
    bool received =
        ReceiveMessage(socket.Get(), in.get(), devwire::kMaxMessage, &length, nullptr, &truncated);
    std::optional<devwire::Message> m;
    if (received && !truncated) m = devwire::Decode(in.get(), length);
    guard.lock();
    reading = false;
    if (!received) {
      disconnected();
      return false;
    }
    if (m && m->type == devwire::Type::kComplete) {
      complete(*m);
    } else if (m && m->type == devwire::Type::kAccepted) {
      auto it = pending.find(m->id);
      if (it != pending.end()) it->second.answered = true;
    } else if (m && m->type == devwire::Type::kCloseReply && closeId && m->id == closeId) {
      closed = true;
    }
    // Whoever waits may take the next turn.
    changed.notify_all();
    return true;
  }

  // Under lock: until done() holds, reads the socket whenever no other thread does.
  template <class Done>
  void readUntil(std::unique_lock<std::mutex>& guard, Done done) {
    while (!done()) {
      if (!reading && !dead)
        readOne(guard);
      else
        changed.wait(guard);
    }
  }

  void readLoop() {
    // Completions reach the frame receivers and waiters through this loop: it keeps their pace.
    SetHighestThreadPriority();
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      readerWake.wait(guard, [this] { return stopping || dead || (!reading && unattended()); });
      if (stopping || dead) return;
      if (!readOne(guard)) return;
    }
  }
};

DeviceFile::DeviceFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

uint32_t DeviceFile::Open(const std::string& path, uint32_t access, std::unique_ptr<DeviceFile>* file) {
  file->reset();
  if (path.empty() || path.size() > devwire::kMaxTextLength) return syserr::kFileNotFound;
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->access = access;
  impl->socket = SeqpacketConnect(devwire::SocketPath());
  if (!impl->socket.Valid()) return syserr::kFileNotFound;
  devwire::Message m;
  m.type = devwire::Type::kOpen;
  m.texts = {path};
  m.code = access;
  if (!impl->send(m)) return syserr::kFileNotFound;
  std::vector<uint8_t> bytes;
  bool truncated = false;
  if (!ReceiveMessage(impl->socket.Get(), devwire::kMaxMessage, &bytes, nullptr, &truncated))
    return syserr::kFileNotFound;
  auto reply = devwire::Decode(bytes.data(), bytes.size());
  if (!reply || reply->type != devwire::Type::kOpenReply) return syserr::kGenFailure;
  if (reply->status != ntstatus::kSuccess) return NtStatusToSystemError(reply->status);
  impl->handle = reply->handle;
  Impl* raw = impl.get();
  impl->reader = std::thread([raw] { raw->readLoop(); });
  file->reset(new DeviceFile(std::move(impl)));
  return syserr::kSuccess;
}

DeviceFile::~DeviceFile() {
  Impl& d = *impl_;
  {
    std::unique_lock<std::mutex> guard(d.lock);
    if (!d.dead) {
      devwire::Message m;
      m.type = devwire::Type::kClose;
      m.handle = d.handle;
      m.id = d.closeId = d.nextId++;
      // devhost cancels what is outstanding, waits for it and closes the handle. As with a
      // system handle, the close returns only after the driver has cleaned up, so what the
      // handle held (bus resources, exclusive opens) is free for the caller's next open.
      auto done = [&] {
        if (d.dead) return true;
        if (!d.closed) return false;
        for (auto& [id, p] : d.pending)
          if (p.record && p.record->IsPending()) return false;
        return true;
      };
      if (!d.send(m)) d.closed = true;
      d.readUntil(guard, done);
    }
    d.stopping = true;
    d.readerWake.notify_all();
  }
  ::shutdown(d.socket.Get(), SHUT_RDWR);
  if (d.reader.joinable()) d.reader.join();
}

uint32_t DeviceFile::ControlAsync(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                                  Overlapped* record) {
  Impl& d = *impl_;
  if (!record || record->IsPending()) return syserr::kInvalidParameter;
  if ((inLength && !in) || (outLength && !out)) return syserr::kInvalidParameter;
  if (inLength > devwire::kInlineLimit || outLength > UINT32_MAX) return syserr::kInvalidParameter;
  devwire::Message m;
  m.type = devwire::Type::kIoctl;
  m.handle = d.handle;
  m.code = code;
  m.arg1 = static_cast<uint32_t>(inLength);
  m.arg2 = static_cast<uint32_t>(outLength);
  if (inLength) m.data.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
  uint64_t id;
  {
    std::unique_lock<std::mutex> guard(d.lock);
    if (d.dead) return syserr::kDeviceNotConnected;
    id = d.nextId++;
    m.id = id;
    Impl::Pending p;
    p.record = record;
    p.code = code;
    p.out = static_cast<uint8_t*>(out);
    p.outLength = outLength;
    if (outLength > devwire::kInlineLimit) {
      Impl::SharedBuffer* b = d.takeBuffer(outLength);
      if (!b) return syserr::kNoSystemResources;
      p.buffer = b->id;
      m.arg3 = b->id;
      if (outputIsSource(code)) std::memcpy(b->map, out, outLength);
    } else if (outLength && outputIsSource(code)) {
      m.data2.assign(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + outLength);
    }
    record->information_.store(0, std::memory_order_relaxed);
    record->status_.store(ntstatus::kPending, std::memory_order_release);
    d.pending[id] = p;
    if (!d.send(m)) {
      if (p.buffer) d.bufferById(p.buffer)->busy = false;
      d.pending.erase(id);
      Impl::finish(record, ntstatus::kDeviceNotConnected, 0);
      return syserr::kDeviceNotConnected;
    }
    // Wait for the dispatch to end: completed there, or pending from then on. The answer is read
    // here unless another thread is reading already.
    auto it = d.pending.find(id);
    d.readUntil(guard, [&] { return it->second.answered; });
    bool completed = !record->IsPending();
    bool inDispatch = it->second.inDispatch;
    it->second.starterWaiting = false;
    if (completed) d.pending.erase(it);
    if (d.unattended()) d.readerWake.notify_one();
    if (!completed || !inDispatch) return syserr::kIoPending;
  }
  return NtStatusToSystemError(record->Status());
}

uint32_t DeviceFile::Control(uint32_t code, const void* in, size_t inLength, void* out, size_t outLength,
                             size_t* bytes) {
  Overlapped record;
  uint32_t error = ControlAsync(code, in, inLength, out, outLength, &record);
  if (error != syserr::kIoPending) {
    if (bytes) *bytes = record.IsPending() ? 0 : record.Information();
    return error;
  }
  return record.GetResult(bytes, true);
}

uint32_t DeviceFile::CancelAll() {
  Impl& d = *impl_;
  devwire::Message m;
  m.type = devwire::Type::kCancel;
  m.handle = d.handle;
  return d.send(m) ? syserr::kSuccess : syserr::kDeviceNotConnected;
}

uint32_t DeviceFile::Cancel(Overlapped* record) {
  Impl& d = *impl_;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    for (auto& [key, p] : d.pending)
      if (p.record == record && record->IsPending()) id = key;
  }
  if (!id) return syserr::kNotFound;
  devwire::Message m;
  m.type = devwire::Type::kCancel;
  m.handle = d.handle;
  m.id = id;
  return d.send(m) ? syserr::kSuccess : syserr::kDeviceNotConnected;
}

const std::string& DeviceFile::Path() const {
  return impl_->path;
}
uint32_t DeviceFile::Access() const {
  return impl_->access;
}

}  // namespace platform
