/*
 * Computes the convex hull of a point set with a Graham scan and uses it to fill the hull of a
 * blob in an 8-bit image. BlobHull::Compute turns the blob's row runs into points, has them
 * scanned into hull_ and keeps the blob, so it must run before Fill. Fill splits the hull corners
 * into a left and a right chain and hands their edges to PaintEdge, which paints each row from the
 * edge to the far end of that row's run. Both read the kept blob and value_.
 */
#include "image/ConvexHull.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace {

constexpr double kDegrees = 57.29577951308232;
constexpr double kEps = 1e-12;

int RoundedF(float v) {
  return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f);
}

}  // namespace

bool GrahamScanConvexHull::Compute(const std::vector<POINT>& in, std::vector<POINT>& out) {
  out.clear();
  work_.clear();
  for (const POINT& p : in) work_.push_back(Point{static_cast<double>(p.x), static_cast<double>(p.y), 0.0});
  // Three points or fewer are returned unchanged in input order, so duplicates and collinear
  // points survive here, unlike in the scan below.
  if (work_.size() <= 3) {
    for (const Point& p : work_) out.push_back(POINT{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)});
    return true;
  }
  // The pivot is the point with the smallest y, and the smallest x among equals. It is certain to
  // be a hull corner, so the scan never has to remove it.
  size_t best = 0;
  for (size_t i = 1; i < work_.size(); ++i)
    if (work_[i].y < work_[best].y || (work_[i].y == work_[best].y && work_[i].x < work_[best].x)) best = i;
  std::swap(work_[0], work_[best]);
  pivot_ = work_[0];
  for (size_t i = 1; i < work_.size(); ++i) {
    Point& p = work_[i];
    const double dx = p.x - pivot_.x, dy = p.y - pivot_.y;
    // Turns the direction from the pivot into degrees. An offset of (-1, 1) gives 90 + atan(1) =
    // 135. As no point has a smaller y than the pivot, the angles stay within 0 to 180, and a
    // duplicate of the pivot gets 0.
    if (dx > 0 && dy > 0)
      p.angle = std::atan(dy / dx) * kDegrees;
    else if (dx < 0 && dy > 0)
      p.angle = 90 + std::atan(-dx / dy) * kDegrees;
    else if (dx < 0 && dy < 0)
      p.angle = 180 + std::atan(dy / dx) * kDegrees;
    else if (dx > 0 && dy < 0)
      p.angle = 270 + std::atan(-dx / dy) * kDegrees;
    else if (dx == 0 && dy > 0)
      p.angle = 90;
    else if (dx < 0 && dy == 0)
      p.angle = 180;
    else if (dx == 0 && dy < 0)
      p.angle = 270;
    else
      p.angle = 0;
  }
  const Point pv = pivot_;
  auto dist2 = [&](const Point& p) { return (p.x - pv.x) * (p.x - pv.x) + (p.y - pv.y) * (p.y - pv.y); };
  // On equal angles the nearer point comes first, so the scan meets the farther one later and can
  // drop the nearer one as collinear.
  std::sort(work_.begin() + 1, work_.end(), [&](const Point& a, const Point& b) {
    if (a.angle != b.angle) return a.angle < b.angle;
    const bool same = std::fabs(a.x - b.x) <= kEps && std::fabs(a.y - b.y) <= kEps;
    return !same && dist2(a) < dist2(b);
  });
  std::deque<Point> stack;
  stack.push_back(work_[0]);
  stack.push_back(work_[1]);
  for (size_t i = 2; i < work_.size(); ++i) {
    const Point& c = work_[i];
    // Pops the top while u, t, c do not make a strict positive turn. With u=(0,0), t=(1,1),
    // c=(2,2) the cross product is 0, so t goes and only the ends of a straight edge remain.
    while (stack.size() >= 2) {
      const Point& t = stack[stack.size() - 1];
      const Point& u = stack[stack.size() - 2];
      const double cross = (t.x - u.x) * (c.y - u.y) - (c.x - u.x) * (t.y - u.y);
      if (cross <= kEps)
        stack.pop_back();
      else
        break;
    }
    stack.push_back(c);
  }
  // The stack is emptied from the top, so the pivot is the last point in out.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    out.push_back(POINT{static_cast<int32_t>(it->x), static_cast<int32_t>(it->y)});
  return true;
}

int BlobHull::Compute(const Blob& blob) {
  hull_.clear();
  blob_ = blob;
  std::vector<POINT> points;
  points.reserve(2 * blob.m_RVI.size());
  // Each run contributes both ends, which is enough because pixels between them cannot be hull
  // corners.
  for (const BlobRun& r : blob.m_RVI) points.push_back(r.start);
  for (const BlobRun& r : blob.m_RVI) points.push_back(r.end);
  GrahamScanConvexHull scan;
  scan.Compute(points, hull_);
  return 0;
}

void BlobHull::PaintEdge(Img8Bit& image, POINT a, POINT b, bool towardsRight) const {
  const std::vector<BlobRun>& runs = blob_.m_RVI;
  const int firstRow = runs.front().start.y;
  const int w = image.GetWidth();
  // The slope is dy/dx, and 0 stands for vertical and horizontal edges, whose x stays at a.x. From
  // (10,5) to (14,7) s is 0.5, so row 6 gives x = 10 + 1/0.5 = 12.
  const float s = (a.x == b.x) ? 0.0f : static_cast<float>(a.y - b.y) / static_cast<float>(a.x - b.x);
  // Rows are walked downwards, so a must not lie below b or nothing is painted.
  for (int y = a.y; y <= b.y; ++y) {
    const int k = y - firstRow;
    if (k < 0 || k >= static_cast<int>(runs.size()) || y < 0 || y >= image.GetHeight()) return;
    const int x = (s == 0.0f) ? a.x : a.x + RoundedF(static_cast<float>(y - a.y) / s);
    int lo, hi;
    if (towardsRight) {
      lo = x;
      hi = runs[k].end.x;
    } else {
      lo = runs[k].start.x;
      hi = x;
    }
    lo = std::max(lo, 0);
    hi = std::min(hi, w - 1);
    if (hi >= lo) std::memset(image.GetLine(y) + lo, value_ & 0xFF, hi - lo + 1);
  }
}

void BlobHull::Fill(Img8Bit& image, int value) {
  value_ = value;
  if (hull_.empty() || blob_.m_RVI.empty() || !image.IsAllocated()) return;
  std::vector<POINT> pts = hull_;
  std::sort(pts.begin(), pts.end(),
            [](const POINT& a, const POINT& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  const std::vector<BlobRun>& runs = blob_.m_RVI;
  std::vector<POINT> leftChain, rightChain;
  // A corner right of the middle of its row's run joins the right chain: for a run 10 to 20 the
  // middle is 15, so x=16 goes right and x=15 left. Sorting by y first keeps both chains ordered
  // from top to bottom.
  for (const POINT& p : pts) {
    const int r = std::abs(p.y - runs.front().start.y);
    if (r >= static_cast<int>(runs.size())) continue;
    const BlobRun& run = runs[r];
    if (p.x > run.start.x + (run.end.x - run.start.x) / 2)
      rightChain.push_back(p);
    else
      leftChain.push_back(p);
  }
  if (leftChain.size() >= 2 && leftChain[0].x < leftChain[1].x) std::swap(leftChain[0], leftChain[1]);
  for (size_t i = 1; i < leftChain.size(); ++i) PaintEdge(image, leftChain[i - 1], leftChain[i], true);
  for (size_t i = 1; i < rightChain.size(); ++i) PaintEdge(image, rightChain[i - 1], rightChain[i], false);
  if (leftChain.empty() || rightChain.empty()) return;
  // The chains are joined at their top ends. The higher end is passed first because PaintEdge only
  // walks downwards, and the direction flag points into the hull.
  if (rightChain.front().y < leftChain.front().y)
    PaintEdge(image, rightChain.front(), leftChain.front(), true);
  else
    PaintEdge(image, leftChain.front(), rightChain.front(), false);
  // At the bottom the directions are reversed, because the hull now lies on the other side of the
  // joining edge.
  if (rightChain.back().y < leftChain.back().y)
    PaintEdge(image, rightChain.back(), leftChain.back(), false);
  else
    PaintEdge(image, leftChain.back(), rightChain.back(), true);
}
