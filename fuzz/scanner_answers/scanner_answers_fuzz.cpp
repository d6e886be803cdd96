// A plugged scanner's answers as the core reads them: every command gets the next reply taken
// from the input (transport result, status byte, answer bytes), and the memory transports, the
// block information, the channel memory on top of them, the parts' reads, the FRAM record and the
// host filter's coefficients must take whatever comes back without reading or writing past their
// buffers.
//
// Input: two bytes of harness choices, a memory image ([length, 2 bytes LE][bytes]), then replies
// of [flags][length, 2 bytes LE][bytes]; flags bit 0 fails the transport, the other bits are the
// status byte. With choice bit 0 of the second byte the memory reads answer from the image, well
// formed, so the memory's own parsers get past the transport; otherwise they take replies too.
// Once the input is used up every command fails, so every loop ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/LUT.h"
#include "channel/MicroScanSettings.h"
#include "device_io_test/ScriptedTransport.h"
#include "exposure/ExposureCommands.h"
#include "image/Img8Bit.h"
#include "image/MicroScanGrid.h"
#include "processing/correction/ImgProcStep_MTFFilter.h"
#include "scanner/ChannelMemory.h"
#include "scanner/ChannelMemoryIO_BlockTransfer.h"
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"
#include "scanner/DeviceOptionList.h"
#include "scanner/Fram.h"

namespace {

constexpr size_t kMaxReply = 1100;  // past the longest answer any buffer of the core holds

class InputReplies {
 public:
  InputReplies(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  device_io_test::Reply Next() {
    device_io_test::Reply reply;
    if (size_ - at_ < 3) {
      reply.result = -1;
      return reply;
    }
    const uint8_t flags = data_[at_];
    size_t length = data_[at_ + 1] | data_[at_ + 2] << 8;
    at_ += 3;
    if (length > kMaxReply) length = kMaxReply;
    if (length > size_ - at_) length = size_ - at_;
    reply.result = flags & 1;
    reply.status = static_cast<uint8_t>(flags >> 1);
    reply.answer.assign(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return reply;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint32_t kBlockStart = 0x1000;
constexpr uint32_t kWordStart = 0x40;

// ":r<address>:<count>:" answered with ":" and the image's bytes (0xFF past its end), "kpr <word>"
// with the image's word most significant byte first; false for every other command.
bool imageReply(const std::vector<uint8_t>& image, const std::string& command, device_io_test::Reply* reply) {
  unsigned long address = 0, count = 0;
  if (std::sscanf(command.c_str(), ":r%lx:%lx:", &address, &count) == 2) {
    reply->answer.assign(1, ':');
    for (unsigned long i = 0; i < count && i < kMaxReply; ++i) {
      const unsigned long at = address - kBlockStart + i;
      reply->answer.push_back(static_cast<char>(at < image.size() ? image[at] : 0xFF));
    }
    return true;
  }
  if (std::sscanf(command.c_str(), "kpr %lx", &address) == 1) {
    uint32_t word = 0;
    for (unsigned long k = 0; k < 4; ++k) {
      const unsigned long at = (address - kWordStart) * 4 + k;
      word = word << 8 | (at < image.size() ? image[at] : 0xFF);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%x", word);
    reply->answer = text;
    return true;
  }
  return false;
}

ORVA::ChannelMemoryGeometry blockGeometry(uint8_t choice) {
  ORVA::ChannelMemoryGeometry g;
  g.start = kBlockStart;
  g.unitBytes = 1 + (choice & 3);
  g.transferSize = (choice & 4) ? 255 : 64;
  g.unitCount = 512 / g.unitBytes;
  g.eraseBeforeWrite = (choice & 8) != 0;
  g.statusPolls = 2;
  g.eraseChunk = (choice & 16) ? 0 : 256;
  return g;
}

ORVA::ChannelMemoryGeometry wordGeometry(uint8_t choice) {
  ORVA::ChannelMemoryGeometry g;
  g.start = kWordStart;
  g.unitBytes = 1 + (choice & 3);
  g.unitCount = 24;
  return g;
}

void readParts(device_io::Device* comm) {
  ORVA::LutLimits limits;
  limits.lowest = 0;
  limits.highest = 255;
  limits.defaultLower = 10;
  limits.defaultUpper = 240;
  limits.highestLower = 200;
  ORVA::LUT_HW lut(comm, limits);
  uint32_t lower = 0, upper = 0, value = 0;
  lut.GetLUT(&lower, &upper);
  lut.SetLUT(20, 230);
  lut.RunAutoLut(true, &lower, &upper);
  lut.GetAutoLutParam(9, &value);
  lut.SetAutoLutParam(4, 77);

  int32_t mode = 0;
  ORVA::exposure_command::ReadCorrectionMode(comm, &mode);
  ORVA::exposure_command::SendHex16(comm, "ist", &value);

  const int32_t grid[2] = {2, 2};
  const int32_t unitsPerPixel[2] = {16, 16};
  const int32_t shift[2] = {0, 0};
  ORVA::MicroScanSettings scan(grid, 0.5, 0.25, unitsPerPixel, shift,
                               {0x00000000u, 0x00010008u, 0x01000800u, 0x01010808u});
  scan.HasScanTable(comm);
  if (scan.ReadScanTable(comm) == ORVA::STATUS_OK) {
    std::vector<std::pair<int32_t, int32_t>> positions;
    scan.GetScanPositions(positions);
    if (MicroScanGrid* made = scan.MakeScanGrid(true, false)) made->Release();
  }
  int32_t offsets[2] = {};
  scan.ReadShiftOffsets(comm, offsets);
  struct tm date = {};
  scan.GetAdjustmentDate(comm, &date);

  ORVA::Fram fram(comm);
  uint8_t kind = 0;
  uint32_t fittedCount = 0, limit = 0;
  boost::posix_time::ptime fitted, due;
  fram.Read(&kind, &fittedCount, &fitted, &limit, &due);
  fram.IsDue(1000);
}

// The host filter takes its coefficients from the scanner at Init, then filters a frame.
void filterWithScannerCoefficients(device_io::Device* comm) {
  ORVA::ImgProcStep_MTFFilter_R7C_SW step(comm);
  const SIZE size{60, 50};
  if (step.Init(&size) != ORVA::STATUS_OK) return;
  Img8Bit frame;
  frame.Alloc(size.cx, size.cy, true);
  for (int32_t y = 0; y < size.cy; ++y)
    for (int32_t x = 0; x < size.cx; ++x) frame.GetLine(y)[x] = static_cast<uint8_t>(x * 11 + y * 5);
  step.Execute(ORVA::PROC_BEGIN, &frame, &frame, nullptr);
  step.Exit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t choice = data[0];
  const bool imageAnswers = data[1] & 1;
  const size_t imageSize = std::min<size_t>(data[2] | data[3] << 8, size - 4);
  const std::vector<uint8_t> image(data + 4, data + 4 + imageSize);
  InputReplies replies(data + 4 + imageSize, size - 4 - imageSize);
  device_io_test::ScriptedTransport comm;
  comm.fallback = [&](const std::string& command) {
    device_io_test::Reply reply;
    if (imageAnswers && imageReply(image, command, &reply)) return reply;
    return replies.Next();
  };
  comm.Init();

  // Every answer format, into buffers of their own sizes.
  for (int32_t format = device_io::ANSWER_NONE; format <= device_io::ANSWER_BINARY; ++format) {
    uint8_t status = 0;
    uint8_t answer[device_io::kBinaryAnswerSize] = {};
    comm.ExecuteCmd("v", &status, format, answer, format == device_io::ANSWER_TEXT ? 33 : 0);
  }

  uint32_t blockSize = 0;
  bool eraseFirst = false;
  std::string name;
  ORVA::ChannelMemoryIO_BlockTransfer::GetBlockInfo(&comm, 0x1000, &blockSize, &eraseFirst, &name);

  const int32_t format = (choice & 32) ? ORVA::MEMORY_FORMAT_UNTAGGED : ORVA::MEMORY_FORMAT_TAGGED;
  ORVA::ChannelMemoryIO* io = nullptr;
  if (choice & 64) {
    io = new ORVA::ChannelMemoryIO_LegacyFirmware(&comm, wordGeometry(choice), nullptr, "fuzz", choice & 128);
  } else {
    auto* block = new ORVA::ChannelMemoryIO_BlockTransfer(&comm, blockGeometry(choice), nullptr, "fuzz");
    block->SetPollIntervalMs(0);
    io = block;
  }
  std::vector<uint8_t> range;
  io->ReadRange(range, 3, 70);
  ORVA::ChannelMemory memory(io, 1, format, nullptr, "fuzz");
  if (memory.EnsureLoaded()) {
    std::vector<uint8_t> bytes;
    uint32_t tag = 0;
    if (memory.GetBlockCount() > 0 && memory.GetBlockTag(0, &tag) == ORVA::STATUS_OK)
      memory.ReadBlock(tag, bytes);
    ORVA::DeviceOptionList options;
    options.LoadFromMemory(&memory, 1);
    memory.WriteBlock({1, 2, 3, 4, 5}, 0x7A, true);
  }

  readParts(&comm);
  filterWithScannerCoefficients(&comm);
  return 0;
}
