/*
 * Moves a memory region to and from a scanner one word per text command, converting between those
 * words and a flat byte image. The region calls raise the access level first, to 1 for reading and
 * 4 for writing or erasing, then loop over word addresses and stop at the first error. On success,
 * the status of lowering the level becomes the result. The geometry gives start address, word
 * count and bytes per word, and bigEndianWords_ sets the byte order in both directions.
 */
#include "scanner/ChannelMemoryIO_LegacyFirmware.h"

#include <cstdio>

#include "device_io/Device.h"
#include "foundation/TraceChannel.h"
#include "scanner/AccessLevel.h"

namespace ORVA {

ChannelMemoryIO_LegacyFirmware::ChannelMemoryIO_LegacyFirmware(device_io::Device* command,
                                                               const ChannelMemoryGeometry& geometry,
                                                               TraceChannel* trace, const std::string& name,
                                                               bool bigEndianWords)
    : ChannelMemoryIO(geometry, trace, name), command_(command), bigEndianWords_(bigEndianWords) {}

StatusCode ChannelMemoryIO_LegacyFirmware::readWord(uint32_t address, uint32_t* value) {
  char command[32];
  std::snprintf(command, sizeof command, "kpr %lx", static_cast<unsigned long>(address));
  uint8_t status = 0;
  int32_t answer = 0;
  int result = command_->ExecuteCmd(command, &status, device_io::ANSWER_HEX32, &answer);
  // Folds the transport result and the device's status byte into one code. The value is stored
  // even when that code is an error, so callers must test the code before using the word.
  StatusCode code = StatusFromCommFlag(result, &status);
  *value = static_cast<uint32_t>(answer);
  if (trace_)
    trace_->PrintAlways("kpr %08lx; result: %d, value: %08lx", static_cast<unsigned long>(address), code,
                        static_cast<unsigned long>(*value));
  return code;
}

StatusCode ChannelMemoryIO_LegacyFirmware::writeWord(uint32_t address, uint32_t value) {
  char command[40];
  std::snprintf(command, sizeof command, "kpw %lx %lx", static_cast<unsigned long>(address),
                static_cast<unsigned long>(value));
  uint8_t status = 0;
  int result = command_->ExecuteCmd(command, &status, device_io::ANSWER_NONE, nullptr);
  return StatusFromCommFlag(result, &status);
}

// Emits the low unitBytes bytes of the word; the shifts require unitBytes to be at most four. With
// two bytes, 0xFFFF1234 appends 12 34 in big-endian order and 34 12 otherwise.
void ChannelMemoryIO_LegacyFirmware::appendWordBytes(uint32_t word, std::vector<uint8_t>& out) const {
  int32_t n = geometry_.unitBytes;
  for (int32_t k = 0; k < n; ++k) {
    int32_t shift = bigEndianWords_ ? 8 * (n - 1 - k) : 8 * k;
    out.push_back(static_cast<uint8_t>(word >> shift));
  }
}

uint32_t ChannelMemoryIO_LegacyFirmware::formWord(const std::vector<uint8_t>& bytes, size_t first) const {
  // Starting from all ones leaves the bytes above the unit at FF, and positions past the end of
  // the image are filled the same way. With two-byte big-endian units, 12 34 gives 0xFFFF1234 and
  // a lone 12 gives 0xFFFF12FF.
  uint32_t word = 0xFFFFFFFFu;
  int32_t n = geometry_.unitBytes;
  for (int32_t k = 0; k < n; ++k) {
    uint32_t byte = first + k < bytes.size() ? bytes[first + k] : 0xFFu;
    int32_t shift = bigEndianWords_ ? 8 * (n - 1 - k) : 8 * k;
    word = (word & ~(0xFFu << shift)) | (byte << shift);
  }
  return word;
}

StatusCode ChannelMemoryIO_LegacyFirmware::ReadAll(std::vector<uint8_t>& out) {
  AccessLevelGuard level(command_);
  StatusCode code = level.Raise(1);
  if (code != STATUS_OK) return code;
  for (int32_t i = 0; i < geometry_.unitCount; ++i) {
    uint32_t word = 0;
    code = readWord(static_cast<uint32_t>(geometry_.start + i), &word);
    if (code != STATUS_OK) return code;
    // Words are appended as they arrive, so a later error leaves a partial image in out.
    appendWordBytes(word, out);
  }
  return level.Lower();
}

StatusCode ChannelMemoryIO_LegacyFirmware::ReadRange(std::vector<uint8_t>& out, uint32_t offset,
                                                     uint32_t length) {
  if (length == 0 || geometry_.unitBytes <= 0) return ERR_INVALID_PARAM_VALUE;
  AccessLevelGuard level(command_);
  StatusCode code = level.Raise(1);
  if (code != STATUS_OK) return code;
  uint32_t unit = static_cast<uint32_t>(geometry_.unitBytes);
  uint32_t firstWord = offset / unit;
  // Both ends widen to whole words: with two-byte units, offset 3 and length 4 touch words 1 to 3.
  // The final copy then skips one byte and takes four of the six.
  uint32_t lastWord = (offset + length - 1) / unit;
  // Collecting in a separate buffer keeps out unchanged when a word fails to read.
  std::vector<uint8_t> words;
  for (uint32_t w = firstWord; w <= lastWord; ++w) {
    uint32_t word = 0;
    code = readWord(static_cast<uint32_t>(geometry_.start) + w, &word);
    if (code != STATUS_OK) return code;
    appendWordBytes(word, words);
  }
  size_t from = offset % unit;
  out.insert(out.end(), words.begin() + from, words.begin() + from + length);
  return level.Lower();
}

StatusCode ChannelMemoryIO_LegacyFirmware::WriteAll(const std::vector<uint8_t>& bytes) {
  AccessLevelGuard level(command_);
  StatusCode code = level.Raise(4);
  if (code != STATUS_OK) return code;
  for (int32_t i = 0; i < geometry_.unitCount; ++i) {
    // Addresses advance by one per word, while the image index advances by unitBytes. The loop
    // covers the whole region, so a short image is completed with FF and surplus bytes are
    // ignored.
    code = writeWord(static_cast<uint32_t>(geometry_.start + i),
                     formWord(bytes, static_cast<size_t>(i) * geometry_.unitBytes));
    if (code != STATUS_OK) return code;
  }
  return level.Lower();
}

StatusCode ChannelMemoryIO_LegacyFirmware::Erase() {
  AccessLevelGuard level(command_);
  StatusCode code = level.Raise(4);
  if (code != STATUS_OK) return code;
  for (int32_t i = 0; i < geometry_.unitCount; ++i) {
    code = writeWord(static_cast<uint32_t>(geometry_.start + i), 0xFFFFFFFFu);
    if (code != STATUS_OK) return code;
  }
  return level.Lower();
}

}  // namespace ORVA
