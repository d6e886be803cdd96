// The USB transport against simulated scanners: opening, every answer format, command length
// limits, a firmware that stays busy, and injected bus faults mapped to the transport's codes.
#include <strings.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device_io/DeviceFilter.h"
#include "device_io/DeviceList.h"
#include "device_io/Device_Usb.h"
#include "device_io/Device_Usb_Us.h"
#include "device_io/OrvusbProtocol.h"
#include "platform/device_interface.h"
#include "transport_chain.h"

using device_io::Device_Usb;
using transport_e2e::Chain;
using transport_e2e::Eventually;

namespace {

// The stream table as Init built it.
class StreamProbe : public Device_Usb {
 public:
  using Device_Usb::Device_Usb;
  const std::vector<device_io::StreamEntry>& Streams() const { return streams_; }
};

class UsbExchange : public Chain {
 protected:
  // A scanner plugged and its transport initialised; the opening commands are consumed from the log.
  std::unique_ptr<Device_Usb> Open(const std::string& model, const std::string& serial) {
    Plug(model, serial);
    std::string path = PathOf(serial);
    EXPECT_FALSE(path.empty()) << serial << " not enumerated";
    auto device = std::make_unique<Device_Usb>(path);
    EXPECT_EQ(0, device->Init()) << path;
    TakeCommands(serial);
    return device;
  }
};

TEST_F(UsbExchange, InitSetsHighSpeedBuildsStreamsAndAsksSpeedThenVersion) {
  Plug("HALVIK_2", "TRA001");
  std::string path = PathOf("TRA001");
  ASSERT_FALSE(path.empty());
  StreamProbe device(path);
  EXPECT_FALSE(device.IsHighSpeed());
  ASSERT_EQ(0, device.Init());
  EXPECT_TRUE(device.IsOpen());
  EXPECT_TRUE(device.IsHighSpeed());
  EXPECT_EQ(path, device.GetPath());
  // One stream per endpoint descriptor (bulk IN, bulk OUT), numbered in descriptor order, each a
  // new entry.
  ASSERT_EQ(2u, device.Streams().size());
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    const device_io::StreamEntry& e = device.Streams()[i];
    EXPECT_EQ(i, device.StreamPipeIndex(int(i)));
    EXPECT_EQ(-1, e.bufferCount);
    EXPECT_EQ(-1, device.GetBufferCount(int(i)));
    EXPECT_EQ(0xFFFF, e.flags);
    EXPECT_EQ(nullptr, e.Buffer);
    EXPECT_EQ(nullptr, e.BufferIntern);
    EXPECT_EQ(-1, e.imageSize);
    EXPECT_EQ(-1, e.info.Width);
    EXPECT_EQ(-1, e.info.Height);
    EXPECT_EQ(-1, e.info.OffsX);
    EXPECT_EQ(-1, e.info.OffsY);
    EXPECT_EQ(0, e.info.CamFeatures);
    EXPECT_EQ(0, e.info.FrameTime);
    EXPECT_EQ(0, e.info.MirrorX | e.info.MirrorY | e.info.Interlace);
    EXPECT_EQ(0xFF, e.info.CamMode);
  }
  EXPECT_EQ((std::vector<std::string>{"usb", "v"}), TakeCommands("TRA001"));
  EXPECT_EQ(0, device.Exit());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_FALSE(device.IsHighSpeed());
}

TEST_F(UsbExchange, EveryAnswerFormatOnKnownCommands) {
  auto device = Open("HALVIK_2", "TRA002");
  uint8_t status = 0xEE;
  ASSERT_EQ(0, device->ExecuteCmd("ds 1234abcd", &status, device_io::ANSWER_NONE, nullptr));
  EXPECT_EQ(0, status);

  struct Case {
    const char* command;
    int32_t format;
    int32_t number;
  } numbers[] = {
      {"usb", device_io::ANSWER_DEC16, 2},
      {"usb", device_io::ANSWER_DEC32, 2},
      {"ds", device_io::ANSWER_HEX16, 0xabcd},
      {"ds", device_io::ANSWER_HEX32, 0x1234abcd},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(std::string(c.command) + " format " + std::to_string(c.format));
    int32_t value = -7;
    status = 0xEE;
    ASSERT_EQ(0, device->ExecuteCmd(c.command, &status, c.format, &value));
    EXPECT_EQ(0, status);
    EXPECT_EQ(c.number, value);
  }
  // A decimal reading of a hexadecimal answer stops at the first letter; 16 bits keep the low half.
  ASSERT_EQ(0, device->ExecuteCmd("ds 12345", nullptr, device_io::ANSWER_NONE, nullptr));
  int32_t value = 0;
  ASSERT_EQ(0, device->ExecuteCmd("ds", nullptr, device_io::ANSWER_DEC16, &value));
  EXPECT_EQ(12345, value);
  ASSERT_EQ(0, device->ExecuteCmd("ds 1b207", nullptr, device_io::ANSWER_NONE, nullptr));
  ASSERT_EQ(0, device->ExecuteCmd("ds", nullptr, device_io::ANSWER_DEC32, &value));
  EXPECT_EQ(1, value);

  char text[1024];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(0, device->ExecuteCmd("pn", &status, device_io::ANSWER_TEXT, text));
  EXPECT_STREQ("HALVIK 2", text);

  uint8_t binary[device_io::kBinaryAnswerSize + 8];
  std::memset(binary, 0xCC, sizeof binary);
  ASSERT_EQ(0, device->ExecuteCmd("v", &status, device_io::ANSWER_BINARY, binary));
  EXPECT_EQ(0, std::memcmp(binary, "V200.25", 7));
  for (size_t i = 7; i < device_io::kBinaryAnswerSize; ++i) ASSERT_EQ(0, binary[i]) << i;
  EXPECT_EQ(0xCC, binary[device_io::kBinaryAnswerSize]) << "wrote past 256 bytes";

  // A refusal is a non-zero status byte with the "#ERR" text, not a transport failure.
  status = 0;
  ASSERT_EQ(0, device->ExecuteCmd("pow 1", &status, device_io::ANSWER_TEXT, text));
  EXPECT_NE(0, status);
  EXPECT_EQ(0, std::strncmp(text, "#ERR", 4)) << text;
  EXPECT_EQ((std::vector<std::string>{"ds 1234abcd", "usb", "usb", "ds", "ds", "ds 12345", "ds", "ds 1b207",
                                      "ds", "pn", "v", "pow 1"}),
            TakeCommands("TRA002"));
}

TEST_F(UsbExchange, A256ByteCommandGoesOutAndA257ByteOneIsRefusedBeforeSending) {
  auto device = Open("HALVIK_2", "TRA003");
  std::string longest = "pn " + std::string(253, 'a');
  ASSERT_EQ(256u, longest.size());
  char text[1024] = {};
  ASSERT_EQ(0, device->ExecuteCmd(longest.c_str(), nullptr, device_io::ANSWER_TEXT, text));
  EXPECT_EQ((std::vector<std::string>{longest}), TakeCommands("TRA003"));

  std::string tooLong = longest + "a";
  EXPECT_EQ(-1, device->ExecuteCmd(tooLong.c_str(), nullptr, device_io::ANSWER_TEXT, text));
  EXPECT_EQ(-1, device->ExecuteCmd(reinterpret_cast<const uint8_t*>(tooLong.data()), 257, nullptr,
                                   device_io::ANSWER_NONE, nullptr));
  // The transport is still usable and the refused commands never reached the firmware.
  ASSERT_EQ(0, device->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, text));
  EXPECT_STREQ("TRA003", text);
  EXPECT_EQ((std::vector<std::string>{"sn"}), TakeCommands("TRA003"));
}

TEST_F(UsbExchange, AFirmwareThatStaysBusyTimesOutWithoutSending) {
  auto device = Open("HALVIK_2", "TRA004");
  Ctl({"fault", "TRA004", "busy"});
  char text[1024] = {};
  uint8_t status = 0;
  EXPECT_EQ(-1, device->ExecuteCmd("sn", &status, device_io::ANSWER_TEXT, text));
  EXPECT_TRUE(TakeCommands("TRA004").empty());
  Ctl({"clear", "TRA004"});
  ASSERT_EQ(0, device->ExecuteCmd("sn", &status, device_io::ANSWER_TEXT, text));
  EXPECT_STREQ("TRA004", text);
  EXPECT_EQ((std::vector<std::string>{"sn"}), TakeCommands("TRA004"));
}

// Faults on the control endpoint: the register read returns the mapped code, a command -1.
TEST_F(UsbExchange, InjectedControlFaultsMapToTransportCodes) {
  struct Case {
    const char* kind;
    int readBlock;
  } cases[] = {
      {"stall", device_io::OVUSB_ERROR},
      {"xact", device_io::OVUSB_ERROR},
      {"vanish", device_io::OVUSB_NOT_CONNECTED},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string serial = "TRF" + std::to_string(++n) + "R";
    auto device = Open("HALVIK_2", serial);
    uint8_t block[256];
    ASSERT_EQ(0, device->ReadBlock(0, block, sizeof block));
    Ctl({"fault", serial, c.kind, "--endpoint", "0"});
    EXPECT_EQ(c.readBlock, device->ReadBlock(0, block, sizeof block));

    serial = "TRF" + std::to_string(n) + "C";
    device = Open("HALVIK_2", serial);
    Ctl({"fault", serial, c.kind, "--endpoint", "0"});
    char text[1024] = {};
    EXPECT_EQ(-1, device->ExecuteCmd("sn", nullptr, device_io::ANSWER_TEXT, text));
    EXPECT_TRUE(TakeCommands(serial).empty());
  }
}

}  // namespace

namespace {

// The exchange's order, seen at the simulator by stalling its n-th control transfer: status
// poll (command not taken), command OUT (not taken), status poll (taken, fails), answer IN
// (taken, fails); a command without an answer has no fourth transfer, so the stall waits for
// the next command's first poll.
TEST_F(UsbExchange, ControlTransfersOfOneCommandComeInExchangeOrder) {
  struct Case {
    const char* command;
    int skip;
    bool taken;
    int result;
  } cases[] = {
      {"sn", 0, false, -1}, {"sn", 1, false, -1}, {"sn", 2, true, -1},
      {"sn", 3, true, -1},  {"sn", 4, true, 0},   {"ds 1", 3, true, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " skip " + std::to_string(c.skip));
    std::string serial = "TRO" + std::to_string(++n);
    auto device = Open("HALVIK_2", serial);
    Ctl({"fault", serial, "stall", "--endpoint", "0", "--skip", std::to_string(c.skip)});
    char text[1024] = {};
    uint8_t status = 0xEE;
    EXPECT_EQ(c.result, device->ExecuteCmd(c.command, &status, device_io::ANSWER_TEXT, text));
    EXPECT_EQ(c.taken ? std::vector<std::string>{c.command} : std::vector<std::string>{},
              TakeCommands(serial));
    if (c.result == 0) {
      // The stall is still armed: it takes the next command's first poll, before sending.
      EXPECT_EQ(-1, device->ExecuteCmd("pn", &status, device_io::ANSWER_TEXT, text));
      EXPECT_TRUE(TakeCommands(serial).empty());
    }
    // The stall was spent once: the exchange works again.
    ASSERT_EQ(0, device->ExecuteCmd("pn", &status, device_io::ANSWER_TEXT, text));
    EXPECT_STREQ("HALVIK 2", text);
  }
}

}  // namespace

namespace {

// Every control transfer that reached the scanner, as devhost logs its setup packet.
std::vector<std::string> ControlLines(const std::string& log, const std::string& serial) {
  std::ifstream in(log);
  const std::string prefix = "orva-devhost: " + serial + " control: ";
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

std::string SetupText(const char* direction, int request, int index, int length) {
  char text[64];
  std::snprintf(text, sizeof text, "%s 0x%02X value=0 index=%d length=%d", direction, request, index, length);
  return text;
}

// The requests of one exchange as the scanner saw them: idle poll, command OUT, the busy polls
// and the idle one, answer IN only when there is an answer; a block read polls nothing.
TEST_F(UsbExchange, OneExchangeIsTheExactRequestSequenceAtTheScanner) {
  const std::string poll = SetupText("IN", 0xA8, 0, 6);
  struct Case {
    const char* command;  // nullptr: ReadBlock(200, 56)
    int busyPolls;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"sn", 0, {poll, SetupText("OUT", 0xA8, 0, 2), poll, SetupText("IN", 0xA9, 0, 5)}},
      {"sn", 3, {poll, SetupText("OUT", 0xA8, 0, 2), poll, poll, poll, poll, SetupText("IN", 0xA9, 0, 5)}},
      {"ds 1", 2, {poll, SetupText("OUT", 0xA8, 0, 4), poll, poll, poll}},
      {nullptr, 0, {SetupText("IN", 0xAA, 200, 56)}},
  };
  auto device = Open("HALVIK_2", "TRSEQ");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command ? c.command : "read block") + " busy " + std::to_string(c.busyPolls));
    if (c.busyPolls) Ctl({"fault", "TRSEQ", "busy", "--count", std::to_string(c.busyPolls)});
    const size_t before = ControlLines(commandLog_, "TRSEQ").size();
    if (c.command) {
      char text[1024] = {};
      uint8_t status = 0xEE;
      ASSERT_EQ(0, device->ExecuteCmd(c.command, &status, device_io::ANSWER_TEXT, text));
      EXPECT_EQ(0, status);
      if (c.expected.back().find("0xA9") != std::string::npos) {
        EXPECT_STREQ("TRSEQ", text);
      }
    } else {
      uint8_t block[56];
      ASSERT_EQ(0, device->ReadBlock(200, block, sizeof block));
    }
    std::vector<std::string> lines = ControlLines(commandLog_, "TRSEQ");
    ASSERT_GE(lines.size(), before);
    EXPECT_EQ(c.expected, std::vector<std::string>(lines.begin() + long(before), lines.end()));
    EXPECT_EQ(c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{},
              TakeCommands("TRSEQ"));
  }
}

}  // namespace

namespace {

// The error map driven by the chain: what the driver gives for an injected fault, as the system
// error the transport receives, becomes the transport's code.
TEST_F(UsbExchange, ImageReadFaultsMapToTransportCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> fault;  // empty: no fault
    bool cancel;
    uint32_t systemError;
    int code;
  };
  const std::vector<Case> cases = {
      {"short stage",
       {"short", "--skip", "1", "--length", "1000"},
       false,
       platform::syserr::kMoreData,
       device_io::OVUSB_LENGTH},
      {"transaction error",
       {"xact", "--skip", "1"},
       false,
       platform::syserr::kHandleEof,
       device_io::OVUSB_EOF},
      {"cancelled", {}, true, platform::syserr::kOperationAborted, device_io::OVUSB_ABORTED},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "TRM" + std::to_string(++n);
    auto device = Open("HALVIK_2", serial);
    std::unique_ptr<platform::DeviceFile> file;
    ASSERT_EQ(0u, platform::DeviceFile::Open(device->GetPath(),
                                             platform::kDeviceRead | platform::kDeviceWrite, &file));
    if (!c.fault.empty()) {
      std::vector<std::string> words = {"fault", serial};
      words.insert(words.end(), c.fault.begin(), c.fault.end());
      Ctl(words);
      ASSERT_EQ(0, device->ExecuteCmd("iss 0", nullptr, device_io::ANSWER_NONE, nullptr));
    }
    std::vector<uint8_t> buffer(3 * 0x80000);
    uint32_t pipe = 0;
    platform::Overlapped record;
    const uint32_t started = file->ControlAsync(device_io::IOCTL_ORVUSB_REQUEST_IMAGE, &pipe, sizeof pipe,
                                                buffer.data(), buffer.size(), &record);
    // A read that runs on is not a failure.
    if (started == platform::syserr::kIoPending) {
      EXPECT_EQ(0, device_io::SystemErrorToOVUSBStatus(started));
      if (c.cancel) {
        ASSERT_EQ(0u, file->Cancel(&record));
      }
    }
    size_t bytes = 0;
    const uint32_t error = record.GetResult(&bytes, true);
    EXPECT_EQ(c.systemError, error);
    EXPECT_EQ(c.code, device_io::SystemErrorToOVUSBStatus(error));
    if (!c.cancel) {
      ASSERT_EQ(0, device->ExecuteCmd("isp", nullptr, device_io::ANSWER_NONE, nullptr));
    }
  }
}

// The second USB family's product id makes the device list create its transport.
TEST_F(UsbExchange, ProductId0105GivesTheSecondFamilysTransport) {
  StartMonitor();
  Ctl({"plug", "HALVIK_2", "TRUS1", "--product", "0x0105"});
  const std::string path = PathOf("TRUS1");
  ASSERT_NE(std::string::npos, path.find("pid_0105")) << path;
  device_io::DeviceList list(device_io::DefaultDeviceFilters());
  ASSERT_TRUE(Eventually([&] { return list.GetCount() == 1; }));
  device_io::Device* transport = list.getDevice(list.GetDevicePaths().at(0));
  ASSERT_NE(nullptr, transport);
  EXPECT_NE(nullptr, dynamic_cast<device_io::Device_Usb_Us*>(transport));
  EXPECT_EQ(0, strcasecmp(path.c_str(), transport->GetPath().c_str())) << transport->GetPath();
}

}  // namespace
