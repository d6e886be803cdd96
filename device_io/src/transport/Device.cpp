/*
 * Holds what the transports share: byte, word and buffer helpers that end in ReadBlock or
 * WriteBlock, accessors for the stream table, and the conversion of raw answers. The table in
 * streams_ starts empty and is filled by the transport, as Device_Usb does from the endpoint
 * descriptors. A stream number outside the table makes the accessors built on at() throw
 * std::out_of_range, while GetBuffer and StreamPipeIndex return null or 0 instead.
 */
#include "device_io/Device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/CInitTTrace.h"

namespace device_io {

Device::Device(const std::string& path) : path_(path) {
  CInitTTrace::ConfigureChannel(trace_, "OrvaDevice", "", "", 107);
}

Device::~Device() = default;

bool Device::IsOpen() {
  return open_;
}
bool Device::IsAvailable() {
  return !notAvailable_;
}
bool Device::IsStreamActive(int stream) {
  return (streams_.at(stream).flags & STREAM_ACQUIRING) != 0;
}
int32_t Device::GetDeviceNumber() {
  return deviceNumber_;
}

int Device::WriteByte(uint32_t offset, const uint8_t* value) {
  return WriteBlock(offset, value, 1);
}
int Device::ReadByte(uint32_t offset, uint8_t* value) {
  return ReadBlock(offset, value, 1);
}

// The two halves have offsets of their own and need not be adjacent. A low byte of 0x34 and a high
// byte of 0x12 give 0x12 * 256 + 0x34 = 0x1234. The value is stored only after both reads
// succeeded, so a failure never leaves half a word.
int Device::ReadWord(uint32_t offsetLow, uint32_t offsetHigh, uint16_t* value) {
  if (!IsOpen()) return 0;
  uint8_t low = 0, high = 0;
  int result = ReadByte(offsetLow, &low);
  if (result != 0) return result;
  result = ReadByte(offsetHigh, &high);
  if (result != 0) return result;
  *value = static_cast<uint16_t>(high * 256 + low);
  return 0;
}

// The terminating zero is not sent.
int Device::WriteString(const char* text) {
  if (!IsOpen()) return 0;
  return WriteBlock(0, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

int Device::WriteBuffer(const uint8_t* data, uint32_t length) {
  if (!IsOpen()) return 0;
  return WriteBlock(0, data, length);
}

ImageInfo* Device::GetImageInfo(ImageInfo* info, int stream) {
  *info = streams_.at(stream).info;
  return info;
}

int32_t Device::GetBufferCount(int stream) {
  return streams_.at(stream).bufferCount;
}

uint8_t* Device::GetBuffer(int stream, uint16_t number) {
  if (stream < 0 || static_cast<size_t>(stream) >= streams_.size()) return nullptr;
  const StreamEntry& entry = streams_[stream];
  // The comparison is signed so that a count of -1, a stream without buffers, refuses even number
  // 0. With four buffers, 3 is the last number accepted.
  if (!entry.Buffer || static_cast<int32_t>(number) > entry.bufferCount - 1) return nullptr;
  return entry.Buffer[number];
}

uint8_t* Device::GetBuffer0(uint16_t number) {
  return GetBuffer(0, number);
}
uint8_t** Device::GetBuffers(int stream) {
  return streams_.at(stream).Buffer;
}
uint8_t** Device::GetBuffers0() {
  return GetBuffers(0);
}

// 0 is also the index of the first endpoint, so the result alone does not tell an unknown stream
// from that one.
uint32_t Device::StreamPipeIndex(int stream) const {
  if (stream < 0 || static_cast<size_t>(stream) >= streams_.size()) return 0;
  return streams_[stream].pipeIndex;
}

// Only the text format looks at answerSize. The numeric formats store a whole int32_t and the
// binary one fills kBinaryAnswerSize bytes, so the caller's buffer must be at least that large.
int Device::ConvertAnswer(const uint8_t* raw, uint32_t rawLength, int32_t format, void* answer,
                          uint32_t answerSize) {
  if (!answer) return 0;
  switch (format) {
    case ANSWER_DEC16:
    case ANSWER_DEC32:
    case ANSWER_HEX16:
    case ANSWER_HEX32: {
      // The raw bytes need not end in a zero, which strtoul relies on; the string copy supplies
      // one.
      std::string text(reinterpret_cast<const char*>(raw), rawLength);
      int base = (format == ANSWER_HEX16 || format == ANSWER_HEX32) ? 16 : 10;
      uint32_t value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, base));
      // The 16-bit formats keep the low half: the hex answer "12345" becomes 0x2345.
      if (format == ANSWER_DEC16 || format == ANSWER_HEX16) value &= 0xFFFF;
      *static_cast<int32_t*>(answer) = static_cast<int32_t>(value);
      break;
    }
    case ANSWER_TEXT: {
      // The text is what comes before a zero (IEEE 1394 answers are padded to whole quadlets);
      // it must fit with its terminator, and the padding goes only as far as the buffer does.
      auto* out = static_cast<uint8_t*>(answer);
      const void* zero = rawLength ? std::memchr(raw, 0, rawLength) : nullptr;
      const uint32_t textLength =
          zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - raw) : rawLength;
      // Equal is already too long, as the terminator needs a byte: four characters take an
      // answerSize of 5.
      if (textLength >= answerSize) {
        if (answerSize) out[0] = 0;
        return kAnswerTooLong;
      }
      // With five characters padded to eight bytes and a buffer of seven, six bytes are copied and
      // the seventh becomes the terminator.
      const uint32_t n = std::min(rawLength, answerSize - 1);
      if (n) std::memcpy(out, raw, n);
      out[n] = 0;
      break;
    }
    case ANSWER_BINARY: {
      // A short answer is zero-filled rather than read past its end.
      auto* out = static_cast<uint8_t*>(answer);
      uint32_t n = rawLength < kBinaryAnswerSize ? rawLength : kBinaryAnswerSize;
      if (n) std::memcpy(out, raw, n);
      std::memset(out + n, 0, kBinaryAnswerSize - n);
      break;
    }
    default:
      break;
  }
  return 0;
}

// At the limit the answer is false whatever state the device is in.
bool FrameEndOnlyLate(Device& device, int stream, int lateInRow) {
  return lateInRow < kLateFrameEndLimit && device.IsAvailable() && device.IsStreamActive(stream);
}

}  // namespace device_io
