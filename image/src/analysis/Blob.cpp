/*
 * Derives a blob's extreme points, area, centre, tilt, length, width and shape code from its run
 * list. Calc_Properties must keep its order: the tilt is measured about the centre, and length and
 * width depend on the tilt and the extreme points. Runs must be in row order, because the first
 * and last give top and bottom.
 */
#include "image/Blob.h"

#include <cmath>

#include "analysis/img_processing_trace.h"

using image_analysis::ImgProcessingTrace;

namespace {

constexpr double kPi = 3.14159265;

// Adds 0.5 with the sign of v and truncates toward zero.
int Rounded(double v) {
  return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

}  // namespace

int Blob::Calc_Properties() {
  if (m_RVI.empty()) {
    ImgProcessingTrace().Error("Blob::Calc_Properties(): m_RVI is empty!");
    return -1;
  }
  top = m_RVI.front().start;
  bottom = m_RVI.back().end;
  int32_t sum = 0;
  const BlobRun* leftRun = &m_RVI.front();
  const BlobRun* rightRun = &m_RVI.front();
  for (const BlobRun& r : m_RVI) {
    // Runs are inclusive at both ends.
    sum += r.end.x - r.start.x + 1;
    // Strict comparisons let the earliest run win a tie.
    if (r.start.x < leftRun->start.x) leftRun = &r;
    if (r.end.x > rightRun->end.x) rightRun = &r;
  }
  area = sum;
  left = leftRun->start;
  right = rightRun->end;
  // This is the middle of the extent, not the centre of mass: columns 10 to 13 give 11.5, rounded
  // to 12.
  centre.x = Rounded(static_cast<float>(left.x + (right.x - left.x) * 0.5f));
  centre.y = Rounded(static_cast<float>(top.y + (bottom.y - top.y) * 0.5f));
  Set_Orientation();
  CalcLength(orientation);
  CalcWidth(orientation);
  return 0;
}

int Blob::Set_Orientation() {
  if (m_RVI.empty()) {
    ImgProcessingTrace().Error("Blob::Set_Orientation(): m_RVI is empty!");
    return -1;
  }
  double sxy = 0, sxx = 0, syy = 0;
  for (const BlobRun& r : m_RVI) {
    const double dy = r.start.y - centre.y;
    // Sums over x = start.x .. end.x - 1 in closed form.
    const int64_t n = r.end.x - r.start.x;
    if (n <= 0) continue;
    const double a = r.start.x - centre.x;
    const double sumDx = n * a + n * (n - 1) / 2.0;
    const double sumDx2 = n * a * a + a * n * (n - 1) + (n - 1) * n * (2.0 * n - 1) / 6.0;
    sxy += sumDx * dy;
    sxx += sumDx2;
    syy += n * dy * dy;
  }
  // Equal spreads would make the quotient below divide by zero.
  if (sxx == syy) {
    orientation = 0;
    return 0;
  }
  const int a = Rounded(std::atan(2 * sxy / (sxx - syy)) * 0.5 * 180.0 / kPi);
  // The halved arctangent stays within 45 degrees of an axis. For wide blobs it is turned by 90,
  // so 0 means upright: 10 becomes -80 and -10 becomes 80.
  if (sxx > syy)
    orientation = a < 0 ? a + 90 : a - 90;
  else
    orientation = a;
  return 0;
}

int Blob::CalcLength(int o) {
  if (o >= -2 && o <= 2) {
    length = static_cast<int16_t>(bottom.y - top.y + 1);
  } else {
    const double dx = bottom.x - top.x + 1;
    const double dy = bottom.y - top.y + 1;
    length = Rounded(std::sqrt(dx * dx + dy * dy));
  }
  return length;
}

int Blob::CalcWidth(int o) {
  if (o >= -2 && o <= 2) {
    width = static_cast<int16_t>(right.x - left.x + 1);
  } else {
    int32_t m = 0;
    for (const BlobRun& r : m_RVI)
      if (r.end.x - r.start.x + 1 > m) m = r.end.x - r.start.x + 1;
    // A row cuts a tilted blob obliquely, so the longest run is scaled down: 20 pixels at 60
    // degrees give 10.
    width = Rounded(std::cos(o * kPi / 180.0) * m);
    if (width == 0) width = 1;
  }
  return width;
}

int Blob::EvaluateShape() {
  if (m_RVI.empty()) {
    ImgProcessingTrace().Error("Blob::EvaluateShape(): m_RVI is empty!");
    return -1;
  }
  // Both zero counts as not yet measured; centre and extreme points must already be set.
  if (length == 0 && width == 0) {
    Set_Orientation();
    CalcWidth(orientation);
    CalcLength(orientation);
  }
  if (std::abs(orientation) > 50) {
    shape = 6;
    return 0;
  }
  if (width == 0) {
    shape = length == 0 ? 7 : 3;  // 0 / 0 is undefined; anything else over 0 is long
    return 0;
  }
  // For example, 30 by 20 gives 1.5 and shape 2.
  const float r = static_cast<float>(length) / static_cast<float>(width);
  if (r < 0.9f)
    shape = 6;
  else if (r < 1.1f)
    shape = 0;
  else if (r < 2.0f)
    shape = 2;
  else
    shape = 3;
  return 0;
}
