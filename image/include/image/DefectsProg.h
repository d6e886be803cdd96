#pragma once
// Defect-pixel correction programs: a stream of 16-bit words that positions a cursor and replaces
// pixels by the mean of two chosen neighbours. The same words live in the scanner's memory.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Archive.h"
#include "image/Img8Bit.h"
#include "image/win_types.h"

class DefectsProg {
 public:
  class MicroProg : public IArchivableObject {
   public:
    static constexpr uint16_t kEnd = 0x0000;
    static constexpr uint16_t kRepeat = 0x4000;
    static constexpr uint16_t kSetX = 0x8000;
    static constexpr uint16_t kSetY = 0xC000;
    static constexpr uint16_t kAdvanceX = 0x2000;
    static constexpr uint16_t kAdvanceY = 0x1000;

    // Reads words until the End word; the first failing read is returned (words so far stay).
    int32_t Read(IReadableArchive& archive) override;
    int32_t Write(IWritableArchive& archive) override;
    static std::string FormatWord(uint16_t word);

    std::vector<uint16_t> words;
  };

  virtual ~DefectsProg() = default;
  // Walks the words up to the End word (or the end of the vector); returns 0.
  int32_t Execute(const MicroProg& program);

  virtual bool Begin(const MicroProg& program) { return true; }
  virtual bool SetX(int32_t n) { return true; }
  virtual bool SetY(int32_t n) { return true; }
  virtual bool SetRepeat(int32_t n) { return true; }
  virtual bool Correct(uint8_t code, bool advanceX, bool advanceY) { return true; }
  virtual bool End() { return true; }
  virtual bool Finish() { return true; }

 protected:
  int32_t repeat_ = 0;
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// Runs a program on an image: the cursor is offset by the position of the object area.
class DefectsProg_Corr : public DefectsProg {
 public:
  DefectsProg_Corr(Img8Bit* image, POINT offset);

  bool Begin(const MicroProg& program) override;
  bool SetX(int32_t n) override;
  bool SetY(int32_t n) override;
  bool SetRepeat(int32_t n) override;
  bool Correct(uint8_t code, bool advanceX, bool advanceY) override;

  int32_t CursorX() const { return x_; }
  int32_t CursorY() const { return y_; }

 protected:
  // Pixels (x, y) to correct for the current word within [xMin, xLimit) x [yMin, yLimit).
  template <typename PixelFn>
  void Run(int32_t xMin, int32_t xLimit, int32_t yMin, int32_t yLimit, bool advanceX, bool advanceY,
           PixelFn fn);

  Img8Bit* image_;
  POINT offset_;
};

// Sets the addressed pixels to one value instead of a mean.
class DefectsProg_Corr_Static : public DefectsProg_Corr {
 public:
  DefectsProg_Corr_Static(Img8Bit* image, POINT offset, int32_t value);
  bool Correct(uint8_t code, bool advanceX, bool advanceY) override;

 private:
  int32_t value_;
};
