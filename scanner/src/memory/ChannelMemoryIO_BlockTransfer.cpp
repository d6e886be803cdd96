/*
 * Carries out region reads, writes and erases as colon-framed commands to the device: ":r" reads,
 * ":w" writes, ":c" erases, ":s" polls the erase and ":t" describes a block. Transfers are cut
 * into pieces of at most transferSize bytes, and ReverseUnits swaps the bytes of each unit on the
 * way in and out. Reading needs access level 1, writing and erasing level 4. The guard's Lower is
 * called last on success, so its status becomes the result.
 */
#include "scanner/ChannelMemoryIO_BlockTransfer.h"

#include <cstdio>
#include <cstring>

#include "device_io/Device.h"
#include "foundation/vlThreadSleep.h"
#include "scanner/AccessLevel.h"

namespace ORVA {
namespace {

constexpr size_t kBufferSize = 256;

// A read answer is ":" and the bytes, in a 256-byte buffer.
bool transferSizeFits(int32_t transferSize) {
  // The largest size is 255, since the leading colon takes one of the 256 bytes.
  return transferSize > 0 && static_cast<size_t>(transferSize) < kBufferSize;
}

// answerSize: the size of a text answer's buffer.
StatusCode send(device_io::Device* command, const uint8_t* bytes, size_t length, int32_t format, void* answer,
                uint32_t answerSize = 0) {
  uint8_t status = 0;
  int result = command->ExecuteCmd(bytes, static_cast<uint32_t>(length), &status, format, answer, answerSize);
  // Merges the transport result and the device's status byte, so callers check one code.
  return StatusFromCommFlag(result, &status);
}

StatusCode sendText(device_io::Device* command, const char* text, int32_t format, void* answer,
                    uint32_t answerSize = 0) {
  return send(command, reinterpret_cast<const uint8_t*>(text), std::strlen(text), format, answer, answerSize);
}

}  // namespace

ChannelMemoryIO_BlockTransfer::ChannelMemoryIO_BlockTransfer(device_io::Device* command,
                                                             const ChannelMemoryGeometry& geometry,
                                                             TraceChannel* trace, std::string name)
    : ChannelMemoryIO(geometry, trace, name), command_(command) {}

// Appends one piece to out in image byte order. Address and length are sent as eight hex digits
// each, for example ":r00001000:00000080:". The callers keep length below the buffer size by
// testing transferSizeFits first.
StatusCode ChannelMemoryIO_BlockTransfer::readPiece(uint32_t address, uint32_t length,
                                                    std::vector<uint8_t>& out) {
  char text[32];
  std::snprintf(text, sizeof text, ":r%08lx:%08lx:", static_cast<unsigned long>(address),
                static_cast<unsigned long>(length));
  uint8_t answer[kBufferSize];
  std::memset(answer, 0, sizeof answer);
  StatusCode code = sendText(command_, text, device_io::ANSWER_BINARY, answer);
  if (code != STATUS_OK) return code;
  // An answer without the leading colon is not data and must not be taken as content.
  if (answer[0] != ':') return ERR_DEVICE_IO;
  ReverseUnits(answer + 1, length, out);
  return STATUS_OK;
}

StatusCode ChannelMemoryIO_BlockTransfer::ReadAll(std::vector<uint8_t>& out) {
  if (!transferSizeFits(geometry_.transferSize)) return ERR_INVALID_PARAM_VALUE;
  AccessLevelGuard level(command_);
  StatusCode code = level.Raise(1);
  if (code != STATUS_OK) return code;
  uint32_t start = static_cast<uint32_t>(geometry_.start);
  uint32_t end = start + static_cast<uint32_t>(capacity_);
  for (uint32_t a = start; a < end; a += static_cast<uint32_t>(geometry_.transferSize)) {
    code = readPiece(a, static_cast<uint32_t>(geometry_.transferSize), out);
    if (code != STATUS_OK) return code;
  }
  return level.Lower();
}

// Widens the range to whole units, because bytes can only be put in order a full unit at a time,
// then cuts the wanted part out. With units of 4, offset 5 and length 6 read bytes 4 to 11 and
// skip the first one.
StatusCode ChannelMemoryIO_BlockTransfer::ReadRange(std::vector<uint8_t>& out, uint32_t offset,
                                                    uint32_t length) {
  if (!transferSizeFits(geometry_.transferSize) || geometry_.unitBytes <= 0) return ERR_INVALID_PARAM_VALUE;
  AccessLevelGuard level(command_);
  StatusCode code = level.Raise(1);
  if (code != STATUS_OK) return code;
  uint32_t unit = static_cast<uint32_t>(geometry_.unitBytes);
  uint32_t transfer = static_cast<uint32_t>(geometry_.transferSize);
  uint32_t first = offset / unit * unit;
  uint32_t end = (offset + length + unit - 1) / unit * unit;
  uint32_t remaining = end - first;
  uint32_t address = static_cast<uint32_t>(geometry_.start) + first;
  std::vector<uint8_t> collected;
  while (remaining > 0) {
    uint32_t n = remaining < transfer ? remaining : transfer;
    // A piece stops at the next multiple of the transfer size: with 0x80, a read at 0x1070 gets
    // 0x10 bytes first and goes on at 0x1080. Start and transfer size must be multiples of the
    // unit, or a piece would split a unit and be padded in the middle.
    uint32_t boundary = (address / transfer + 1) * transfer;
    if (address + n > boundary) n = boundary - address;
    code = readPiece(address, n, collected);
    if (code != STATUS_OK) return code;
    address += n;
    remaining -= n;
  }
  size_t from = offset - first;
  out.insert(out.end(), collected.begin() + from, collected.begin() + from + length);
  return level.Lower();
}

// Writes the image from the region's start in full transfers. What follows it ends up as 0xFF,
// either through the erase or through filler transfers.
StatusCode ChannelMemoryIO_BlockTransfer::WriteAll(const std::vector<uint8_t>& bytes) {
  if (!transferSizeFits(geometry_.transferSize)) return ERR_INVALID_PARAM_VALUE;
  StatusCode code;
  if (geometry_.eraseBeforeWrite) {
    // Erase raises and lowers the access level with its own guard, so it runs before the one below
    // is raised.
    code = Erase();
    if (code != STATUS_OK) return code;
  }
  AccessLevelGuard level(command_);
  code = level.Raise(4);
  if (code != STATUS_OK) return code;
  size_t transfer = static_cast<size_t>(geometry_.transferSize);
  uint32_t start = static_cast<uint32_t>(geometry_.start);
  uint32_t end = start + static_cast<uint32_t>(capacity_);
  size_t p = 0;
  for (uint32_t a = start; a < end; a += static_cast<uint32_t>(transfer), p += transfer) {
    uint8_t data[kBufferSize];
    // Filler for a short last piece, and for whole transfers beyond the image when no erase came
    // first.
    std::memset(data, 0xFF, sizeof data);
    if (p < bytes.size()) {
      std::vector<uint8_t> piece;
      size_t n = bytes.size() - p < transfer ? bytes.size() - p : transfer;
      ReverseUnits(bytes.data() + p, n, piece);
      std::memcpy(data, piece.data(), piece.size());
    }
    char text[32];
    int textLength = std::snprintf(text, sizeof text, ":w%08lx:%08lx:", static_cast<unsigned long>(a),
                                   static_cast<unsigned long>(transfer));
    uint8_t command[kBufferSize + 32];
    std::memcpy(command, text, textLength);
    std::memcpy(command + textLength, data, transfer);
    // The data is binary and may contain zero bytes, so the length is passed explicitly instead of
    // using sendText.
    code = send(command_, command, textLength + transfer, device_io::ANSWER_NONE, nullptr);
    if (code != STATUS_OK) return code;
    // After an erase the rest is already 0xFF and needs no writing. Without one the loop runs on
    // to overwrite old content. The test comes after the send, so an empty image still sends one
    // transfer of filler.
    if (geometry_.eraseBeforeWrite && p + transfer >= bytes.size()) break;
  }
  return level.Lower();
}

// Erases chunk by chunk and waits for each to finish before starting the next.
StatusCode ChannelMemoryIO_BlockTransfer::Erase() {
  AccessLevelGuard level(command_);
  StatusCode code = level.Raise(4);
  if (code != STATUS_OK) return code;
  uint32_t start = static_cast<uint32_t>(geometry_.start);
  uint32_t end = start + static_cast<uint32_t>(capacity_);
  uint32_t a = start;
  do {
    char text[40];
    std::snprintf(text, sizeof text, ":c%lx:%lx:", static_cast<unsigned long>(a),
                  static_cast<unsigned long>(static_cast<uint32_t>(geometry_.eraseChunk)));
    code = sendText(command_, text, device_io::ANSWER_NONE, nullptr);
    if (code != STATUS_OK) return code;
    for (int32_t polls = 0;;) {
      char answer[kBufferSize + 1] = {};
      // Only an answer beginning with '0' ends the wait. A failed poll is treated like a busy
      // answer and tried again.
      if (sendText(command_, ":s", device_io::ANSWER_TEXT, answer, sizeof answer) == STATUS_OK &&
          answer[0] == '0')
        break;
      vlThread::Sleep(pollIntervalMs_);
      // With statusPolls at 3, the fourth unsuccessful poll gives up.
      if (++polls > geometry_.statusPolls) return ERR_DEVICE_IO;
    }
    // A chunk size of 0 sends a single command; adding 0 to the address would otherwise repeat it
    // forever.
    if (geometry_.eraseChunk == 0) break;
    a += static_cast<uint32_t>(geometry_.eraseChunk);
  } while (a < end);
  return level.Lower();
}

// Needs no instance and raises no access level itself. An answer of "10000 1 ABC" gives size
// 0x10000, erase true and name "ABC". The outputs are written only once all three fields were
// parsed.
StatusCode ChannelMemoryIO_BlockTransfer::GetBlockInfo(device_io::Device* command, uint32_t address,
                                                       uint32_t* size, bool* eraseBeforeWrite,
                                                       std::string* name) {
  char text[32];
  std::snprintf(text, sizeof text, ":t%08x", address);
  char answer[kBufferSize + 1];
  std::memset(answer, 0, sizeof answer);
  StatusCode code = sendText(command, text, device_io::ANSWER_TEXT, answer, sizeof answer);
  if (code != STATUS_OK) return code;
  unsigned int parsedSize = 0;
  int flag = 0;
  char parsedName[kBufferSize + 1] = {};
  // The width of 256 leaves room for the terminator in parsedName. The name ends at the first
  // white space.
  if (std::sscanf(answer, "%x %d %256s", &parsedSize, &flag, parsedName) < 3) return ERR_DEVICE_READ_PARAM;
  *size = parsedSize;
  *eraseBeforeWrite = flag == 1;
  *name = parsedName;
  return STATUS_OK;
}

}  // namespace ORVA
