/*
 * Lets a test see what an object writes: each Write override passes its arguments and a type word
 * to Add, which appends them to values in call order, so an index into values is the position of a
 * member in the archive.
 */
#pragma once
// A writable archive that records the name and description of every value written.
#include <string>
#include <vector>

#include "foundation/Archive.h"

struct RecordedValue {
  std::string type;
  std::string name;
  std::string description;
  double value;
};

class RecordingArchive : public IWritableArchive {
 public:
  std::vector<RecordedValue> values;

  int32_t WriteInt(const char* n, int32_t v, const char* d) override { return Add("int", n, v, d); }
  int32_t WriteShort(const char* n, int16_t v, const char* d) override { return Add("short", n, v, d); }
  int32_t WriteChar(const char* n, int8_t v, const char* d) override { return Add("char", n, v, d); }
  int32_t WriteUInt(const char* n, uint32_t v, const char* d) override { return Add("uint", n, v, d); }
  int32_t WriteUShort(const char* n, uint16_t v, const char* d) override { return Add("ushort", n, v, d); }
  int32_t WriteUChar(const char* n, uint8_t v, const char* d) override { return Add("uchar", n, v, d); }
  int32_t WriteDouble(const char* n, double v, const char* d) override { return Add("double", n, v, d); }
  int32_t WriteFloat(const char* n, float v, const char* d) override { return Add("float", n, v, d); }
  int32_t WriteBool(const char* n, bool v, const char* d) override { return Add("bool", n, v, d); }
  bool IsRandomAccess() const override { return false; }

 private:
  // Values are widened to double, which holds every int32, uint32 and float exactly. A null name
  // or description is stored as an empty string, since std::string can't be built from null. It
  // returns 0, so a writer under test sees no failure.
  int32_t Add(const char* type, const char* n, double v, const char* d) {
    values.push_back(RecordedValue{type, n ? n : "", d ? d : "", v});
    return 0;
  }
};
