/*
 * Sends firmware images and command macros from files to the scanner. Open passes the file's
 * stream to Execute. For a binary image, Program brings the device into the mode its block asks
 * for, raises the access level, erases the flash range and writes it in small pieces, with an
 * optional check. A macro file is sent line by line as text commands. Both send through
 * flagCommand, which merges the transport result and the status byte into one StatusCode.
 */
#include "device/FirmwareFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "device/Device.h"
#include "device_io/Device.h"
#include "foundation/vlThreadSleep.h"
#include "scanner/AccessLevel.h"

namespace ORVA {
namespace {

// A read-back answer is a ':' plus one piece, 129 bytes at most, and must fit the 256-byte buffer
// in write. Keep the value even, since pieces are padded to whole words.
constexpr size_t kPiece = 128;
constexpr size_t kMacroLineLimit = 128;

// answerSize: the size of a text answer's buffer.
StatusCode flagCommand(device_io::Device* transport, const uint8_t* bytes, size_t length, int32_t format,
                       void* answer, uint32_t answerSize = 0) {
  uint8_t status = 0;
  int result =
      transport->ExecuteCmd(bytes, static_cast<uint32_t>(length), &status, format, answer, answerSize);
  return StatusFromCommFlag(result, &status);
}

// Passes the text's length, so no terminating zero is sent.
StatusCode flagCommand(device_io::Device* transport, const std::string& text, int32_t format, void* answer,
                       uint32_t answerSize = 0) {
  return flagCommand(transport, reinterpret_cast<const uint8_t*>(text.data()), text.size(), format, answer,
                     answerSize);
}

}  // namespace

StatusCode FirmwareFile::Open(const std::string& path, bool flag) {
  if (path.empty()) return ERR_INVALID_PARAM_VALUE;
  std::ifstream stream(path, binary_ ? std::ios::in | std::ios::binary : std::ios::in);
  if (!stream.is_open()) return ERR_FILE_OPEN;
  return Execute(stream, flag);
}

StatusCode FirmwareBinaryFile::Program(std::istream& stream, bool verify) {
  std::streampos here = stream.tellg();
  stream.seekg(0, std::ios::end);
  std::streamoff size = stream.tellg() - here;
  // Refused before the device is touched. An image shorter than the block is accepted, as write
  // stops after the first short piece.
  if (size <= 0 || size > block_.GetSize()) return ERR_INVALID_PARAM_VALUE;
  stream.seekg(0, std::ios::beg);

  StatusCode result = STATUS_OK;
  int32_t mode = block_.GetProgramMode();
  if (mode != PROGRAM_IN_ANY)
    result = device_._SetOperationMode(
        mode == PROGRAM_IN_NORMAL ? OPERATION_MODE_NORMAL : OPERATION_MODE_BOOT, false);
  // The transport is fetched again here because the mode change may have bound the device to a new
  // one. Each step runs only if the one before it succeeded.
  if (result == STATUS_OK) result = SetAccessLevel(device_.GetCommunicationInterface(), 4);
  if (result == STATUS_OK) result = erase();
  if (result == STATUS_OK) result = write(stream, verify);
  // The scanner goes back to level 0 and normal firmware whatever happened.
  SetAccessLevel(device_.GetCommunicationInterface(), 0);
  device_._SetOperationMode(OPERATION_MODE_NORMAL, false);
  // The results of the two restoring calls are not used, so the caller sees how the programming
  // itself went.
  return result;
}

// Erases chunk by chunk and waits for each chunk before starting the next. A start of 0x10000 with
// chunks of 0x400 gives ":c10000:400:", then ":c10400:400:", until the end address is reached.
StatusCode FirmwareBinaryFile::erase() {
  if (block_.GetErase() == 0) return STATUS_OK;
  device_io::Device* transport = device_.GetCommunicationInterface();
  uint32_t start = static_cast<uint32_t>(block_.GetFlashAddress());
  uint32_t end = start + static_cast<uint32_t>(block_.GetSize());
  uint32_t chunk = static_cast<uint32_t>(block_.GetEraseChunkSize());
  // A timeout of 1000 ms gives 12 polls; the real waiting time also depends on pollIntervalMs_.
  int32_t maxPolls = block_.GetTimeoutMs() / 100 + 2;
  for (uint32_t a = start; a < end; a += chunk) {
    char command[40];
    std::snprintf(command, sizeof command, ":c%lx:%lx:", static_cast<unsigned long>(a),
                  static_cast<unsigned long>(chunk));
    StatusCode result = flagCommand(transport, command, device_io::ANSWER_NONE, nullptr);
    if (result != STATUS_OK) return result;
    bool finished = false;
    for (int32_t poll = 0; poll < maxPolls && !finished; ++poll) {
      char answer[257] = {};
      // A failed status query counts as "not finished yet" and is repeated like a busy answer.
      if (flagCommand(transport, ":s", device_io::ANSWER_TEXT, answer, sizeof answer) == STATUS_OK &&
          answer[0] == '0')
        finished = true;
      else
        vlThread::Sleep(pollIntervalMs_);
    }
    if (!finished) return ERR_DEVICE_IO;
    // A chunk size of zero means a single erase command; without this the address would not
    // advance and the loop would not end.
    if (chunk == 0) break;
  }
  return STATUS_OK;
}

StatusCode FirmwareBinaryFile::write(std::istream& stream, bool verify) {
  device_io::Device* transport = device_.GetCommunicationInterface();
  uint32_t start = static_cast<uint32_t>(block_.GetFlashAddress());
  uint32_t end = start + static_cast<uint32_t>(block_.GetSize());
  size_t previous = kPiece;
  for (uint32_t o = start; o < end && previous == kPiece; o += kPiece) {
    uint8_t piece[kPiece + 1];
    stream.read(reinterpret_cast<char*>(piece), kPiece);
    size_t n = static_cast<size_t>(stream.gcount());
    // Keeps the count from before padding. A last piece of 127 bytes is padded to 128, and must
    // still end the loop as a short one.
    previous = n;
    if (n == 0) break;
    // The firmware writes words: an odd last piece gets one filler byte.
    if (n % 2) piece[n++] = 0xFF;
    char header[40];
    int headerLength = std::snprintf(header, sizeof header, ":w%lx:%x:", static_cast<unsigned long>(o),
                                     static_cast<unsigned>(n));
    // Header and data travel as one counted byte block, since the data may hold zero bytes.
    std::vector<uint8_t> command(header, header + headerLength);
    command.insert(command.end(), piece, piece + n);
    StatusCode result =
        flagCommand(transport, command.data(), command.size(), device_io::ANSWER_NONE, nullptr);
    if (result != STATUS_OK) return result;
    if (verify && block_.GetVerifyMode() == VERIFY_READ_BACK) {
      char read[40];
      std::snprintf(read, sizeof read, ":r%lx:%x:", static_cast<unsigned long>(o), static_cast<unsigned>(n));
      uint8_t answer[256];
      std::memset(answer, 0, sizeof answer);
      result = flagCommand(transport, read, device_io::ANSWER_BINARY, answer);
      if (result != STATUS_OK) return result;
      // The answer repeats the data after a ':'; the comparison includes the filler byte, because
      // that was written too.
      if (answer[0] != ':' || std::memcmp(answer + 1, piece, n) != 0) return ERR_DEVICE_IO;
    }
  }
  // This check runs once, after the whole image, and fails if the answer contains "ERR" anywhere.
  if (verify && block_.GetVerifyMode() == VERIFY_CHECK_COMMAND) {
    char answer[257] = {};
    StatusCode result = flagCommand(transport, "J0", device_io::ANSWER_TEXT, answer, sizeof answer);
    if (result != STATUS_OK) return result;
    if (std::strstr(answer, "ERR")) return ERR_DEVICE_IO;
  }
  return STATUS_OK;
}

// Lines without a "__:" marker are sent as they stand. With a marker, the text before it is a tag:
// "X__:abc" sends "abc" if runAll_ is set or X is in tags_, and is skipped otherwise. Execution
// stops at the first command that fails.
StatusCode FirmwareMacroFile::Execute(std::istream& stream, bool) {
  std::string line;
  while (std::getline(stream, line)) {
    // Counts the raw line, leading blanks included; exactly 128 characters still pass.
    if (line.size() > kMacroLineLimit) return ERR_FILE_READ;
    size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    line.erase(0, first);
    if (line[0] == ';') continue;
    std::string command = line;
    size_t marker = line.find("__:");
    if (marker != std::string::npos) {
      if (line.find("SLEEP__:") != std::string::npos) {
        // The prefix is 8 characters long, so "SLEEP__:250" waits 250 ms. A missing, zero,
        // negative or non-numeric value waits 1000 ms.
        int ms = line.size() > 8 ? std::atoi(line.c_str() + 8) : 0;
        vlThread::Sleep(ms < 1 ? 1000 : ms);
        continue;
      }
      std::string tag = line.substr(0, marker);
      if (!runAll_ && std::find(tags_.begin(), tags_.end(), tag) == tags_.end()) continue;
      command = line.substr(marker + 3);
    }
    StatusCode result =
        flagCommand(device_.GetCommunicationInterface(), command, device_io::ANSWER_NONE, nullptr);
    if (result != STATUS_OK) return result;
  }
  return STATUS_OK;
}

}  // namespace ORVA
