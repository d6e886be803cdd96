/*
 * Stores, prints and runs the repair microcode. A word's top two bits select the command: correct,
 * repeat, set x or set y, with 14 bits of operand. Execute decodes the words and hands them to the
 * hooks of a subclass, which share the position and the repeat count. DefectsProg_Corr averages
 * two neighbours in place, while DefectsProg_Corr_Static writes a fixed value to the same pixels.
 */
#include "image/DefectsProg.h"

#include <cstdio>

namespace {

// Offsets of the two neighbours of a correction code: used bit, then sign bit (set = -1).
int32_t Offset(uint8_t code, int shift) {
  const int bits = (code >> shift) & 3;
  return (bits & 1) ? ((bits & 2) ? -1 : 1) : 0;
}

// Adds unsigned, so extreme offsets wrap instead of causing signed overflow.
uint32_t Advance(int32_t v, int32_t by) {
  return static_cast<uint32_t>(v) + static_cast<uint32_t>(by);
}

}  // namespace

// ---- words ----

int32_t DefectsProg::MicroProg::Read(IReadableArchive& archive) {
  words.clear();
  for (uint32_t i = 0;; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%04x", 0x4000u + i);
    uint16_t word = 0;
    const int32_t r = archive.ReadUShort(key, &word);
    if (r < 0) return r;
    words.push_back(word);
    if (word == kEnd) return 0;
  }
}

// The End word must be among the words, since Read has no other sign of where the program stops.
int32_t DefectsProg::MicroProg::Write(IWritableArchive& archive) {
  for (size_t i = 0; i < words.size(); ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%04x", static_cast<unsigned>(0x4000u + i));
    const int32_t r = archive.WriteUShort(key, words[i], FormatWord(words[i]).c_str());
    if (r < 0) return r;
  }
  return 0;
}

std::string DefectsProg::MicroProg::FormatWord(uint16_t word) {
  char text[32];
  // Tested first, because End also lies in the range of the correction words.
  if (word == kEnd)
    std::snprintf(text, sizeof text, "COR 0");
  else if (word < 0x4000)
    std::snprintf(text, sizeof text, "COR 0x%02x,%d,%d", word & 0xFF, (word >> 13) & 1, (word >> 12) & 1);
  else if (word < 0x8000)
    std::snprintf(text, sizeof text, "RPT %d", word & 0x3FFF);
  else if (word < 0xC000)
    std::snprintf(text, sizeof text, "SETX %d", word & 0x3FFF);
  else
    std::snprintf(text, sizeof text, "SETY %d", word & 0x3FFF);
  return text;
}

// ---- interpreter ----

int32_t DefectsProg::Execute(const MicroProg& program) {
  repeat_ = 0;
  x_ = 0;
  y_ = 0;
  Begin(program);
  for (uint16_t word : program.words) {
    if (word == MicroProg::kEnd) {
      End();
      break;
    }
    if (word < 0x4000)
      Correct(static_cast<uint8_t>(word & 0xFF), (word & MicroProg::kAdvanceX) != 0,
              (word & MicroProg::kAdvanceY) != 0);
    else if (word < 0x8000)
      SetRepeat(word & 0x3FFF);
    else if (word < 0xC000)
      SetX(word & 0x3FFF);
    else
      SetY(word & 0x3FFF);
  }
  Finish();
  return 0;
}

DefectsProg_Corr::DefectsProg_Corr(Img8Bit* image, POINT offset) : image_(image), offset_(offset) {}

bool DefectsProg_Corr::Begin(const MicroProg&) {
  x_ = offset_.x;
  y_ = offset_.y;
  return true;
}
bool DefectsProg_Corr::SetX(int32_t n) {
  x_ = static_cast<int32_t>(Advance(n, offset_.x));
  return true;
}
bool DefectsProg_Corr::SetY(int32_t n) {
  y_ = static_cast<int32_t>(Advance(n, offset_.y));
  return true;
}
bool DefectsProg_Corr::SetRepeat(int32_t n) {
  repeat_ = n;
  return true;
}

// Corrects repeat_ + 1 pixels, cutting the run at the limits. From x = 4 with repeat 9 and limit
// 10, n becomes 5 and pixels 4 to 9 are written, yet x_ still moves to 14, so the following words
// stay aligned. A run whose start is out of range writes nothing but moves on as well.
template <typename PixelFn>
void DefectsProg_Corr::Run(int32_t xMin, int32_t xLimit, int32_t yMin, int32_t yLimit, bool advanceX,
                           bool advanceY, PixelFn fn) {
  if (x_ >= xMin && x_ < xLimit && y_ >= yMin && y_ < yLimit) {
    int32_t n = repeat_;
    if (advanceX && int64_t(x_) + n >= xLimit) n = xLimit - x_ - 1;
    if (advanceY && int64_t(y_) + n >= yLimit) n = yLimit - y_ - 1;
    int32_t x = x_;
    int32_t y = y_;
    for (int32_t k = 0; k <= n; ++k) {
      fn(x, y);
      if (advanceX) ++x;
      if (advanceY) ++y;
    }
  }
  if (advanceX) x_ = static_cast<int32_t>(Advance(x_, repeat_ + 1));
  if (advanceY) y_ = static_cast<int32_t>(Advance(y_, repeat_ + 1));
}

// The limits shrink by one on each side a neighbour lies on. Without a usable image they are 0 or
// less, so nothing is touched. The sum is formed in int and halved downwards: 100 and 103 give
// 101.
bool DefectsProg_Corr::Correct(uint8_t code, bool advanceX, bool advanceY) {
  const int32_t ay = Offset(code, 0), ax = Offset(code, 2), by = Offset(code, 4), bx = Offset(code, 6);
  const bool usable = image_ && image_->IsAllocated() && image_->GetWidth() > 0 && image_->GetHeight() > 0;
  const int32_t w = usable ? image_->GetWidth() : 0;
  const int32_t h = usable ? image_->GetHeight() : 0;
  // Every edge is checked: the words may come from outside (scanner memory).
  const int32_t xMin = (ax < 0 || bx < 0) ? 1 : 0;
  const int32_t yMin = (ay < 0 || by < 0) ? 1 : 0;
  const int32_t xLimit = (ax > 0 || bx > 0) ? w - 1 : w;
  const int32_t yLimit = (ay > 0 || by > 0) ? h - 1 : h;
  Run(xMin, xLimit, yMin, yLimit, advanceX, advanceY, [&](int32_t x, int32_t y) {
    const int32_t a = image_->GetLine(y + ay)[x + ax];
    const int32_t b = image_->GetLine(y + by)[x + bx];
    image_->GetLine(y)[x] = static_cast<uint8_t>((a + b) >> 1);
  });
  return true;
}

DefectsProg_Corr_Static::DefectsProg_Corr_Static(Img8Bit* image, POINT offset, int32_t value)
    : DefectsProg_Corr(image, offset), value_(value) {}

// Reads no neighbours, so the code is ignored and edge pixels are written too.
bool DefectsProg_Corr_Static::Correct(uint8_t, bool advanceX, bool advanceY) {
  const bool usable = image_ && image_->IsAllocated();
  const int32_t w = usable ? image_->GetWidth() : 0;
  const int32_t h = usable ? image_->GetHeight() : 0;
  const uint8_t v = static_cast<uint8_t>(value_ & 0xFF);
  Run(0, w, 0, h, advanceX, advanceY, [&](int32_t x, int32_t y) { image_->GetLine(y)[x] = v; });
  return true;
}
