#pragma once
// The sequential archive over a byte block, as kept in scanner memory: values in written order, no
// names; integers most significant byte first, floats and doubles least significant byte first,
// bools as one byte.
#include <cstdint>
#include <vector>

#include "foundation/Archive.h"

class ByteArrayArchive : public IReadableArchive, public IWritableArchive {
 public:
  ByteArrayArchive() = default;
  ~ByteArrayArchive() override = default;

  // The block itself: fill it before reading, take it after writing.
  std::vector<uint8_t>& GetData() { return data_; }
  const std::vector<uint8_t>& GetData() const { return data_; }
  int32_t GetReadPosition() const { return position_; }

  int32_t ReadInt(const char* name, int32_t* value) override;
  int32_t ReadShort(const char* name, int16_t* value) override;
  int32_t ReadChar(const char* name, int8_t* value) override;
  int32_t ReadUInt(const char* name, uint32_t* value) override;
  int32_t ReadUShort(const char* name, uint16_t* value) override;
  int32_t ReadUChar(const char* name, uint8_t* value) override;
  int32_t ReadDouble(const char* name, double* value) override;
  int32_t ReadFloat(const char* name, float* value) override;
  int32_t ReadBool(const char* name, bool* value) override;

  int32_t WriteInt(const char* name, int32_t value, const char* description = nullptr) override;
  int32_t WriteShort(const char* name, int16_t value, const char* description = nullptr) override;
  int32_t WriteChar(const char* name, int8_t value, const char* description = nullptr) override;
  int32_t WriteUInt(const char* name, uint32_t value, const char* description = nullptr) override;
  int32_t WriteUShort(const char* name, uint16_t value, const char* description = nullptr) override;
  int32_t WriteUChar(const char* name, uint8_t value, const char* description = nullptr) override;
  int32_t WriteDouble(const char* name, double value, const char* description = nullptr) override;
  int32_t WriteFloat(const char* name, float value, const char* description = nullptr) override;
  int32_t WriteBool(const char* name, bool value, const char* description = nullptr) override;

  bool IsRandomAccess() const override { return false; }

  // Byte-vector helpers, on this archive's block or on any byte vector.
  // Copies up to count bytes from start into destination from its last byte backwards
  // (destination[count - 1] = byte[start]); stops at the end; 0 when start < 0, count <= 0 or no
  // destination. Returns the number copied.
  int32_t ReadReversed(int32_t start, int32_t count, uint8_t* destination) const;
  static int32_t ReadReversed(const std::vector<uint8_t>& data, int32_t start, int32_t count,
                              uint8_t* destination);
  // Up to 4 (2) bytes from offset, most significant first; bytes missing at the end leave the low
  // positions 0.
  uint32_t ReadUInt32BE(int32_t offset) const;
  uint16_t ReadUInt16BE(int32_t offset) const;
  static uint32_t ReadUInt32BE(const std::vector<uint8_t>& data, int32_t offset);
  static uint16_t ReadUInt16BE(const std::vector<uint8_t>& data, int32_t offset);

  void AppendByte(uint8_t value);
  // Appends source[count - 1] down to source[0]; nothing when count <= 0 or no source.
  void AppendReversed(int32_t count, const uint8_t* source);
  void AppendUInt32BE(uint32_t value);
  void AppendUInt16BE(uint16_t value);
  static void AppendByte(std::vector<uint8_t>& data, uint8_t value);
  static void AppendReversed(std::vector<uint8_t>& data, int32_t count, const uint8_t* source);
  static void AppendUInt32BE(std::vector<uint8_t>& data, uint32_t value);
  static void AppendUInt16BE(std::vector<uint8_t>& data, uint16_t value);

  // The byte at a position, 0 outside the block.
  uint8_t ByteAt(int32_t position) const;
  static uint8_t ByteAt(const std::vector<uint8_t>& data, int32_t position);

  // CRC-32 of the whole block; 0 for an empty one.
  uint32_t Crc32() const;
  static uint32_t Crc32(const std::vector<uint8_t>& data);

 private:
  // The n bytes at the read position, or null (nothing consumed) when they are not all there.
  const uint8_t* Take(int32_t n);

  std::vector<uint8_t> data_;
  int32_t position_ = 0;
};
