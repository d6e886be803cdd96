#pragma once
// One connected component: its row runs (one per row, gaps spanned) and the measures taken
// from them.
#include <cstdint>
#include <vector>

#include "image/win_types.h"

// start and end are the first and last pixel of the component in row y, both inclusive.
struct BlobRun {
  POINT start{0, 0};
  POINT end{0, 0};
};

class Blob {
 public:
  Blob() = default;
  virtual ~Blob() = default;
  Blob(const Blob&) = default;
  Blob& operator=(const Blob&) = default;
  Blob(Blob&&) = default;
  Blob& operator=(Blob&&) = default;

  // Extreme points, area, centre, orientation, length and width from m_RVI; -1 when empty.
  int Calc_Properties();
  // Principal-axis orientation in whole degrees, -90 .. 90, 0 = upright; -1 when empty.
  int Set_Orientation();
  int CalcLength(int orientation);
  int CalcWidth(int orientation);
  // Shape class: 0 round, 2 elongated, 3 long, 6 wide or tilted, 7 undefined; -1 when empty.
  int EvaluateShape();

  int32_t orientation = 0;
  int32_t length = 0;
  int32_t width = 0;
  int32_t label = 0;
  int32_t shape = 7;
  int32_t area = 0;
  POINT bottom{0, 0};
  POINT top{0, 10000};
  POINT left{10000, 0};
  POINT right{0, 0};
  POINT centre{0, 0};
  std::vector<BlobRun> m_RVI;
};
