// A client of the daemon as it may behave: messages of every type built from the input (handles,
// requests, shared buffers with or without their seals, cancels) and control commands of words
// from the input (options, numbers, the block tags and coefficient texts of seed files), over a
// socket pair. Every request-reply message gets its reply; when the client hangs up, all it
// held is released.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock_ticker.h"
#include "devhost_daemon/control.h"
#include "devhost_daemon/server.h"
#include "fuzz_bytes.h"
#include "platform/devhost_wire.h"
#include "platform/device_interface.h"
#include "platform/seqpacket.h"
#include "sim/exposure_knobs.h"
#include "sim/scenes.h"
#include "sim/update_faults.h"
#include "sim_thread_leaks.h"

namespace {

namespace wire = platform::devwire;

std::string& Root() {
  static std::string root;
  return root;
}

void PlugBoth(devhost_daemon::Server& server);

devhost_daemon::Server& TheServer() {
  static devhost_daemon::Server* server = [] {
    char dir[] = "/tmp/orva-fuzz-daemon-XXXXXX";
    const char* made = mkdtemp(dir);
    Root() = made ? made : "";
    if (Root().empty()) std::abort();
    setenv("ORVA_RUNTIME_DIR", (Root() + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Root() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (Root() + "/data").c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Root(), ec);
    });
    devhost_daemon::ServerOptions options;
    options.manualClock = true;
    auto* server = new devhost_daemon::Server(options);
    PlugBoth(*server);
    return server;
  }();
  return *server;
}

// The serials the inputs plug under, besides whatever words they make up.
const char* const kSerials[] = {"FZA", "FZB"};

const char* const kWords[] = {
    "plug",
    "unplug",
    "suspend",
    "resume",
    "wake",
    "fault",
    "clear",
    "revision",
    "scene",
    "optics",
    "correction",
    "misadjust",
    "seed",
    "pnp",
    "list",
    "models",
    "stop",
    "FZA",
    "FZB",
    "ORVAHALVIK_A",
    "ORVAMOSKEL",
    "ORVAR5B",
    "ORVAR7A",
    "--product",
    "--remote-wakeup",
    "--bus",
    "usb",
    "1394",
    "--orderly",
    "--endpoint",
    "--skip",
    "--count",
    "--length",
    "--command",
    "any",
    "stall",
    "short",
    "xact",
    "vanish",
    "noanswer",
    "busy",
    "overflow",
    "lost",
    "corrupt",
    "packet",
    "long-answer",
    "readback",
    "erase-stuck",
    "check",
    "stays-away",
    "pow",
    "empty",
    "finger",
    "roll",
    "hand",
    "target",
    "--brightness",
    "--dirt",
    "on",
    "off",
    "--mode",
    "--polls",
    "never",
    "--stuck",
    "mtp",
    "--region",
    "GEOPARAM",
    "0x10",
    "1",
    "0",
    "query-stop",
    "cancel-stop",
    "start",
    "query-remove",
    "cancel-remove",
    "/dev/null",
};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
constexpr int kMaxMessages = 64;

// Takes every message the daemon sends until it hangs up.
class Replies {
 public:
  explicit Replies(int socket) : socket_(socket), thread_([this] { run(); }) {}
  ~Replies() { thread_.join(); }

  // Waits for the reply of type to request id; false once the daemon has hung up without it.
  bool Wait(wire::Type type, uint64_t id, wire::Message* out) {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      for (auto it = got_.begin(); it != got_.end(); ++it) {
        if (it->type == type && it->id == id) {
          *out = *it;
          got_.erase(it);
          return true;
        }
      }
      if (ended_) return false;
      wake_.wait(guard);
    }
  }

 private:
  void run() {
    std::vector<uint8_t> bytes;
    for (;;) {
      platform::UniqueFd passed;
      bool truncated = false;
      if (!platform::ReceiveMessage(socket_, wire::kMaxMessage, &bytes, &passed, &truncated)) break;
      auto m = wire::Decode(bytes.data(), bytes.size());
      // What the daemon sends is always well-formed.
      if (truncated || !m) std::abort();
      std::lock_guard<std::mutex> guard(lock_);
      if (m->type == wire::Type::kComplete || m->type == wire::Type::kAccepted ||
          m->type == wire::Type::kInterfaceEvent || m->type == wire::Type::kPowerEvent)
        continue;  // only request-reply messages are waited for
      got_.push_back(std::move(*m));
      wake_.notify_all();
    }
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
    wake_.notify_all();
  }

  int socket_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<wire::Message> got_;
  bool ended_ = false;
  std::thread thread_;
};

// The reply a request-reply message gets; the type itself for the others.
wire::Type ReplyTo(wire::Type type) {
  switch (type) {
    case wire::Type::kEnumerate:
      return wire::Type::kEnumerateReply;
    case wire::Type::kSubscribe:
      return wire::Type::kSubscribeReply;
    case wire::Type::kOpen:
      return wire::Type::kOpenReply;
    case wire::Type::kClose:
      return wire::Type::kCloseReply;
    case wire::Type::kControl:
      return wire::Type::kControlReply;
    default:
      return type;
  }
}

std::string Word(fuzz_io::Bytes& in, int* files) {
  const uint8_t pick = in.U8();
  if (pick < kWordCount) return kWords[pick];
  if (pick == 0xFF) {
    // A seed file: its bytes follow.
    std::string path = Root() + "/seed" + std::to_string((*files)++);
    std::vector<uint8_t> body = in.Take(in.U16() % 4097);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    return path;
  }
  return in.Text();
}

// A memory file of the given size for a shared buffer, sealed as the client library seals it
// unless told otherwise.
platform::UniqueFd Memory(uint64_t size, bool sealed) {
  platform::UniqueFd fd(::memfd_create("orva-fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.Valid() || ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) return {};
  if (sealed) ::fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  return fd;
}

// The two scanners every input starts with: FZA on USB, FZB on the IEEE 1394 bus.
void PlugBoth(devhost_daemon::Server& server) {
  for (const auto& words : {std::vector<std::string>{"plug", "ORVAHALVIK_A", "FZA"},
                            std::vector<std::string>{"plug", "ORVAR7A", "FZB", "--bus", "1394"}})
    if (!server.scanners().Find(words[2]) &&
        !devhost_daemon::RunControl(words, server.host(), server.scanners()).ok)
      std::abort();
}

// After control commands, the scanners start over; plugging costs more than most inputs.
void Reset(devhost_daemon::Server& server) {
  server.host().SetSystemPower(devhost::SystemPower::kWorking);
  server.scanners().UnplugAll();
  for (const char* serial : kSerials) {
    sim::ClearUpdateFaults(serial);
    sim::SetExposureKnobs(serial, sim::ExposureKnobs{});
    sim::SetScene(serial, sim::scene::Kind::kEmpty);
  }
  std::error_code ec;
  std::filesystem::remove_all(Root() + "/run/sim", ec);
  PlugBoth(server);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devhost_daemon::Server& server = TheServer();
  static fuzz_io::Ticker* ticker = new fuzz_io::Ticker(server.host());
  fuzz_io::Bytes in(data, size);
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) std::abort();
  platform::UniqueFd client(sockets[0]);
  bool controlled = false;
  std::thread serving([&server, fd = sockets[1]] { server.Serve(platform::UniqueFd(fd)); });
  {
    Replies replies(client.Get());
    std::vector<uint64_t> handles;
    int files = 0;
    for (int n = 0; n < kMaxMessages && !in.Empty(); ++n) {
      const uint8_t kind = in.U8();
      wire::Message m;
      // The nine a client sends, and now and then one of the daemon's own replies.
      m.type = static_cast<wire::Type>((kind & 0x7F) % 10 + 1);
      if (m.type == static_cast<wire::Type>(10)) m.type = static_cast<wire::Type>(101 + in.U8() % 9);
      m.id = in.U8();
      // A handle the daemon gave, or any number.
      const uint8_t h = in.U8();
      m.handle = h < 0x80 && !handles.empty() ? handles[h % handles.size()] : h;
      platform::UniqueFd passed;
      switch (m.type) {
        case wire::Type::kEnumerate:
        case wire::Type::kSubscribe:
        case wire::Type::kOpen: {
          m.code = in.U8();
          const uint8_t which = in.U8();
          if (m.type == wire::Type::kOpen)
            m.code = (m.code & 1 ? uint32_t(platform::kDeviceRead) : 0u) |
                     (m.code & 2 ? uint32_t(platform::kDeviceWrite) : 0u);
          auto present = server.host().Interfaces();
          if (which < 0x80 && !present.empty()) {
            const auto& i = present[(which >> 1) % present.size()];
            m.texts = {which & 1 ? i.class_guid : i.path};
          } else {
            m.texts = {in.Text()};
          }
          break;
        }
        case wire::Type::kMapBuffer:
          m.arg3 = in.U8();
          m.value = in.U32() % (4u << 20);
          passed = Memory(m.value + (in.U8() & 1 ? 0 : 4096), (kind & 0x80) == 0);
          break;
        case wire::Type::kUnmapBuffer:
          m.arg3 = in.U8();
          break;
        case wire::Type::kIoctl: {
          m.code = 0x220000u | in.U16();
          m.arg2 = in.U32() % (1u << 20);
          m.arg3 = in.U8() & 0x80 ? in.U8() : 0;
          m.data = in.Take(in.U16() % 1025);
          m.arg1 = static_cast<uint32_t>(m.data.size());
          if (m.arg3 == 0 && m.arg2 > wire::kInlineLimit) m.arg2 %= wire::kInlineLimit + 1;
          if (m.arg3 == 0 && (kind & 0x80)) m.data2 = in.Take(std::min<uint32_t>(m.arg2, 1024));
          break;
        }
        case wire::Type::kCancel:
        case wire::Type::kClose:
          break;
        case wire::Type::kControl: {
          const uint8_t words = in.U8() % 12;
          for (uint8_t w = 0; w < words; ++w) m.texts.push_back(Word(in, &files));
          break;
        }
        default:
          break;
      }
      std::vector<uint8_t> bytes = wire::Encode(m);
      if (!wire::Decode(bytes.data(), bytes.size())) continue;  // beyond the wire's limits
      if (!platform::SendMessage(client.Get(), bytes, passed.Valid() ? passed.Get() : -1)) break;
      const wire::Type answer = ReplyTo(m.type);
      if (answer == m.type) continue;
      wire::Message reply;
      bool answered;
      {
        // A control command or a close may wait on the kernel's clock.
        fuzz_io::Ticker::Call call(*ticker);
        answered = replies.Wait(answer, m.id, &reply);
      }
      if (!answered) std::abort();
      if (m.type == wire::Type::kOpen && reply.status == 0) handles.push_back(reply.handle);
      // A refused command changed nothing; one that ran may have.
      if (m.type == wire::Type::kControl && reply.status == 0 && m.texts[0] != "list" &&
          m.texts[0] != "models")
        controlled = true;
    }
    ::shutdown(client.Get(), SHUT_WR);
  }
  {
    // Releasing what the client held may wait on it too.
    fuzz_io::Ticker::Call call(*ticker);
    serving.join();
  }
  if (server.OpenHandles() != 0) std::abort();
  if (controlled) {
    fuzz_io::Ticker::Call call(*ticker);
    Reset(server);
  }
  return 0;
}
