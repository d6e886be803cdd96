// Defect-pixel programs come from scanner memory: whatever the words say, the interpreter stays
// inside the image, and the stored form reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/ByteArrayArchive.h"
#include "image/DefectsProg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int w = 1 + data[0] % 48;
  const int h = 1 + data[1] % 48;
  const POINT offset{static_cast<int8_t>(data[2]), static_cast<int8_t>(data[3])};
  const bool bottomUp = data[4] & 1;
  const int value = data[4] >> 1;

  ByteArrayArchive archive;
  archive.GetData().assign(data + 5, data + size);
  DefectsProg::MicroProg program;
  const int32_t read = program.Read(archive);
  if (read == 0 && (program.words.empty() || program.words.back() != 0)) std::abort();

  // Words as they follow each other, with or without the End word.
  DefectsProg::MicroProg raw;
  for (size_t i = 5; i + 1 < size; i += 2)
    raw.words.push_back(static_cast<uint16_t>((data[i] << 8) | data[i + 1]));

  Img8Bit img;
  if (img.Alloc(w, h, bottomUp) != 0) return 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.GetLine(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
  DefectsProg_Corr(&img, offset).Execute(program);
  DefectsProg_Corr(&img, offset).Execute(raw);
  DefectsProg_Corr_Static(&img, offset, value).Execute(raw);

  for (uint16_t word : raw.words)
    if (DefectsProg::MicroProg::FormatWord(word).empty()) std::abort();

  ByteArrayArchive out;
  if (program.Write(out) != 0) std::abort();
  if (read == 0) {
    DefectsProg::MicroProg back;
    if (back.Read(out) != 0 || back.words != program.words) std::abort();
  }
  return 0;
}
