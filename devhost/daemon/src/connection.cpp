/*
 * Serves one client of the daemon, turning its wire messages into calls on the devhost host and
 * sending back replies and completions. The reader thread serves one message at a time; an ioctl
 * is entered in requests_, dispatched to the host, and ends in completed(), on whichever thread
 * the host completes it. Outgoing messages pass through Post, which keeps their order between
 * direct sends and the writer's queue. lock_ guards handles, buffers and requests, outLock_ the
 * outgoing side.
 */
#include "connection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/device_interface.h"
#include "platform/thread_priority.h"

namespace devhost_daemon {

namespace wire = platform::devwire;
using devhost::NtStatus;

namespace {

// The request whose dispatch runs on this thread, to tell completions inside the dispatch.
thread_local uint64_t tlDispatching = 0;
// Request ids are chosen by the clients, so two connections may use the same one; the id alone
// would not tell whose dispatch this is.
thread_local const void* tlDispatchingConnection = nullptr;

wire::Message reply(wire::Type type, uint64_t id) {
  wire::Message m;
  m.type = type;
  m.id = id;
  return m;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

uint32_t hostAccess(uint32_t platformAccess) {
  uint32_t a = 0;
  if (platformAccess & platform::kDeviceRead) a |= devhost::kAccessRead;
  if (platformAccess & platform::kDeviceWrite) a |= devhost::kAccessWrite;
  return a;
}

}  // namespace

Connection::Connection(ServerCore& server, platform::UniqueFd socket)
    : server_(server), socket_(std::move(socket)) {
  uint32_t uid;
  // If the peer's uid cannot be read, peerUid_ stays UINT32_MAX and kOpen refuses write access, as
  // for a stranger.
  if (platform::PeerUid(socket_.Get(), &uid)) peerUid_ = uid;
}

Connection::~Connection() {
  Shutdown();
  Join();
  // Unmapped last: the joined reader has closed every handle by then, so no outstanding request
  // can still use this memory.
  for (auto& [id, b] : buffers_) ::munmap(b.map, b.size);
}

void Connection::Start() {
  writer_ = std::thread([this] { writeLoop(); });
  reader_ = std::thread([this] { readLoop(); });
}

void Connection::Shutdown() {
  if (socket_.Valid()) ::shutdown(socket_.Get(), SHUT_RDWR);
}

// Must not run on the connection's own threads, which cannot join themselves. The reader goes
// first because its end sets outClosed_, which lets the writer finish.
void Connection::Join() {
  std::lock_guard<std::mutex> guard(joinLock_);
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
}

void Connection::Post(const wire::Message& message) {
  std::vector<uint8_t> bytes = wire::Encode(message);
  std::lock_guard<std::mutex> guard(outLock_);
  if (outClosed_) return;
  // Order is kept: straight out only when nothing is queued or on its way.
  if (outQueue_.empty() && !writing_) {
    switch (platform::TrySendMessage(socket_.Get(), bytes)) {
      case platform::SendResult::kSent:
        return;
      case platform::SendResult::kFailed:
        // The client is gone; nothing more goes out.
        outClosed_ = true;
        outWake_.notify_all();
        return;
      case platform::SendResult::kWouldBlock:
        break;
    }
  }
  outQueue_.push_back(std::move(bytes));
  outWake_.notify_one();
}

size_t Connection::OpenHandles() const {
  std::lock_guard<std::mutex> guard(lock_);
  return handles_.size();
}

void Connection::writeLoop() {
  // Completions are the kernel's work: they go out ahead of the ordinary threads of the machine.
  platform::SetHighestThreadPriority();
  std::unique_lock<std::mutex> guard(outLock_);
  for (;;) {
    outWake_.wait(guard, [this] { return outClosed_ || !outQueue_.empty(); });
    if (outQueue_.empty()) return;
    std::vector<uint8_t> bytes = std::move(outQueue_.front());
    outQueue_.pop_front();
    // Set while the lock is dropped: the queue may now be empty, and without the flag Post would
    // send a newer message past this one.
    writing_ = true;
    guard.unlock();
    bool sent = platform::SendMessage(socket_.Get(), bytes);
    guard.lock();
    writing_ = false;
    if (!sent) {
      // The client is gone; nothing more goes out.
      outClosed_ = true;
      outQueue_.clear();
      return;
    }
  }
}

void Connection::readLoop() {
  // The dispatch of a client's requests is the kernel's work, ahead of the ordinary threads.
  platform::SetHighestThreadPriority();
  // Kept from one message to the next: clearing the largest message's worth each time costs more
  // than the exchange itself.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[wire::kMaxMessage]);
  for (;;) {
    platform::UniqueFd passed;
    bool truncated = false;
    size_t length = 0;
    if (!platform::ReceiveMessage(socket_.Get(), bytes.get(), wire::kMaxMessage, &length, &passed,
                                  &truncated))
      break;
    if (truncated) break;  // not a client of this protocol
    auto m = wire::Decode(bytes.get(), length);
    if (!m) break;  // a client that sends garbage is dropped, as one that dies
    serve(*m, std::move(passed));
  }
  // The handles are closed while the outgoing side is still open, so completions of cancelled
  // requests still go through Post. Ended() comes last, when the handles are gone.
  releaseEverything();
  {
    std::lock_guard<std::mutex> guard(outLock_);
    outClosed_ = true;
    outWake_.notify_all();
  }
  finished_ = true;
  server_.Ended();
}

void Connection::releaseEverything() {
  std::set<devhost::HandleId> handles;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Swapped out so that Close runs without lock_: a completion that Close waits for takes lock_
    // in completed(), and holding it here would deadlock.
    handles.swap(handles_);
  }
  // Close cancels what is outstanding and waits until it has come back.
  for (auto h : handles) server_.Host().Close(h);
}

void Connection::serve(const wire::Message& m, platform::UniqueFd passed) {
  devhost::Host& host = server_.Host();
  switch (m.type) {
    case wire::Type::kEnumerate: {
      wire::Message r = reply(wire::Type::kEnumerateReply, m.id);
      for (const auto& i : host.Interfaces(lower(m.texts[0]))) r.texts.push_back(i.path);
      if (r.texts.size() > wire::kMaxTexts) r.texts.resize(wire::kMaxTexts);
      Post(r);
      return;
    }
    case wire::Type::kSubscribe:
      server_.Subscribe(shared_from_this(), m.code == 2, m.code == 1 ? lower(m.texts[0]) : std::string(),
                        m.id);
      return;
    case wire::Type::kOpen: {
      wire::Message r = reply(wire::Type::kOpenReply, m.id);
      uint32_t access = hostAccess(m.code);
      devhost::HandleId handle = 0;
      NtStatus status;
      // Writing to a device is for the daemon's own user (and root) only.
      if ((access & devhost::kAccessWrite) && peerUid_ != ::geteuid() && peerUid_ != 0)
        status = devhost::STATUS_ACCESS_DENIED;
      else
        status = host.Open(m.texts[0], access, &handle);
      // Recording the handle ties it to this client: later messages may only name handles in this
      // set, and releaseEverything closes those left.
      if (devhost::NtSuccess(status)) {
        std::lock_guard<std::mutex> guard(lock_);
        handles_.insert(handle);
      }
      r.status = static_cast<uint32_t>(status);
      r.handle = handle;
      Post(r);
      return;
    }
    case wire::Type::kClose: {
      bool mine;
      {
        std::lock_guard<std::mutex> guard(lock_);
        mine = handles_.erase(m.handle) != 0;
      }
      wire::Message r = reply(wire::Type::kCloseReply, m.id);
      r.status = static_cast<uint32_t>(mine ? host.Close(m.handle) : devhost::STATUS_INVALID_HANDLE);
      Post(r);
      return;
    }
    case wire::Type::kMapBuffer: {
      // A refused mapping gets no reply. The client learns of it when an ioctl naming the buffer
      // completes with STATUS_INSUFFICIENT_RESOURCES. Exactly 4 GiB still passes the size limit.
      if (!passed.Valid() || m.value > (uint64_t(1) << 32)) return;
      // The client must not be able to shrink the memory under the driver's feet.
      int seals = ::fcntl(passed.Get(), F_GET_SEALS);
      struct stat st;
      // F_GET_SEALS fails on a file that does not support sealing. The size is checked because
      // touching a mapping beyond the end of its file raises SIGBUS in the daemon.
      if (seals < 0 || !(seals & F_SEAL_SHRINK) || ::fstat(passed.Get(), &st) != 0 ||
          static_cast<uint64_t>(st.st_size) < m.value)
        return;
      void* map = ::mmap(nullptr, m.value, PROT_READ | PROT_WRITE, MAP_SHARED, passed.Get(), 0);
      if (map == MAP_FAILED) return;
      std::lock_guard<std::mutex> guard(lock_);
      if (buffers_.count(m.arg3)) {
        ::munmap(map, m.value);
        return;
      }
      buffers_[m.arg3] = SharedBuffer{static_cast<uint8_t*>(map), static_cast<size_t>(m.value), false};
      return;
    }
    case wire::Type::kUnmapBuffer: {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = buffers_.find(m.arg3);
      // A busy buffer is left mapped, since the driver may still write into it; it stays until a
      // later unmap or the destructor.
      if (it != buffers_.end() && !it->second.busy) {
        ::munmap(it->second.map, it->second.size);
        buffers_.erase(it);
      }
      return;
    }
    case wire::Type::kIoctl:
      ioctl(m);
      return;
    case wire::Type::kCancel: {
      devhost::RequestId target = 0;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (!handles_.count(m.handle)) return;
        // Id 0 cancels whatever is outstanding on the handle. For a single request, ioctl has
        // already returned on this same thread, so hostRequest is filled in.
        if (m.id) {
          auto it = requests_.find(m.id);
          if (it == requests_.end() || it->second->handle != m.handle || it->second->completed) return;
          target = it->second->hostRequest;
        }
      }
      if (m.id == 0)
        host.CancelAll(m.handle);
      else if (target)
        host.Cancel(m.handle, target);
      return;
    }
    case wire::Type::kControl: {
      wire::Message r = server_.Control(m.texts);
      r.id = m.id;
      Post(r);
      return;
    }
    default:
      return;  // replies have no business here
  }
}

// The Request is shared between requests_, the completion callback and this frame, so its inline
// output stays alive while the driver fills it, and its completed flag can be read here after the
// map entry is gone.
void Connection::ioctl(const wire::Message& m) {
  auto r = std::make_shared<Request>();
  r->id = m.id;
  r->handle = m.handle;
  uint8_t* output = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    NtStatus refusal = 0;
    if (!handles_.count(m.handle)) {
      refusal = devhost::STATUS_INVALID_HANDLE;
    } else if (requests_.count(m.id)) {
      refusal = devhost::STATUS_INVALID_PARAMETER;
    } else if (m.arg3) {
      auto b = buffers_.find(m.arg3);
      if (b == buffers_.end() || b->second.size < m.arg2 || b->second.busy) {
        refusal = devhost::STATUS_INSUFFICIENT_RESOURCES;
      } else {
        // Reserves the buffer for one request: a second ioctl or an unmap is held off, which keeps
        // output valid after lock_ is released.
        b->second.busy = true;
        r->buffer = m.arg3;
        output = b->second.map;
      }
    } else {
      r->inlineOutput.assign(m.arg2, 0);
      if (!m.data2.empty()) r->inlineOutput = m.data2;
      output = r->inlineOutput.data();
    }
    if (refusal) {
      wire::Message c = reply(wire::Type::kComplete, m.id);
      c.status = static_cast<uint32_t>(refusal);
      c.flags = 1;
      Post(c);
      return;
    }
    requests_[m.id] = r;
  }
  auto self = shared_from_this();
  devhost::RequestId hostRequest = 0;
  tlDispatching = m.id;
  tlDispatchingConnection = this;
  NtStatus status = server_.Host().DeviceIoControl(
      m.handle, m.code, m.data.data(), m.arg1, m.arg2 ? output : nullptr, m.arg2,
      [self, r](NtStatus s, uint64_t information) {
        bool inDispatch = tlDispatching == r->id && tlDispatchingConnection == self.get();
        self->completed(r, s, information, inDispatch);
      },
      &hostRequest);
  tlDispatching = 0;
  tlDispatchingConnection = nullptr;
  bool done;
  {
    std::lock_guard<std::mutex> guard(lock_);
    r->hostRequest = hostRequest;
    done = r->completed;
  }
  // If the completion has already been seen, its kComplete is the whole answer; kAccepted tells
  // the client that the request was still pending.
  if (status == devhost::STATUS_PENDING && !done) Post(reply(wire::Type::kAccepted, m.id));
}

void Connection::completed(const std::shared_ptr<Request>& r, NtStatus status, uint64_t information,
                           bool inDispatch) {
  wire::Message c = reply(wire::Type::kComplete, r->id);
  c.status = static_cast<uint32_t>(status);
  c.value = information;
  c.flags = inDispatch ? 1 : 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A shared buffer needs no copy, as client and driver use the same memory; it only becomes
    // free again. Inline output is cut to the smaller size: 64 bytes of output with information
    // 100 send back 64.
    if (r->buffer) {
      auto b = buffers_.find(r->buffer);
      if (b != buffers_.end()) b->second.busy = false;
    } else {
      size_t n = static_cast<size_t>(std::min<uint64_t>(information, r->inlineOutput.size()));
      c.data.assign(r->inlineOutput.begin(), r->inlineOutput.begin() + n);
    }
    r->completed = true;
    // Erased before the completion is posted, so the client may reuse the id as soon as it reads
    // the answer.
    requests_.erase(r->id);
  }
  Post(c);
}

}  // namespace devhost_daemon
