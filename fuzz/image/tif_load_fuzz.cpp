// Fuzzes the TIF loader with arbitrary file bytes.
#include "image/ImgCodec_TIF.h"
#include "load_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunLoaders(
      data, size, [](FILE* f, Img8Bit& img, bool lastRowFirst) { ImgCodec_TIF().Load(f, img, lastRowFirst); },
      [](FILE* f, Img24Bit& img, bool lastRowFirst) { ImgCodec_TIF().Load(f, img, lastRowFirst); });
}
