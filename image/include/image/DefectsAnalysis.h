#pragma once
// Turns a map of invalid pixels into a correction program that repairs them from valid
// neighbours, pass by pass, from the border of a defect inwards.
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "image/DefectsProg.h"
#include "image/Img8Bit.h"

class DefectsInfo {
 public:
  struct Pixel {
    uint8_t mask;  // the chosen mask; the neighbour code for uncorrectable pixels
    int32_t x;
    int32_t y;
  };
  struct Line {
    int32_t index;
    uint8_t mask;
  };

  virtual ~DefectsInfo() = default;
  virtual void Clear();
  virtual int32_t Collect(const Img8Bit& map, const Img8Bit& codes, const int32_t thresholds[2],
                          bool oneSided, bool columnsAscending, bool rowsAscending, const uint8_t* masks);
  virtual int32_t EncodeProg(DefectsProg::MicroProg& program, POINT offset, SIZE size);
  void DumpStats() const;

  // Correction code of a mask of one or two neighbours; 0 for any other mask.
  static uint8_t MaskToCode(uint8_t mask);

  std::vector<Pixel> correctablePixels;
  std::vector<Line> correctableRows;
  std::vector<Line> correctableColumns;
  std::vector<Pixel> uncorrectablePixels;
  std::vector<Line> uncorrectableRows;
  std::vector<Line> uncorrectableColumns;
};

class DefectsAnalysis {
 public:
  static const uint8_t kDefaultMasks[];

  DefectsAnalysis();

  // Returns the number of passes, or a negative status of an image operation.
  int32_t CalcCorrProg(DefectsProg::MicroProg& program, const Img8Bit& map);
  int32_t CalcNeighborCodes(const Img8Bit& map, Img8Bit& codes) const;
  int32_t WriteReport(const Img8Bit& map, const Img8Bit& codes, std::ostream& stream) const;

  // Settings; the vectors, the stream and the mask list stay the caller's.
  void SetCorrectablePixelsOut(std::vector<POINT>* out) { correctablePixelsOut_ = out; }
  void SetCorrectableRowsOut(std::vector<int32_t>* out) { correctableRowsOut_ = out; }
  void SetCorrectableColumnsOut(std::vector<int32_t>* out) { correctableColumnsOut_ = out; }
  void SetUncorrectablePixelsOut(std::vector<POINT>* out) { uncorrectablePixelsOut_ = out; }
  void SetUncorrectableRowsOut(std::vector<int32_t>* out) { uncorrectableRowsOut_ = out; }
  void SetUncorrectableColumnsOut(std::vector<int32_t>* out) { uncorrectableColumnsOut_ = out; }
  void SetReport(std::ostream* report) { report_ = report; }
  // Ascending orders and one-sided repairs; ClearDirections returns to descending, two-sided only.
  void SetDirections(bool columnsAscending, bool rowsAscending);
  void ClearDirections() { directions_.reset(); }
  void SetPassLimit(int32_t limit) { passLimit_ = limit; }
  void SetThresholds(int32_t rowThreshold, int32_t columnThreshold) {
    rowThreshold_ = rowThreshold;
    columnThreshold_ = columnThreshold;
  }
  // NUL-terminated list of masks in order of preference.
  void SetMasks(const uint8_t* masks) { masks_ = masks ? masks : kDefaultMasks; }
  void SetOffset(POINT offset) { offset_ = offset; }

 private:
  std::vector<POINT>* correctablePixelsOut_ = nullptr;
  std::vector<int32_t>* correctableRowsOut_ = nullptr;
  std::vector<int32_t>* correctableColumnsOut_ = nullptr;
  std::vector<POINT>* uncorrectablePixelsOut_ = nullptr;
  std::vector<int32_t>* uncorrectableRowsOut_ = nullptr;
  std::vector<int32_t>* uncorrectableColumnsOut_ = nullptr;
  std::ostream* report_ = nullptr;
  std::unique_ptr<std::array<uint8_t, 2>> directions_;
  int32_t passLimit_ = 1;
  int32_t rowThreshold_ = 200;
  int32_t columnThreshold_ = 200;
  const uint8_t* masks_;
  POINT offset_{0, 0};
};
