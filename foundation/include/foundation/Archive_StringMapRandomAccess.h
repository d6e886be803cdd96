#pragma once
// The text archive: every value kept as text under its name (case-sensitive), read and written in
// any order. Processing steps exchange their parameters with their callers through it.
#include <cstdint>
#include <locale>
#include <map>
#include <string>

#include "foundation/Archive.h"

class Archive_StringMapRandomAccess : public IReadableArchive, public IWritableArchive {
 public:
  // Digits after the decimal point for floats and doubles; userLocale formats and parses them with
  // the user's default locale (std::runtime_error "bad locale name" when that is invalid).
  Archive_StringMapRandomAccess(int32_t floatPrecision = 5, int32_t doublePrecision = 5,
                                bool userLocale = false);
  ~Archive_StringMapRandomAccess() override = default;

  // -1 when the name is missing or the text does not parse as the type; the target then keeps its
  // value. Trailing characters after a parsed value are ignored.
  int32_t ReadInt(const char* name, int32_t* value) override;
  int32_t ReadShort(const char* name, int16_t* value) override;
  int32_t ReadChar(const char* name, int8_t* value) override;
  int32_t ReadUInt(const char* name, uint32_t* value) override;
  int32_t ReadUShort(const char* name, uint16_t* value) override;
  int32_t ReadUChar(const char* name, uint8_t* value) override;
  int32_t ReadDouble(const char* name, double* value) override;
  int32_t ReadFloat(const char* name, float* value) override;
  int32_t ReadBool(const char* name, bool* value) override;

  // Insert or replace; 0.
  int32_t WriteInt(const char* name, int32_t value, const char* description = nullptr) override;
  int32_t WriteShort(const char* name, int16_t value, const char* description = nullptr) override;
  int32_t WriteChar(const char* name, int8_t value, const char* description = nullptr) override;
  int32_t WriteUInt(const char* name, uint32_t value, const char* description = nullptr) override;
  int32_t WriteUShort(const char* name, uint16_t value, const char* description = nullptr) override;
  int32_t WriteUChar(const char* name, uint8_t value, const char* description = nullptr) override;
  int32_t WriteDouble(const char* name, double value, const char* description = nullptr) override;
  int32_t WriteFloat(const char* name, float value, const char* description = nullptr) override;
  int32_t WriteBool(const char* name, bool value, const char* description = nullptr) override;

  bool IsRandomAccess() const override { return true; }

  // Copies the stored text; -1 when the name is missing.
  int32_t GetString(const char* name, std::string* text) const;
  int32_t GetString(const char* name, std::string& text) const { return GetString(name, &text); }
  // Stores the text, inserting or replacing; 0 (-1 for a null name). flag is unused (callers pass 0).
  int32_t SetString(const char* name, const std::string& text, int32_t flag = 0);

  const std::map<std::string, std::string>& GetValues() const { return values_; }

 private:
  template <class T>
  int32_t WriteFloating(const char* name, T value, int32_t precision);
  template <class Parsed, class T>
  int32_t ReadNumber(const char* name, T* value, bool floating);
  const std::string* Find(const char* name) const;

  std::map<std::string, std::string> values_;
  int32_t floatPrecision_;
  int32_t doublePrecision_;
  bool userLocale_;
  std::locale floatLocale_;  // the user's default locale, or the global one
};
