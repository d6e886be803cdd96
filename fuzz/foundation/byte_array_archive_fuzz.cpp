// A block read from scanner memory is outside data: read it back as any sequence of values, and
// use its bytes as positions for the byte helpers.
#include <cstddef>
#include <cstdint>

#include "foundation/ByteArrayArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: how many of the following bytes name the value types to read.
  const size_t program = data[0] % 32;
  if (size < 1 + program) return 0;
  ByteArrayArchive a;
  a.GetData().assign(data + 1 + program, data + size);
  for (size_t i = 0; i < program; ++i) {
    int32_t i32;
    int16_t i16;
    int8_t i8;
    uint32_t u32;
    uint16_t u16;
    uint8_t u8;
    double d;
    float f;
    bool b;
    switch (data[1 + i] % 9) {
      case 0:
        a.ReadInt("v", &i32);
        break;
      case 1:
        a.ReadShort("v", &i16);
        break;
      case 2:
        a.ReadChar("v", &i8);
        break;
      case 3:
        a.ReadUInt("v", &u32);
        break;
      case 4:
        a.ReadUShort("v", &u16);
        break;
      case 5:
        a.ReadUChar("v", &u8);
        break;
      case 6:
        a.ReadDouble("v", &d);
        break;
      case 7:
        a.ReadFloat("v", &f);
        break;
      default:
        a.ReadBool("v", &b);
        break;
    }
  }
  const int32_t pos = static_cast<int32_t>(a.ReadUInt32BE(0));
  uint8_t out[16];
  a.ReadReversed(pos, static_cast<int32_t>(a.ByteAt(1) % 17), out);
  a.ReadUInt16BE(pos);
  a.ByteAt(pos);
  a.Crc32();
  return 0;
}
