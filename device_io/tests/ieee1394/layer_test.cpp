// The command side of the IEEE 1394 layer and transport: the register windows, their length
// limits, the register block, the geometry and the stream buffers, the interface information.
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "device_io/OV1394.h"
#include "device_io/OV1394Requests.h"
#include "device_io/ScannerInterfaceClasses.h"
#include "ieee1394_chain.h"
#include "platform/device_errors.h"
#include "platform/device_interface.h"

namespace ieee1394_test {
namespace {
namespace layer {

using namespace device_io;

class Ieee1394Layer : public Ieee1394Chain {};

TEST_F(Ieee1394Layer, VersionRoundTripsThroughTheQuadletWindows) {
  auto device = Open("SN1394V");
  char answer[1024] = {};
  uint8_t status = 0xFF;
  ASSERT_EQ(0, device->ExecuteCmd("v", &status, ANSWER_TEXT, answer));
  EXPECT_STREQ("V90.24", answer);
  EXPECT_EQ(0, status);
  EXPECT_EQ(std::vector<std::string>{"v"}, TakeCommands());
  // A refusal comes back as the firmware's answer with its status byte.
  ASSERT_EQ(0, device->ExecuteCmd("nosuch", &status, ANSWER_TEXT, answer));
  EXPECT_EQ(0, std::strncmp(answer, "#ERR", 4)) << answer;
  EXPECT_NE(0, status);
  EXPECT_TRUE(device->IsHighSpeed());
  EXPECT_EQ(0, device->Exit());
}

TEST_F(Ieee1394Layer, CommandAndAnswerLengthLimits) {
  const std::string path = Plug("SN1394L", std::string(252, 'S'));
  OV1394_Context* context = nullptr;
  ASSERT_EQ(0, OV1394_Init(&context, path));
  uint8_t answer[256] = {};
  uint32_t length = 0;
  uint8_t status = 0;
  // 495 characters and the terminator fill the 496-byte window.
  const std::string longest = "v" + std::string(494, ' ');
  TakeCommands();
  EXPECT_EQ(0, OV1394_ExecCmdResBin(context, reinterpret_cast<const uint8_t*>(longest.data()), 495, answer,
                                    &length, &status));
  auto seen = TakeCommands();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(0u, seen[0].find("v "));
  const std::string tooLong(496, 'v');
  EXPECT_EQ(OV1394_ERR_ARGUMENT,
            OV1394_ExecCmdResBin(context, reinterpret_cast<const uint8_t*>(tooLong.data()), 496, answer,
                                 &length, &status));
  EXPECT_TRUE(TakeCommands().empty());

  // 252 bytes are 63 quadlets: read whole.
  ASSERT_EQ(
      0, OV1394_ExecCmdResBin(context, reinterpret_cast<const uint8_t*>("sn"), 2, answer, &length, &status));
  EXPECT_EQ(252u, length);
  EXPECT_EQ(std::string(252, 'S'), std::string(reinterpret_cast<char*>(answer), 252));
  ASSERT_EQ(0, OV1394_Exit(context));

  // 253 bytes need 64 quadlets: refused, never read past the buffer.
  Ctl({"unplug", "SN1394L"});
  const std::string path2 = Plug("SN1394M", std::string(253, 'S'));
  ASSERT_EQ(0, OV1394_Init(&context, path2));
  EXPECT_EQ(OV1394_ERR_ANSWER_LENGTH, OV1394_ExecCmdResBin(context, reinterpret_cast<const uint8_t*>("sn"), 2,
                                                           answer, &length, &status));
  EXPECT_EQ(256u, length);
  EXPECT_EQ(0, answer[0]);
  ASSERT_EQ(0, OV1394_Exit(context));
  EXPECT_EQ(OV1394_ERR_NO_CONTEXT, OV1394_Exit(nullptr));
}

TEST_F(Ieee1394Layer, RegisterBlockReadsTheQuadletsAroundTheRange) {
  auto device = Open("SN1394B");
  auto& registers = Scanner("SN1394B")->context().registers;
  for (size_t i = 0; i < registers.size(); ++i) registers[i] = static_cast<uint8_t>(i ^ 0x5A);
  uint8_t bytes[256] = {};
  ASSERT_EQ(0, device->ReadBlock(6, bytes, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t>((6 + i) ^ 0x5A), bytes[i]);
  ASSERT_EQ(0, device->ReadBlock(0, bytes, 256));
  EXPECT_EQ(static_cast<uint8_t>(255 ^ 0x5A), bytes[255]);
  EXPECT_EQ(OV1394_ERR_BLOCK_RANGE, device->ReadBlock(200, bytes, 57));
  EXPECT_EQ(-1, device->WriteBlock(0, bytes, 1));
}

TEST_F(Ieee1394Layer, GeometryRoundsTheImageSizeUpAndBuffersAreAligned) {
  auto device = Open("SN1394G");
  ASSERT_EQ(0, device->Config(0, CONFIG_QUERY_GEOMETRY | CONFIG_ALLOCATE_BUFFERS, 3));
  ImageInfo info;
  device->GetImageInfo(&info, 0);
  EXPECT_EQ(256, info.Width);
  EXPECT_EQ(200, info.Height);
  EXPECT_EQ(20, info.FrameTime);
  EXPECT_EQ(3, device->GetBufferCount(0));
  uint8_t** buffers = device->GetBuffers(0);
  for (int i = 0; i < 3; ++i) {
    auto address = reinterpret_cast<uintptr_t>(buffers[i]);
    EXPECT_EQ(0u, address % Device_IEEE1394::kAllocationGranularity);
  }
  EXPECT_EQ(nullptr, buffers[3]);
  // Buffer set-up without a count, or without the actions, is refused.
  EXPECT_EQ(-1, device->Config(0, CONFIG_ALLOCATE_BUFFERS, 0));
  EXPECT_EQ(-1, device->Config(0, 1, 3));
  EXPECT_EQ(0, device->ReleaseBuffers(0));
}

TEST_F(Ieee1394Layer, BuffersMayBeSetUpBeforeAnyGeometryQuery) {
  // The stream entry leaves Init with all its flags set, so buffer set-up alone is accepted.
  auto device = Open("SN1394C");
  ASSERT_EQ(0, device->Config(0, CONFIG_ALLOCATE_BUFFERS, 2));
  EXPECT_EQ(2, device->GetBufferCount(0));
  EXPECT_NE(nullptr, device->GetBuffers(0)[1]);
  EXPECT_EQ(0, device->ReleaseBuffers(0));
}

TEST_F(Ieee1394Layer, RegisterWritesNeedWriteAccess) {
  const std::string path = Plug("SN1394A");
  std::unique_ptr<platform::DeviceFile> reader;
  ASSERT_EQ(0u, platform::DeviceFile::Open(path, platform::kDeviceRead, &reader));
  // The asynchronous header: address 0xFFFF F0000B00 (the command status), four bytes.
  uint8_t block[44] = {};
  const uint32_t one = 1, low = kOV1394RegisterSpace + kOV1394CommandStatus, count = 4;
  const uint16_t high = 0xFFFF;
  std::memcpy(block + 4, &one, 4);
  std::memcpy(block + 12, &high, 2);
  std::memcpy(block + 16, &low, 4);
  std::memcpy(block + 20, &count, 4);
  uint8_t quadlet[4] = {};
  size_t bytes = 0;
  EXPECT_EQ(0u, reader->Control(IOCTL_OV1394_ASYNC_READ, block, 44, quadlet, 4, &bytes));
  EXPECT_EQ(4u, bytes);
  // Starting a command ("v", one quadlet) is a write: refused to a reader.
  const uint8_t start[4] = {0, 0, 0, 1};
  std::memcpy(block + 36, start, 4);
  EXPECT_EQ(platform::syserr::kAccessDenied,
            reader->Control(IOCTL_OV1394_ASYNC_WRITE, block, 40, const_cast<uint8_t*>(start), 4, &bytes));
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(Ieee1394Layer, SecondInitKeepsTheOpenContext) {
  auto device = Open("SN1394I");
  // The handle is the low half of the context's address: it may be 0 even while open (as it
  // is under some allocators), so only its staying the same is checked.
  const int32_t handle = device->GetHandle();
  EXPECT_TRUE(device->IsOpen());
  EXPECT_EQ(0, device->Init());
  EXPECT_TRUE(device->IsOpen());
  EXPECT_EQ(handle, device->GetHandle());
  EXPECT_EQ(0, device->Exit());
  EXPECT_EQ(0, device->GetHandle());
  EXPECT_EQ(-1, device->Exit());
}

TEST_F(Ieee1394Layer, InterfaceInformationNamesTheDriverFile) {
  auto device = Open("SN1394D");
  InterfaceInfo info;
  ASSERT_EQ(0, device->GetInterfaceInfo(&info));
  EXPECT_EQ(INTERFACE_IEEE1394, info.interfaceType);
  EXPECT_STREQ("0.0", info.versionText);
  const std::string driver = info.driverPath;
  EXPECT_NE(std::string::npos, driver.find("orva1394.sys")) << driver;

  // A path the lookup does not know: type 1, no driver file, still 0.
  Device_IEEE1394 unknown("\\\\?\\1394#vud&orva&mod_x#nobody#{8d3f6a21-4c7e-4b95-a0d2-5e19c7b3f604}");
  InterfaceInfo none;
  EXPECT_EQ(0, unknown.GetInterfaceInfo(&none));
  EXPECT_EQ(INTERFACE_IEEE1394, none.interfaceType);
  EXPECT_STREQ("", none.driverPath);
  EXPECT_TRUE(unknown.IsHighSpeed());
  EXPECT_EQ(-1, unknown.GetInterfaceInfo(nullptr));
}

TEST_F(Ieee1394Layer, ScannersAreListedWithTheirPaths) {
  const std::string a = Plug("SN1394E1"), b = Plug("SN1394E2");
  uint32_t count = 0;
  ASSERT_EQ(0, OV1394_GetDeviceCount(&count));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(a, OV1394_GetDevicePath(0));
  EXPECT_EQ(b, OV1394_GetDevicePath(1));
  EXPECT_EQ("", OV1394_GetDevicePath(2));
}

TEST_F(Ieee1394Layer, AClosedHandleGivesItsBusResourcesBack) {
  const std::string path = Plug("SN1394H");
  // A process that dies while capturing frees nothing itself: closing its handle must. Without
  // that, the bus's bandwidth runs out after a few handles.
  uint32_t firstChannel = 0xFFFFFFFF;
  for (int i = 0; i < 30; ++i) {
    std::unique_ptr<OV1394_Handle> handle;
    ASSERT_EQ(0u, OV1394_OpenHandle(path, &handle));
    OV1394_RequestTarget target{handle.get(), kOV1394Overlapped, 512};
    uint64_t bandwidth = 0;
    uint32_t available = 0, channel = 0;
    ASSERT_EQ(0u, IsochAllocateBandwidth(target, 4096, 4, &bandwidth, &available)) << i;
    ASSERT_EQ(0u, IsochAllocateChannel(target, 0xFFFFFFFF, &channel)) << i;
    if (i == 0) firstChannel = channel;
    EXPECT_EQ(firstChannel, channel) << i;
  }
}

TEST_F(Ieee1394Layer, TheScannerListIsSharedSafelyBetweenThreads) {
  const std::string a = Plug("SN1394K1"), b = Plug("SN1394K2");
  // One thread lists the scanners again and again while another reads paths and driver files.
  std::thread lister([] {
    for (int i = 0; i < 20; ++i) {
      uint32_t count = 0;
      EXPECT_EQ(0, OV1394_GetDeviceCount(&count));
      EXPECT_EQ(2u, count);
    }
  });
  for (int i = 0; i < 20; ++i) {
    const std::string path = OV1394_GetDevicePath(i % 2);
    EXPECT_TRUE(path.empty() || path == a || path == b) << path;
    OV1394_DriverRecord record;
    EXPECT_EQ(0, OV1394_GetInterfaceInfo(nullptr, b, &record));
    EXPECT_NE(nullptr, std::strstr(record.driverPath, "orva1394.sys")) << record.driverPath;
  }
  lister.join();
}

// A scanner whose command texts and answer reads go into one log shared by several scanners,
// in the order the bus saw them; its link may be slower than the bus.
class LoggedScanner : public devhost::ieee1394::Ieee1394Function {
 public:
  using Log = std::vector<std::pair<std::string, char>>;
  LoggedScanner(std::shared_ptr<sim::Ieee1394Scanner> scanner, std::mutex* lock, Log* log,
                uint32_t speedCode = 4)
      : scanner_(std::move(scanner)), lock_(lock), log_(log), speedCode_(speedCode) {}
  std::string UnitName() const override { return scanner_->UnitName(); }
  std::string SerialNumber() const override { return scanner_->SerialNumber(); }
  uint32_t SpeedCode() const override { return speedCode_; }
  devhost::ieee1394::Response Read(uint32_t offset, uint8_t* data, uint32_t length) override {
    if (offset == sim::Ieee1394Scanner::kAnswer) note('a');
    return scanner_->Read(offset, data, length);
  }
  devhost::ieee1394::Response Write(uint32_t offset, const uint8_t* data, uint32_t length) override {
    if (offset == sim::Ieee1394Scanner::kCommandText) note('t');
    return scanner_->Write(offset, data, length);
  }
  void SetTransmitter(devhost::ieee1394::IsochTransmitter* bus) override { scanner_->SetTransmitter(bus); }

 private:
  void note(char what) {
    std::lock_guard<std::mutex> guard(*lock_);
    log_->emplace_back(scanner_->SerialNumber(), what);
  }
  std::shared_ptr<sim::Ieee1394Scanner> scanner_;
  std::mutex* lock_;
  Log* log_;
  uint32_t speedCode_;
};

class Ieee1394LoggedLayer : public Ieee1394Layer {
 protected:
  // Plugs an ORVAR7B of the test geometry behind a LoggedScanner; returns its interface path.
  std::string PlugLogged(const std::string& serial, uint32_t speedCode = 4) {
    auto logged = std::make_shared<LoggedScanner>(std::make_shared<sim::Ieee1394Scanner>(TestConfig(serial)),
                                                  &lock_, &log_, speedCode);
    devhost::DeviceId id{};
    EXPECT_EQ(devhost::STATUS_SUCCESS, server_->host().PlugIeee1394(logged, &id));
    for (const auto& i : server_->host().Interfaces(device_io::kIeee1394ScannerInterfaceClass))
      if (i.device == id) return i.path;
    return "";
  }
  std::mutex lock_;
  LoggedScanner::Log log_;
};

TEST_F(Ieee1394LoggedLayer, CommandsToTwoScannersNeverInterleave) {
  const std::vector<std::string> paths = {PlugLogged("SN1394J1"), PlugLogged("SN1394J2")};
  ASSERT_FALSE(paths[0].empty() || paths[1].empty());
  // Each thread has its own context, as two processes would.
  auto talk = [](const std::string& path) {
    OV1394_Context* context = nullptr;
    ASSERT_EQ(0, OV1394_Init(&context, path));
    for (int i = 0; i < 25; ++i) {
      uint8_t answer[256] = {};
      uint32_t length = 0;
      uint8_t status = 0;
      EXPECT_EQ(0, OV1394_ExecCmdResBin(context, reinterpret_cast<const uint8_t*>("v"), 1, answer, &length,
                                        &status));
    }
    EXPECT_EQ(0, OV1394_Exit(context));
  };
  std::thread other(talk, paths[1]);
  talk(paths[0]);
  other.join();
  // Every command text is followed by the answer of the same scanner before any other text.
  std::lock_guard<std::mutex> guard(lock_);
  ASSERT_EQ(100u, log_.size());
  for (size_t i = 0; i + 1 < log_.size(); i += 2) {
    EXPECT_EQ('t', log_[i].second) << i;
    EXPECT_EQ('a', log_[i + 1].second) << i;
    EXPECT_EQ(log_[i].first, log_[i + 1].first) << i;
  }
}

TEST_F(Ieee1394LoggedLayer, ALinkSlowerThanTheScannerNeedsRefusesCapture) {
  // The scanner streams at 400 Mbit/s (speed code 4); its link gives 200 (code 2).
  Device_IEEE1394 device(PlugLogged("SN1394SLOW", 2));
  ASSERT_EQ(0, device.Init());
  ASSERT_EQ(0, device.Config(0, CONFIG_QUERY_GEOMETRY | CONFIG_ALLOCATE_BUFFERS, 1));
  EXPECT_EQ(OV1394_ERR_SPEED, device.AcquireImage(0));
  EXPECT_EQ(0, device.Exit());
}

TEST_F(Ieee1394Layer, NotInitialisedSlotsRefuse) {
  Device_IEEE1394 device("\\\\?\\1394#vud&orva&mod_x#nobody#{8d3f6a21-4c7e-4b95-a0d2-5e19c7b3f604}");
  EXPECT_EQ(-1, device.Init());
  EXPECT_EQ(-1, device.Config(0, CONFIG_QUERY_GEOMETRY, 1));
  EXPECT_EQ(-1, device.AcquireImage(0));
  EXPECT_EQ(-1, device.AcquireSquence(0, true));
  EXPECT_EQ(-1, device.AcquireEndless(0));
  EXPECT_EQ(-1, device.StopAcqusition(0));
  EXPECT_EQ(-1, device.WaitforImageEnd(0));
  EXPECT_EQ(-1, device.WaitForSequenceEnd(0));
  EXPECT_EQ(-1, device.ExecuteCmd("v", nullptr, ANSWER_NONE, nullptr));
}

}  // namespace layer
}  // namespace
}  // namespace ieee1394_test
