#pragma once
// The flexible roll merge: every frame overwrites the part of the result that lies at least a
// fixed overlap ahead of the finger's centre in the roll direction.
#include <cstdint>
#include <ostream>

#include "image/Img8Bit.h"
#include "image/ImgProps.h"
#include "image/win_types.h"

class RollMerge_Flex {
 public:
  using Params = int32_t;  // the overlap in pixels

  RollMerge_Flex(int32_t kind, Img8Bit* result, const int32_t* overlap);
  virtual ~RollMerge_Flex() = default;

  virtual void UpdateMetaInfo(ImgProps&, const int32_t[2]) {}
  virtual void GetFinalMetaInfo(ImgProps&, const int32_t[2]) {}
  virtual void CalcMergeRange(RECT& range, double position) = 0;
  virtual int32_t MergeImg(Img8Bit* frame, const RECT* bounds, double position, double time) {
    return MergeImgPos(frame, position);
  }
  // The flexible merges add no statistics columns.
  static void WriteCsv(std::ostream&, const ImgProps*) {}

  bool SetMergeDirection(int32_t direction);
  int32_t MergeImgPos(Img8Bit* frame, double position);

 protected:
  // One axis of CalcMergeRange: lo and hi are the range's bounds along the roll axis (hi exclusive).
  void _CalcAxisRange(int32_t& lo, int32_t& hi, double position) const;

  Img8Bit* result;
  bool firstFrame = true;
  int32_t kind;
  int32_t mergeDirection = 2;
  int32_t overlap;
};

class RollMerge_Flex_Horz : public RollMerge_Flex {
 public:
  RollMerge_Flex_Horz(Img8Bit* result, const int32_t* overlap) : RollMerge_Flex(0, result, overlap) {}
  void CalcMergeRange(RECT& range, double position) override {
    _CalcAxisRange(range.left, range.right, position);
  }
};

class RollMerge_Flex_Vert : public RollMerge_Flex {
 public:
  RollMerge_Flex_Vert(Img8Bit* result, const int32_t* overlap) : RollMerge_Flex(1, result, overlap) {}
  void CalcMergeRange(RECT& range, double position) override {
    _CalcAxisRange(range.top, range.bottom, position);
  }
};
