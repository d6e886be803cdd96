// Any byte block read as a correction list, then applied to a small image.
#include <cstddef>
#include <cstdint>

#include "foundation/ByteArrayArchive.h"
#include "image/PixelSlopeOffsetCorr_Params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteArrayArchive archive;
  archive.GetData().assign(data, data + size);
  PixelSlopeOffsetCorr_Params params;
  params.Read(archive);
  Img8Bit src, median, dst;
  src.Alloc(17, 9, true);
  src.Fill(120);
  median.Alloc(17, 9, false);
  median.Fill(7);
  dst.Alloc(17, 9, true);
  params.Apply(src, median, dst);
  ByteArrayArchive out;
  params.Write(out);
  return 0;
}
