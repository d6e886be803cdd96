// Defect-pixel programs come from scanner memory: whatever the words say, the interpreter stays
// inside the image, and the stored form reads back as written. The interpreter's result is
// compared with a plain, bounds-checked one, so that a write into the neighbouring row (which the
// address sanitizer cannot see) shows as a difference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/ByteArrayArchive.h"
#include "image/DefectsProg.h"

namespace {

// The picture as a plain array; every access is checked.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t& At(int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) std::abort();
    return px[static_cast<size_t>(y * w + x)];
  }
};

int Offset(uint8_t code, int shift) {
  const int bits = (code >> shift) & 3;
  return (bits & 1) ? ((bits & 2) ? -1 : 1) : 0;
}

// The program run one pixel at a time, as the words describe it: the cursor wraps like the
// interpreter's 32-bit one; a start outside the allowed area skips the word; runs are cut at the
// right and lower border; a neighbour to the left or above excludes the first column or row.
struct Reference {
  Picture& pic;
  int32_t ox, oy;
  int32_t x = 0, y = 0, repeat = 0;

  static int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

  void Run(uint8_t code, bool mean, uint8_t value, bool advanceX, bool advanceY) {
    const int ay = Offset(code, 0), ax = Offset(code, 2), by = Offset(code, 4), bx = Offset(code, 6);
    int32_t xMin = 0, yMin = 0, xLimit = pic.w, yLimit = pic.h;
    if (mean) {
      if (ax < 0 || bx < 0) xMin = 1;
      if (ay < 0 || by < 0) yMin = 1;
      if (ax > 0 || bx > 0) xLimit = pic.w - 1;
      if (ay > 0 || by > 0) yLimit = pic.h - 1;
    }
    if (x >= xMin && x < xLimit && y >= yMin && y < yLimit) {
      int64_t rx = x, ry = y;
      for (int32_t k = 0; k <= repeat; ++k) {
        if (rx >= xLimit || ry >= yLimit) break;
        pic.At(rx, ry) =
            mean ? static_cast<uint8_t>((pic.At(rx + ax, ry + ay) + pic.At(rx + bx, ry + by)) >> 1) : value;
        if (advanceX) ++rx;
        if (advanceY) ++ry;
      }
    }
    if (advanceX) x = Wrap(int64_t(x) + repeat + 1);
    if (advanceY) y = Wrap(int64_t(y) + repeat + 1);
  }

  void Execute(const DefectsProg::MicroProg& program, bool mean, uint8_t value) {
    x = ox;
    y = oy;
    repeat = 0;
    for (uint16_t word : program.words) {
      if (word == 0) break;
      if (word < 0x4000)
        Run(static_cast<uint8_t>(word & 0xFF), mean, value, word & 0x2000, word & 0x1000);
      else if (word < 0x8000)
        repeat = word & 0x3FFF;
      else if (word < 0xC000)
        x = Wrap(int64_t(word & 0x3FFF) + ox);
      else
        y = Wrap(int64_t(word & 0x3FFF) + oy);
    }
  }
};

void Fill(Img8Bit& img, Picture& pic) {
  pic.w = img.GetWidth();
  pic.h = img.GetHeight();
  pic.px.assign(static_cast<size_t>(pic.w) * pic.h, 0);
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x) img.GetLine(y)[x] = pic.At(x, y) = static_cast<uint8_t>(x * 7 + y * 13);
}

// Runs the program on a fresh image and on the reference; the pictures and cursors must agree.
void Compare(int w, int h, bool bottomUp, POINT offset, const DefectsProg::MicroProg& program, bool mean,
             int value) {
  Img8Bit img;
  if (img.Alloc(w, h, bottomUp) != 0) return;
  Picture pic;
  Fill(img, pic);
  Reference ref{pic, offset.x, offset.y};
  ref.Execute(program, mean, static_cast<uint8_t>(value & 0xFF));
  int32_t cx = 0, cy = 0;
  if (mean) {
    DefectsProg_Corr corr(&img, offset);
    corr.Execute(program);
    cx = corr.CursorX();
    cy = corr.CursorY();
  } else {
    DefectsProg_Corr_Static corr(&img, offset, value);
    corr.Execute(program);
    cx = corr.CursorX();
    cy = corr.CursorY();
  }
  if (cx != ref.x || cy != ref.y) std::abort();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (img.GetLine(y)[x] != pic.At(x, y)) std::abort();
}

}  // namespace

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

  Compare(w, h, bottomUp, offset, program, true, value);
  Compare(w, h, bottomUp, offset, raw, true, value);
  Compare(w, h, bottomUp, offset, raw, false, value);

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
