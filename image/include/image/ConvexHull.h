#pragma once
// Convex hull of integer points (Graham scan), and the painting of a blob's hull, which closes
// the concave parts of a finger region.
#include <cstdint>
#include <vector>

#include "image/Blob.h"
#include "image/Img8Bit.h"
#include "image/win_types.h"

class GrahamScanConvexHull {
 public:
  GrahamScanConvexHull() = default;
  // Fills out with the hull's corner points, last pushed first and the pivot last; true.
  virtual bool Compute(const std::vector<POINT>& in, std::vector<POINT>& out);

 private:
  struct Point {
    double x, y, angle;
  };
  std::vector<Point> work_;
  Point pivot_{0, 0, 0};
};

class BlobHull {
 public:
  BlobHull() = default;
  // Hull of the start and end points of the blob's runs; 0.
  int Compute(const Blob& blob);
  // Paints the area between the hull and the blob's runs (and the runs) with value.
  void Fill(Img8Bit& image, int value);

  const std::vector<POINT>& GetHull() const { return hull_; }

 private:
  void PaintEdge(Img8Bit& image, POINT a, POINT b, bool towardsRight) const;

  std::vector<POINT> hull_;
  Blob blob_;
  int32_t value_ = 255;
};
