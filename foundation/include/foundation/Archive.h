#pragma once
// Archive interfaces: every parameter set and stored record reads itself from an IReadableArchive
// and writes itself to an IWritableArchive, value by value, each value named and of one of nine
// scalar types. A sequential archive (IsRandomAccess() false) must be read back in exactly the order
// and with exactly the types it was written.
#include <cstdint>

class IReadableArchive {
 public:
  virtual ~IReadableArchive() = default;
  // 0 when the value was delivered; -1 when it is missing (unknown name, block ends too early, or a
  // text that does not parse); on -1 the target keeps its value.
  virtual int32_t ReadInt(const char* name, int32_t* value) = 0;
  virtual int32_t ReadShort(const char* name, int16_t* value) = 0;
  virtual int32_t ReadChar(const char* name, int8_t* value) = 0;
  virtual int32_t ReadUInt(const char* name, uint32_t* value) = 0;
  virtual int32_t ReadUShort(const char* name, uint16_t* value) = 0;
  virtual int32_t ReadUChar(const char* name, uint8_t* value) = 0;
  virtual int32_t ReadDouble(const char* name, double* value) = 0;
  virtual int32_t ReadFloat(const char* name, float* value) = 0;
  virtual int32_t ReadBool(const char* name, bool* value) = 0;
  virtual bool IsRandomAccess() const = 0;
};

class IWritableArchive {
 public:
  virtual ~IWritableArchive() = default;
  // description may be null; no archive of this system stores it. Result 0.
  virtual int32_t WriteInt(const char* name, int32_t value, const char* description = nullptr) = 0;
  virtual int32_t WriteShort(const char* name, int16_t value, const char* description = nullptr) = 0;
  virtual int32_t WriteChar(const char* name, int8_t value, const char* description = nullptr) = 0;
  virtual int32_t WriteUInt(const char* name, uint32_t value, const char* description = nullptr) = 0;
  virtual int32_t WriteUShort(const char* name, uint16_t value, const char* description = nullptr) = 0;
  virtual int32_t WriteUChar(const char* name, uint8_t value, const char* description = nullptr) = 0;
  virtual int32_t WriteDouble(const char* name, double value, const char* description = nullptr) = 0;
  virtual int32_t WriteFloat(const char* name, float value, const char* description = nullptr) = 0;
  virtual int32_t WriteBool(const char* name, bool value, const char* description = nullptr) = 0;
  virtual bool IsRandomAccess() const = 0;
};

class IArchivableObject {
 public:
  virtual ~IArchivableObject() = default;
  // 0 on success or a negative status.
  virtual int32_t Read(IReadableArchive& archive) = 0;
  virtual int32_t Write(IWritableArchive& archive) = 0;
};
