#pragma once
// Synthetic raw frames with an info line, a line analyzer that reads it, and a runner that puts
// one step through a frame in both row orders.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/PixelSlopeOffsetCorr_Params.h"
#include "processing/ImgProcStep.h"
#include "processing/StepChannelParts.h"

namespace step_test {

using namespace ORVA;

// The info line of the test frames, kInfo bytes at the end of every row: tag, BIV state,
// section x (two bytes), section y (two bytes), two spare bytes.
constexpr int32_t kInfo = 8;

inline uint8_t Pixel(int32_t x, int32_t y) {
  return static_cast<uint8_t>(x * 7 + y * 13 + 1);
}

struct InfoLine {
  uint8_t tag = 5;
  uint8_t biv = 3;
  uint16_t sectionX = 0;
  uint16_t sectionY = 0;
  // Row whose tag differs (copies disagree); -1 for none.
  int32_t badRow = -1;
};

// width x height image pixels plus the info line (when withInfo), all rows set through the row
// table, so both row orders hold the same logical frame.
inline void FillFrame(Img8Bit& img, int32_t width, bool withInfo, const InfoLine& info = {}) {
  for (int32_t y = 0; y < img.GetHeight(); ++y) {
    uint8_t* row = img.GetLine(y);
    for (int32_t x = 0; x < width; ++x) row[x] = Pixel(x, y);
    if (!withInfo) continue;
    uint8_t* line = row + width;
    line[0] = y == info.badRow ? static_cast<uint8_t>(info.tag + 1) : info.tag;
    line[1] = info.biv;
    line[2] = static_cast<uint8_t>(info.sectionX & 0xFF);
    line[3] = static_cast<uint8_t>(info.sectionX >> 8);
    line[4] = static_cast<uint8_t>(info.sectionY & 0xFF);
    line[5] = static_cast<uint8_t>(info.sectionY >> 8);
    line[6] = line[7] = 0;
  }
}

// Reads the test info line; frames of another geometry than the configured one are refused as
// the channel's analyzer refuses them.
class TestLineAnalyzer : public ILineAnalyzerInfo {
 public:
  TestLineAnalyzer(int32_t frameWidth, int32_t frameHeight) : width_(frameWidth), height_(frameHeight) {}
  int32_t GetInfoWidth() const override { return kInfo; }
  StatusCode GetSectionPosition(const Img8Bit& frame, int32_t* x, int32_t* y) override {
    if (!Fits(frame)) return ERR_INVALID_PARAM_VALUE;
    const uint8_t* line = frame.GetLine(0) + frame.GetWidth() - kInfo;
    *x = line[2] | (line[3] << 8);
    *y = line[4] | (line[5] << 8);
    return STATUS_OK;
  }
  StatusCode CheckLineCopies(const Img8Bit& frame, int32_t* tag) override {
    if (!Fits(frame)) return ERR_INVALID_PARAM_VALUE;
    const int32_t col = frame.GetWidth() - kInfo;
    if (frame.GetLine(0)[col] != frame.GetLine(frame.GetHeight() - 1)[col])
      return ERR_CHANNEL_INVALID_IMAGE_DATA;
    *tag = frame.GetLine(0)[col] & 15;
    return STATUS_OK;
  }
  StatusCode GetBivState(const Img8Bit& frame, int32_t* state) override {
    if (!Fits(frame)) return ERR_INVALID_PARAM_VALUE;
    *state = frame.GetLine(0)[frame.GetWidth() - kInfo + 1];
    return STATUS_OK;
  }

 private:
  bool Fits(const Img8Bit& f) const {
    return f.IsAllocated() && f.GetWidth() == width_ && f.GetHeight() == height_;
  }
  int32_t width_, height_;
};

using Rows = std::vector<std::vector<uint8_t>>;

inline Rows RowsOf(const Img8Bit& img) {
  Rows rows;
  for (int32_t y = 0; y < img.GetHeight(); ++y)
    rows.emplace_back(img.GetLine(y), img.GetLine(y) + img.GetWidth());
  return rows;
}

constexpr uint8_t kUntouched = 0x5A;

struct Outcome {
  StatusCode result = 0;
  SIZE size{0, 0};
  Rows rows;
  ImgProcMetaInfo meta;
  uint32_t xres = 0, yres = 0;
};

// One step on one frame: Init for the frame's size, the announced size, a destination of that
// size filled with kUntouched, Execute. prepare fills the source frame.
inline Outcome RunStep(ImgProcStep& step, SIZE frame, bool bottomUp,
                       const std::function<void(Img8Bit&)>& prepare, ImgProcCtrl ctrl = PROC_BEGIN,
                       const ImgProcMetaInfo& meta = {}) {
  Outcome o;
  o.meta = meta;
  EXPECT_EQ(0, step.Init(&frame));
  EXPECT_EQ(0, step.GetResultImageSize(&frame, &o.size));
  Img8Bit src, dst;
  src.Alloc(frame, bottomUp);
  src.SetResolution(1000, 1000);
  prepare(src);
  dst.Alloc(o.size, bottomUp);
  dst.Fill(kUntouched);
  o.result = step.Execute(ctrl, &src, step.CanRunInPlace() ? &src : &dst, &o.meta);
  o.rows = RowsOf(step.CanRunInPlace() ? src : dst);
  o.xres = (step.CanRunInPlace() ? src : dst).GetXResolution();
  o.yres = (step.CanRunInPlace() ? src : dst).GetYResolution();
  step.Exit();
  return o;
}

// The same run in both row orders; the two must agree in every respect.
inline Outcome RunBothOrders(const std::function<std::unique_ptr<ImgProcStep>()>& make, SIZE frame,
                             const std::function<void(Img8Bit&)>& prepare, ImgProcCtrl ctrl = PROC_BEGIN,
                             const ImgProcMetaInfo& meta = {}) {
  auto first = make();
  Outcome topDown = RunStep(*first, frame, false, prepare, ctrl, meta);
  auto second = make();
  Outcome bottomUp = RunStep(*second, frame, true, prepare, ctrl, meta);
  EXPECT_EQ(topDown.result, bottomUp.result);
  EXPECT_TRUE(topDown.rows == bottomUp.rows) << "top-down and bottom-up frames disagree";
  EXPECT_EQ(topDown.meta.properties, bottomUp.meta.properties);
  return topDown;
}

inline bool AllUntouched(const Rows& rows) {
  for (const auto& r : rows)
    for (uint8_t v : r)
      if (v != kUntouched) return false;
  return true;
}

// One correction entry, fields in their archive order.
inline PixelSlopeOffsetCorrEntry Entry(int32_t x, int32_t y, int32_t count, int32_t orientation, double slope,
                                       double offset) {
  PixelSlopeOffsetCorrEntry e;
  e.XPOS = x;
  e.YPOS = y;
  e.COUNT = count;
  e.ORIENTATION = orientation;
  e.SLOPE = slope;
  e.OFFSET = offset;
  return e;
}

}  // namespace step_test
