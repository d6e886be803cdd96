// I/O-control requests as any process that may open a scanner sends them, on either bus: the
// code, lengths, buffers, handle access and the cancels come from the input; the kernel's
// time-outs follow the host's manual clock. Every request completes exactly once, by the close
// at the latest, and the pool is whole once the scanner is gone.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clock_ticker.h"
#include "devhost/host.h"
#include "devhost/ieee1394_package.h"
#include "fuzz_bytes.h"
#include "generic_usb_driver/orvusb.h"
#include "generic_usb_driver/orvusb_ioctl.h"
#include "generic_usb_driver/orvusb_package.h"
#include "sim/ieee1394_scanner.h"
#include "sim/models.h"
#include "sim/usb_scanner.h"
#include "sim_thread_leaks.h"

namespace {

using namespace devhost;

// Both drivers' codes, and a few neighbours of no driver.
constexpr uint32_t kCodes[] = {
    orvusb::IOCTL_ORVUSB_GET_DEVICE_DESCRIPTOR,
    orvusb::IOCTL_ORVUSB_GET_CONFIG_DESCRIPTOR,
    orvusb::IOCTL_ORVUSB_VENDOR_REQUEST,
    orvusb::IOCTL_ORVUSB_NOP,
    orvusb::IOCTL_ORVUSB_RESET_PORT,
    orvusb::IOCTL_ORVUSB_RESET_PIPE,
    orvusb::IOCTL_ORVUSB_ABORT_PIPE,
    orvusb::IOCTL_ORVUSB_GET_STRING_DESCRIPTOR,
    orvusb::IOCTL_ORVUSB_READ_PIPE,
    orvusb::IOCTL_ORVUSB_READ_PIPE_IN_DIRECT,
    orvusb::IOCTL_ORVUSB_GET_FRAME_NUMBER,
    orvusb::IOCTL_ORVUSB_CONTROL_REQUEST,
    orvusb::IOCTL_ORVUSB_GET_STATUS_WORD,
    orvusb::IOCTL_ORVUSB_RAM_DOWNLOAD,
    orvusb::IOCTL_ORVUSB_REQUEST_IMAGE,
    orvusb::IOCTL_ORVUSB_SEND_BUFFER,
    0x222009,  // IEEE 1394: asynchronous read
    0x22200D,  //            asynchronous write
    0x222022,  //            attach isochronous buffers
    0x22201C,  //            allocate resources (bandwidth and channel share Orvusb's numbers)
    0x222028,
    0x22202C,
    0x222030,
    0x222034,
    0x222044,
    0x222058,
    0x22207C,
    0x222000,
    0x22208C,
};
constexpr size_t kCodeCount = sizeof(kCodes) / sizeof(kCodes[0]);
// Outputs up to three stages of a pipe transfer.
constexpr uint32_t kMaxOutput = 3 * orvusb::kStageBytes;
constexpr uint32_t kMaxInput = 4096;
constexpr int kMaxOperations = 48;

struct Pending {
  std::vector<uint8_t> output;
  std::atomic<int> completions{0};
  RequestId request = 0;
};

Host& TheHost() {
  static Host* host = [] {
    char dir[] = "/tmp/orva-fuzz-ioctl-XXXXXX";
    const char* made = mkdtemp(dir);
    static std::string root = made ? made : "";
    if (root.empty()) std::abort();
    setenv("ORVA_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    if (!orvusb::InstallPackage() || !ieee1394::InstallPackage()) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    HostOptions options;
    options.manual_clock = true;
    options.usb_driver = orvusb::DriverEntry;
    return Host::Create(options).release();
  }();
  return *host;
}

// One scanner per bus, plugged at first use and kept: making one costs far more than the
// requests. A scanner that left the bus (a vanish, a restart) is replaced with a fresh one.
struct Plugged {
  std::shared_ptr<usb::UsbFunction> usbScanner;
  std::shared_ptr<ieee1394::Ieee1394Function> scanner1394;
  DeviceId device = 0;
};

Plugged& Slot(bool on1394) {
  static Plugged plugged[2];
  return plugged[on1394 ? 1 : 0];
}

std::string PathOf(Host& host, DeviceId device) {
  for (const auto& i : host.Interfaces())
    if (i.device == device) return i.path;
  return {};
}

DeviceId Scanner(Host& host, bool on1394) {
  Plugged& p = Slot(on1394);
  auto present = host.Devices();
  const bool listed = p.device && std::find(present.begin(), present.end(), p.device) != present.end();
  if (listed && !PathOf(host, p.device).empty()) return p.device;
  // Still listed without its interface: on its way out after a vanish or a refused start.
  if (listed) host.Unplug(p.device, true);
  const std::string serial = on1394 ? "FUZZ1394" : "FUZZUSB";
  sim::ScannerConfig config;
  config.serial = serial;
  config.statePath = sim::StatePathForSerial(serial);
  std::error_code ec;
  std::filesystem::remove(config.statePath, ec);
  p = Plugged{};
  if (on1394) {
    config.model = &sim::Ieee1394Models().front();
    auto scanner = std::make_shared<sim::Ieee1394Scanner>(config);
    ieee1394::RecordInstalledDevice(scanner->UnitName(), serial);
    p.scanner1394 = scanner;
    if (!NtSuccess(host.PlugIeee1394(scanner, &p.device))) std::abort();
  } else {
    config.model = &sim::Models().front();
    auto scanner = std::make_shared<sim::UsbScanner>(config);
    orvusb::RecordInstalledDevice(sim::kVendorId, scanner->productId(), sim::UsbScanner::kDeviceRelease,
                                  serial);
    p.usbScanner = scanner;
    if (!NtSuccess(host.Plug(scanner, &p.device))) std::abort();
  }
  return p.device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host& host = TheHost();
  static fuzz_io::Ticker* ticker = new fuzz_io::Ticker(host);
  fuzz_io::Bytes in(data, size);
  const uint8_t setup = in.U8();
  const bool on1394 = setup & 1;
  uint32_t access = (setup >> 1) & 3;
  if (access == 0) access = kAccessRead;
  DeviceId device = Scanner(host, on1394);
  HandleId handle = 0;
  if (!NtSuccess(host.Open(PathOf(host, device), access, &handle))) {
    // The interface went between the look and the open: a fresh scanner must open.
    host.Unplug(device, true);
    device = Scanner(host, on1394);
    if (!NtSuccess(host.Open(PathOf(host, device), access, &handle))) std::abort();
  }
  const uint64_t poolBefore = host.Pool().outstanding;

  std::vector<std::shared_ptr<Pending>> requests;
  std::vector<uint8_t> lastOutput;
  bool disturbed = false;  // the device's state is no longer one the next input may start from
  for (int op = 0; op < kMaxOperations && !in.Empty(); ++op) {
    const uint8_t kind = in.U8();
    switch (kind % 8) {
      case 2:  // a fault of the bus port
        if (on1394) {
          ieee1394::Fault f;
          f.kind = in.U8() & 1 ? ieee1394::Fault::Kind::kVanish : ieee1394::Fault::Kind::kLostPacket;
          f.skip = in.U8() % 4;
          f.count = 1 + in.U8() % 4;
          host.InjectIeee1394Fault(device, f);
        } else {
          usb::Fault f;
          f.kind = static_cast<usb::Fault::Kind>(in.U8() % 5);
          const uint8_t endpoint = in.U8();
          f.endpoint = endpoint == 0xFF ? -1 : endpoint;
          f.skip = in.U8() % 4;
          f.count = 1 + in.U8() % 4;
          f.short_length = in.U16();
          host.InjectFault(device, f);
        }
        continue;
      case 3:  // the pool runs dry for a while
        host.FailPoolAllocations(in.U8() % 16, 1 + in.U8() % 4);
        continue;
      case 4: {  // a PnP request the PnP manager sends on a rebalance or an eject
        static const PnpAction kActions[] = {PnpAction::kQueryStop,   PnpAction::kCancelStop,
                                             PnpAction::kStop,        PnpAction::kStart,
                                             PnpAction::kQueryRemove, PnpAction::kCancelRemove};
        fuzz_io::Ticker::Call call(*ticker);
        host.SendPnp(device, kActions[in.U8() % 6]);
        disturbed = true;
        continue;
      }
      case 6:  // the kernel's time passes
        host.AdvanceClock(in.U16());
        continue;
      case 7:  // every request of the handle
        host.CancelAll(handle);
        continue;
      default:
        break;
    }
    const uint8_t pick = in.U8();
    const uint32_t code = pick < kCodeCount ? kCodes[pick] : 0x220000u | in.U16();
    const uint32_t inputLength = in.U16() % (kMaxInput + 1);
    const uint32_t outputLength = in.U32() % (kMaxOutput + 1);
    // Exact-size heap copies, so the sanitizer sees any access beyond them.
    std::vector<uint8_t> input = in.Take(inputLength);
    // Handles and channels the bus gives come back in outputs: a request may carry a quadlet or
    // 8 bytes of the last output into its input, as a client does.
    const uint8_t splice = in.U8();
    if (splice & 0x80) {
      const size_t width = splice & 0x40 ? 4 : 8, to = (splice & 0x3F) * 4u, from = in.U8() * 4u;
      for (size_t i = 0; i < width && from + i < lastOutput.size() && to + i < input.size(); ++i)
        input[to + i] = lastOutput[from + i];
    }
    std::unique_ptr<uint8_t[]> inputCopy(inputLength ? new uint8_t[inputLength] : nullptr);
    if (inputLength) std::memcpy(inputCopy.get(), input.data(), inputLength);
    auto p = std::make_shared<Pending>();
    p->output.assign(outputLength, 0);
    // What a direct code sends out comes from the output buffer: its first bytes from the input.
    std::vector<uint8_t> head = in.Take(std::min<uint32_t>(outputLength, in.U16() % 1025));
    std::copy(head.begin(), head.end(), p->output.begin());
    NtStatus status;
    {
      fuzz_io::Ticker::Call call(*ticker);
      status = host.DeviceIoControl(
          handle, code, inputCopy.get(), inputLength, outputLength ? p->output.data() : nullptr, outputLength,
          [p, inputLength, outputLength](NtStatus, uint64_t information) {
            // A buffered code may report up to its system buffer (the host copies out no more than
            // the output holds); a direct one no more than its output.
            if (information > std::max(inputLength, outputLength)) std::abort();
            p->completions.fetch_add(1);
          },
          &p->request);
    }
    if (status != STATUS_PENDING) {
      if (p->completions.load() != 1) std::abort();
      if (!p->output.empty()) lastOutput = p->output;
    }
    requests.push_back(p);
    if (kind % 8 == 1 && status == STATUS_PENDING) host.Cancel(handle, p->request);
  }

  host.FailPoolAllocations(0, 0);
  // Close cancels what is still outstanding and waits for it.
  {
    fuzz_io::Ticker::Call call(*ticker);
    host.Close(handle);
  }
  for (const auto& p : requests)
    if (p->completions.load() != 1) std::abort();
  host.ClearFaults(device);
  if (disturbed) {
    // A PnP request may have left the device in any state: the next input gets a fresh one. What its stack
    // held goes with it, so the pool is not compared.
    fuzz_io::Ticker::Call call(*ticker);
    host.Unplug(device, true);
    if (host.Pool().double_frees != 0) std::abort();
    // Plugged now rather than by the next input, whose allocations would otherwise outnumber its
    // frees and cost it the leak check.
    Scanner(host, on1394);
    return 0;
  }
  // What the requests took from the pool is back, unless the device left meanwhile (its stack's
  // blocks go with it). Work items of the driver may still be giving theirs back.
  PoolStats pool = host.Pool();
  for (int waited = 0; pool.outstanding > poolBefore && waited < 10000; waited += 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool = host.Pool();
  }
  if (pool.double_frees != 0) std::abort();
  auto present = host.Devices();
  const bool stayed = std::find(present.begin(), present.end(), device) != present.end();
  if (pool.outstanding > poolBefore && stayed) std::abort();
  if (!stayed) Scanner(host, on1394);
  return 0;
}
