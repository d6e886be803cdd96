// The geometry word table comes from scanner memory: any table decodes, converts and drives the
// transforms without reading or writing outside the images.
#include <cstddef>
#include <cstdint>

#include "foundation/ByteArrayArchive.h"
#include "image/GeoCorr.h"
#include "image/GeoParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The added 1 keeps each side at least one pixel: data[0] = 80 gives width 1, 79 gives 40.
  const SIZE src{1 + data[0] % 40, 1 + data[1] % 40};
  const SIZE obj{1 + data[2] % 40, 1 + data[3] % 24};
  // The same bytes give margins of 0 to 2, so a margin can reach the source width: data[0] = 41
  // gives width 2 and left margin 2.
  const RECT margins{data[0] % 3, data[1] % 3, data[2] % 3, data[3] % 3};
  ByteArrayArchive archive;
  archive.GetData().assign(data + 4, data + size);
  GeoParams_Table_Word words(margins, obj, src);
  words.Read(archive);

  GeoParams_Table_Double table;
  table.InitFromTableWord(words);
  table.SetMargins(margins);
  GeoParams_Table_Word again;
  again.InitFromTableDouble(table, (data[0] & 1) ? 0x4000 : 0);

  Img8Bit in, out;
  if (in.Alloc(src.cx, src.cy, data[1] & 1) != 0) return 0;
  // The decoded table sets the destination size, and all three transforms below write into that
  // one image.
  const SIZE dst = table.GetDstSize();
  if (out.Alloc(dst.cx, dst.cy, data[2] & 1) != 0) return 0;
  for (int y = 0; y < src.cy; ++y)
    for (int x = 0; x < src.cx; ++x) in.GetLine(y)[x] = static_cast<uint8_t>(x ^ y);
  GeoCorr_Table_FixedPt(words, 42).Transform(out, in);
  GeoCorr_Table_FixedPt(table, 42).Transform(out, in);
  GeoCorr_Table_FloatPt(table, 42, data[3] & 1).Transform(out, in);
  GeoPoint p;
  // Raw bytes reach 255 while a source side stops at 40, so points far outside the image are
  // converted too.
  table.PtImgToObj(p, GeoPoint{double(data[0]), double(data[1])});
  words.PtObjToImg(p, GeoPoint{double(data[2]), double(data[3])});
  return 0;
}
