/*
 * Whitens an image outside the areas rich in edges and leaves the pixels inside them unchanged,
 * with a soft transition between. Execute scales the source down, thresholds its gradients by
 * local contrast, closes the edge map into blobs, splits blobs that look too wide, and paints
 * their convex hulls into a mask. The inverted and smoothed mask then serves as blend weight at
 * full size. InitParameters must run first, since later steps use its scale factors and minimum
 * area; CreateMask also needs the thresholds_ table from PreProcessing. Sizes in the mask steps
 * are reduced pixels, turned into millimetres by step times mm.
 */
#include "image/PerfectImg.h"

#include <algorithm>
#include <cmath>

#include "foundation/CInitTTrace.h"
#include "image/BinaryMorphology.h"
#include "image/ConvexHull.h"
#include "image/EdgeSmoothing.h"
#include "image/Histo8Bit.h"
#include "image/Labeling.h"
#include "perfect/upsample_blend.h"

namespace {

// Resolution in dots per inch that the image is reduced to: a 500 dpi source gives a step of 2.
// InitParameters refuses sources below it.
constexpr uint32_t kReference = 250;
constexpr int kStdDevWindow = 25;
constexpr int kBlurWindow = 7;
// Counted in pixels of the reduced image, so its physical size follows the step rounding.
constexpr int kHoleSize = 1000;
// Added to the gradient threshold, indexed by the tenth of the standard deviation range a pixel
// falls in: stronger local contrast demands a stronger edge.
constexpr int kThresholdOffsets[10] = {5, 10, 15, 45, 50, 55, 57, 57, 60, 60};
// Guards the finger separation against a walk that never ends on odd input.
constexpr size_t kMaxSeparationSteps = 100000;

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The cast truncates towards zero,
// hence the sign of the 0.5.
int Rounded(double v) {
  return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// Makes dst a zeroed 16-bit image of w x h.
int16_t AllocLabels(Img16Bit& labels, int w, int h) {
  // Alloc takes no size here, so the old memory is released and the new size set before it is
  // called.
  labels.Free();
  labels.iwidth = w;
  labels.iheight = h;
  return labels.Alloc(true);
}

// Runs a labelling of the key pixels of the whole image and collects its blobs.
int16_t LabelBlobs(const Img8Bit& image, uint8_t key, int32_t minSize, Img16Bit& labels, Labeling& labeling,
                   std::vector<Blob>& blobs) {
  // The histogram is taken from the label image, so it has to follow StartLabeling, and the blob
  // properties need both. A non-zero result means failure.
  if (AllocLabels(labels, image.GetWidth(), image.GetHeight()) != 0) return -1;
  int r = labeling.StartLabeling(image, labels, key);
  if (r != 0) return static_cast<int16_t>(r);
  LabelHistogram hist;
  labeling.CalcHistogram(hist, labels);
  return static_cast<int16_t>(labeling.Get_PropertiesAndmRVI(labels, blobs, hist));
}

// Keeps the runs from row index first on; the top follows the first run.
void DropRunsBefore(Blob& b, size_t first) {
  // The count is clamped, so a first beyond the end empties the blob; top then keeps its old
  // value.
  b.m_RVI.erase(b.m_RVI.begin(), b.m_RVI.begin() + std::min(first, b.m_RVI.size()));
  if (!b.m_RVI.empty()) b.top = b.m_RVI.front().start;
}

// One run per row over all rows the blobs cover: the union of their runs, gaps spanned; a row
// that no blob reaches repeats the row above.
Blob MergeBlobs(const std::vector<Blob>& blobs) {
  // Needs at least one blob. Fields other than the runs, such as label and area, stay those of the
  // first blob.
  Blob merged = blobs.front();
  int top = INT32_MAX, bottom = INT32_MIN;
  for (const Blob& b : blobs)
    for (const BlobRun& r : b.m_RVI) {
      top = std::min(top, r.start.y);
      bottom = std::max(bottom, r.start.y);
    }
  merged.m_RVI.clear();
  if (top > bottom) return merged;
  std::vector<BlobRun> rows(bottom - top + 1);
  std::vector<bool> used(rows.size(), false);
  for (const Blob& b : blobs)
    for (const BlobRun& r : b.m_RVI) {
      const size_t k = r.start.y - top;
      if (!used[k]) {
        rows[k] = r;
        used[k] = true;
      } else {
        // Runs in the same row widen to their outer ends: 5-20 and 40-60 become 5-60.
        if (r.start.x < rows[k].start.x) rows[k].start = r.start;
        if (r.end.x > rows[k].end.x) rows[k].end = r.end;
      }
    }
  // Row 0 is in use by construction, because top comes from a real run, so a row above exists for
  // each gap. Blobs on rows 10-12 and 15-16 give seven rows, where 13 and 14 copy row 12 with
  // their own y.
  for (size_t k = 1; k < rows.size(); ++k)
    if (!used[k]) {
      rows[k] = rows[k - 1];
      rows[k].start.y = rows[k].end.y = top + static_cast<int>(k);
    }
  merged.m_RVI = std::move(rows);
  return merged;
}

// Adds the hull to what the mask already holds; nothing is cleared, so earlier mask pixels outside
// the hull stay set.
void PaintHull(Img8Bit& mask, const Blob& blob) {
  BlobHull hull;
  hull.Compute(blob);
  hull.Fill(mask, 255);
}

}  // namespace

PerfectImg::PerfectImg(bool keepNearThresholds, bool mergeBlobs)
    : keepNearThresholds_(keepNearThresholds), mergeBlobs_(mergeBlobs) {
  CInitTTrace init(trace_, "ImgProcessing", "PerfectImg", "", 0);
}

PerfectImg::~PerfectImg() {
  trace_.Close();
}

// Returns 0 or a negative or non-zero code from the step that failed. The destination is assigned
// before the checks, because the last step blends into it in place; the mask itself is derived
// from source. One resolution, the horizontal one, serves both axes.
int16_t PerfectImg::Execute(const Img8Bit& source, Img8Bit& destination) {
  thresholds_.clear();
  medianOrientation_ = 0;
  if (&destination != &source) destination = source;
  const uint32_t res = source.GetXResolution();
  if (res == 0) return -1;
  if (InitParameters(res, res, kReference, kReference, source.GetWidth(), source.GetHeight()) != 0) return -1;
  Img8Bit reduced, rowGradient, colGradient, stdDev, mask;
  int16_t r = PreProcessing(source, reduced, rowGradient, colGradient, stdDev);
  if (r < 0) return r;
  r = CreateMask(rowGradient, colGradient, stdDev, mask);
  if (r < 0) return r;
  return Blurring(source, mask, destination);
}

int16_t PerfectImg::InitParameters(uint32_t resX, uint32_t resY, uint32_t refX, uint32_t refY, uint32_t width,
                                   uint32_t height) {
  resX_ = resX;
  resY_ = resY;
  refX_ = refX;
  refY_ = refY;
  width_ = width;
  height_ = height;
  if (!resX || !resY || !refX || !refY || !width || !height || resX < refX || resY < refY) return -1;
  // The check above makes the quotient at least 1, so the step cannot become 0. It is rounded: 625
  // dpi gives 2.5 and thus 3.
  stepX_ = Rounded(static_cast<double>(resX) / refX);
  stepY_ = Rounded(static_cast<double>(resY) / refY);
  // The division drops the remainder: 1001 columns at step 2 give 500. UpsampleBlendToValue covers
  // the leftover column by repeating the last weight.
  reducedWidth_ = static_cast<int32_t>(width / stepX_);
  reducedHeight_ = static_cast<int32_t>(height / stepY_);
  // Millimetres per full-size pixel, 25.4 / resX; the width cancels out.
  mmX_ = (width * 25.4 / resX) / width;
  mmY_ = (height * 25.4 / resY) / height;
  // Area of 3 x 3 mm in reduced pixels. At 500 dpi and step 2 a reduced pixel is 0.1016 mm, so
  // 29.53 x 30 gives 885.
  minArea_ = static_cast<int32_t>((3.0 / stepY_ / mmY_) * Rounded(3.0 / mmX_ / stepX_));
  return 0;
}

// Fills the two gradient images and the local standard deviation, and builds thresholds_, which
// maps a standard deviation to the gradient an edge must reach there.
int16_t PerfectImg::PreProcessing(const Img8Bit& source, Img8Bit& reduced, Img8Bit& rowGradient,
                                  Img8Bit& colGradient, Img8Bit& stdDev) {
  if (!source.IsAllocated()) return -1;
  if (reducedWidth_ <= 0 || reducedHeight_ <= 0) return -1;
  int16_t r = Img8Bit_SubSampling(source, reduced, stepX_, stepY_, SIZE{reducedWidth_, reducedHeight_});
  if (r != 0) return r;
  colGradient = reduced;
  r = Img8Bit_Gradient_XY(colGradient, false);
  if (r != 0) return r;
  // Img8Bit_Gradient_XY leaves the first and last pixel of a line at their grey value. Without
  // clearing the edge, bright borders would pass as strong gradients.
  Img8Bit_SetEdge(colGradient, 1, 0);
  rowGradient = reduced;
  r = Img8Bit_Gradient_XY(rowGradient, true);
  if (r != 0) {
    trace_.Error("PreProcessing: Img8Bit_Gradient_XY is failed!");
    return r;
  }
  Img8Bit_SetEdge(rowGradient, 1, 0);
  stdDev.Free();
  r = stdDev.Alloc(reducedWidth_, reducedHeight_, true);
  if (r != 0) return r;

  Histo8Bit histo;
  // The base threshold comes from the column gradient alone, yet CreateMask applies it to both
  // directions.
  histo.Add(colGradient);
  int threshold = -1;
  r = static_cast<int16_t>(histo.CalcThreshold(&threshold));
  gradientThreshold_ = threshold;
  if (r != 0 || threshold == -1) return r != 0 ? r : -1;

  Img8Bit contrast(reduced);
  Img8Bit mean;
  r = Img8Bit_SmoothImg(contrast, mean, kStdDevWindow);
  if (r != 0) return r;
  r = Img8Bit_StdvImg(contrast, mean, stdDev, kStdDevWindow);
  if (r != 0) return r;
  histo.Clear();
  histo.Add(stdDev);
  maxStdDev_ = histo.GetMaxGray();

  thresholds_.assign(maxStdDev_ + 1, 0);
  // Width of one of ten bands. With a maximum of 73, c is 7: a deviation of 20 falls in band 2
  // (offset 15), and 73 is clamped from 10 to band 9 (offset 60). Below a maximum of 10, c is 0
  // and band 9 is used throughout.
  const int c = maxStdDev_ / 10;
  for (int t = 0; t <= maxStdDev_; ++t) {
    const int band = c == 0 ? 9 : std::min(t / c, 9);
    const int offset = (keepNearThresholds_ && band < 3) ? 0 : kThresholdOffsets[band];
    // A base threshold under 20 means too little edge contrast, so 255 lets just the strongest
    // possible gradient through.
    thresholds_[t] = gradientThreshold_ < 20 ? 255 : gradientThreshold_ + offset;
  }
  return 0;
}

// Overwrites both gradient images: rowGradient ends as its own binary map, colGradient as the
// union of the two directions. The mask comes out as 0 or 255 in reduced size.
int16_t PerfectImg::CreateMask(Img8Bit& rowGradient, Img8Bit& colGradient, const Img8Bit& stdDev,
                               Img8Bit& mask) {
  if (!rowGradient.IsAllocated() || !colGradient.IsAllocated() || !stdDev.IsAllocated()) return -1;
  const int w = colGradient.GetWidth();
  const int h = colGradient.GetHeight();
  if (rowGradient.GetWidth() != w || rowGradient.GetHeight() != h || stdDev.GetWidth() != w ||
      stdDev.GetHeight() != h || thresholds_.empty())
    return -1;
  const int last = static_cast<int>(thresholds_.size()) - 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* gr = rowGradient.GetLine(y);
    uint8_t* gc = colGradient.GetLine(y);
    const uint8_t* sd = stdDev.GetLine(y);
    for (int x = 0; x < w; ++x) {
      const int t = thresholds_[std::min<int>(sd[x], last)];
      gr[x] = gr[x] >= t ? 255 : 0;
      gc[x] = gc[x] >= t ? 255 : 0;
      gc[x] = std::max(gr[x], gc[x]);
    }
  }
  // Closing of the edge map with the disc: dilate, fill small holes, dilate the inverse.
  Img8Bit dilated;
  // The dilation works on raw memory, so input and output must share the same row order; the mask
  // below is reallocated for the same reason.
  int16_t r = dilated.Alloc(w, h, colGradient.IsBottomUp());
  if (r != 0) return r;
  r = DilateBinary_DiscDiameter11_MMX(colGradient.GetMemPtr(), dilated.GetMemPtr(), w, h, w);
  if (r != 0) return r;
  {
    Labeling holes(RECT{0, 0, w, h}, 0);
    Img16Bit labels;
    if (AllocLabels(labels, w, h) != 0) return -1;
    r = static_cast<int16_t>(holes.StartLabeling(dilated, labels, 0));
    if (r != 0) return r;
    r = static_cast<int16_t>(holes.RemoveLabels(labels, dilated, kHoleSize, 255));
    if (r != 0) return r;
  }
  // Dilating the inverse shrinks the foreground again and takes back the growth of the first
  // dilation, while gaps and holes closed in between stay closed.
  InverseImage(dilated);
  if (!mask.IsAllocated() || mask.GetWidth() != w || mask.GetHeight() != h ||
      mask.IsBottomUp() != dilated.IsBottomUp()) {
    mask.Free();
    r = mask.Alloc(w, h, dilated.IsBottomUp());
    if (r != 0) return r;
  }
  r = DilateBinary_DiscDiameter11_MMX(dilated.GetMemPtr(), mask.GetMemPtr(), w, h, w);
  if (r != 0) return r;
  InverseImage(mask);

  // Clean the mask: drop small areas and flat bars along the top and bottom border.
  Img8Bit framed;
  r = Img8Bit_EdgeExtend(mask, framed, 1, 255);
  if (r != 0) return r;
  {
    Labeling clean(RECT{0, 0, framed.GetWidth(), framed.GetHeight()}, minArea_);
    Img16Bit labels;
    std::vector<Blob> blobs;
    r = LabelBlobs(framed, 255, minArea_, labels, clean, blobs);
    if (r != 0) return r;
    r = static_cast<int16_t>(clean.RemoveLabels(labels, framed, minArea_, 0));
    if (r != 0) return r;
    for (const Blob& b : blobs) {
      const int length = b.bottom.y - b.top.y + 1;
      const int width = b.right.x - b.left.x + 1;
      // At 500 dpi a bar of 25 x 250 reduced pixels measures 2.54 by 25.4 mm, rounded to 3 and 25,
      // and goes if its centre is near the border.
      const int lengthMm = Rounded(length * stepY_ * mmY_);
      const int widthMm = Rounded(width * stepX_ * mmX_);
      const bool nearBorder = b.centre.y < 30 || b.centre.y > h - 30;
      if (nearBorder && lengthMm <= 3 && widthMm > 20) clean.RemoveSingleLabel(framed, b);
    }
  }
  return Img8Bit_EdgeCut(framed, mask, 1);
}

// The mask is worked on in place: hulls are added first, then PostProcessing inverts it, so this
// order cannot be changed.
int16_t PerfectImg::Blurring(const Img8Bit& source, Img8Bit& mask, Img8Bit& destination) {
  std::vector<Blob> blobs;
  int found = 0;
  int16_t r = FindFingerBlobs(mask, blobs, found);
  if (r != 0) return r;
  PaintBlobHulls(mask, blobs, found);
  r = PostProcessing(source, mask, destination);
  if (r != 0) {
    trace_.Error("PostProcessing::Blurring() is failed!");
    return r;
  }
  return 0;
}

// Measures along orientation o and truncates to whole millimetres before forming the ratio. At
// 0.1016 mm per pixel, 200 x 310 pixels give 20 and 31 mm, ratio 1.55.
void PerfectImg::MeasureMm(Blob& blob, int o, uint32_t& lengthMm, uint32_t& widthMm, float& ratio) {
  const int length = blob.CalcLength(o);
  const int width = blob.CalcWidth(o);
  lengthMm = static_cast<uint32_t>(std::max(0.0, length * stepY_ * mmY_));
  widthMm = static_cast<uint32_t>(std::max(0.0, width * stepX_ * mmX_));
  // A blob shorter than a millimetre counts as wide.
  ratio = lengthMm ? static_cast<float>(widthMm) / static_cast<float>(lengthMm) : (widthMm ? 1e9f : 0.0f);
}

int16_t PerfectImg::FindFingerBlobs(Img8Bit& mask, std::vector<Blob>& blobs, int& found) {
  Labeling labeling(RECT{0, 0, mask.GetWidth(), mask.GetHeight()}, 0);
  Img16Bit labels;
  int16_t r = LabelBlobs(mask, 255, 0, labels, labeling, blobs);
  if (r != 0) return r;
  std::vector<int> orientations;
  for (Blob& b : blobs) {
    // Small blobs have no say in the median, since their direction says little.
    if (b.area > minArea_) {
      b.Set_Orientation();
      orientations.push_back(b.orientation);
    }
  }
  std::sort(orientations.begin(), orientations.end());
  const size_t n = orientations.size();
  if (n == 0)
    medianOrientation_ = 0;
  else if (n % 2 == 1)
    medianOrientation_ = orientations[n / 2];
  else
    medianOrientation_ = (orientations[n / 2 - 1] + orientations[n / 2]) / 2;
  // Counted before merging or separating; PaintBlobHulls uses it as the index limit for splitting
  // a blob into three hulls.
  found = static_cast<int>(blobs.size());
  if (mergeBlobs_ && blobs.size() >= 2) {
    Blob merged = MergeBlobs(blobs);
    blobs.clear();
    blobs.push_back(std::move(merged));
    return 0;
  }
  std::vector<Blob> done;
  r = SeparateFingers(blobs, done, labels, mask.GetHeight());
  for (Blob& b : done) blobs.push_back(std::move(b));
  return r;
}

// Walks down from the top in steps of 5 rows to the first run wider than 30 pixels, then cuts one
// step above it. The lower part goes to done and blob keeps the narrow top. A wide run at row 60
// cuts at 55; a stop at row 45 or earlier returns false and changes nothing. Blob must not be an
// element of done, as push_back may move the elements.
bool PerfectImg::SplitNarrowTop(Blob& blob, std::vector<Blob>& done) {
  const int o = blob.orientation;
  // Corrects a slanted run to its width across the blob: at 20 degrees a run of 32 counts as 30.
  // Steeper tilts from 31 degrees on are left uncorrected.
  const double f = std::abs(o) < 31 ? std::cos(o * 3.14159265 / 180.0) : 1.0;
  const int runs = static_cast<int>(blob.m_RVI.size());
  int i = 0;
  for (; i < runs - 5; i += 5) {
    const BlobRun& r = blob.m_RVI[i];
    if (Rounded(f * (r.end.x - r.start.x)) > 30) break;
  }
  if (i <= 45) return false;
  const int s = i - 5;
  Blob lower = blob;
  lower.m_RVI.assign(blob.m_RVI.begin() + s, blob.m_RVI.end());
  lower.Calc_Properties();
  done.push_back(std::move(lower));
  blob.m_RVI.resize(s);
  blob.Calc_Properties();
  return true;
}

// Works through list at index c. A blob that is finished either stays and c advances, or moves to
// done and the next one slides into c. Pieces cut off are appended to list and get their own turn.
// The caller joins both lists.
int16_t PerfectImg::SeparateFingers(std::vector<Blob>& list, std::vector<Blob>& done, Img16Bit& labels,
                                    int maskHeight) {
  const int limitRow = Rounded(static_cast<float>(maskHeight - maskHeight / 5.0f));
  size_t c = 0;
  for (size_t steps = 0; c < list.size() && steps < kMaxSeparationSteps; ++steps) {
    Blob& b = list[c];
    b.Set_Orientation();
    const int o = std::abs(b.orientation) < 31 ? b.orientation : 0;
    uint32_t lengthMm, widthMm;
    float ratio;
    MeasureMm(b, o, lengthMm, widthMm, ratio);
    // Corners and label are copied now, because b refers to list[c], which the steps below move
    // from and erase.
    const POINT topLeft{b.left.x, b.top.y};
    const POINT bottomRight{b.right.x, b.bottom.y};
    int key = b.label;
    b.EvaluateShape();
    auto moveToDone = [&] {
      done.push_back(std::move(list[c]));
      list.erase(list.begin() + c);
    };
    // Narrower than 30 mm and not much wider than long: kept whole.
    if (widthMm < 30 && ratio < 1.5f) {
      ++c;
      continue;
    }
    // Blobs centred in the lowest fifth of the mask get no trial cuts, just the narrow top test.
    if (b.centre.y >= limitRow) {
      if (!SplitNarrowTop(b, done))
        moveToDone();
      else
        ++c;
      continue;
    }
    if (SplitNarrowTop(b, done)) {
      ++c;
      continue;
    }
    const int h = bottomRight.y - topLeft.y;
    for (int tries = 1;; ++tries) {
      if (tries == 5) {
        moveToDone();
        break;
      }
      // Raises the cut by a fifth of the height per try: for h = 100 it lies 80, 60, 40 and 20
      // rows below the top. A fifth try gives up and accepts the blob whole.
      const int cut = topLeft.y + static_cast<int>(h - tries * h / 5.0);
      const RECT rect{topLeft.x, topLeft.y, bottomRight.x, cut};
      Labeling pieces(rect, minArea_);
      // Relabels the part above the cut within the shared label image. CountLargeLabels receives
      // the address of key, so a later try searches with the value it left there.
      int r = pieces.StartLabeling(labels, static_cast<uint16_t>(key));
      if (r != 0) return static_cast<int16_t>(r);
      LabelHistogram hist;
      pieces.CalcRegionHistogram(hist, labels);
      const int n = pieces.CountLargeLabels(hist, &key);
      if (n >= 2) {
        std::vector<Blob> parts;
        r = pieces.Get_PropertiesAndmRVI(labels, parts, hist);
        if (r != 0) return static_cast<int16_t>(r);
        // The row offset of the cut serves as run index, which relies on one run per row from the
        // top. The rest below the cut is finished, while the parts above it are queued.
        DropRunsBefore(list[c], cut - topLeft.y);
        moveToDone();
        for (Blob& p : parts) list.push_back(std::move(p));
        break;
      }
      // Nothing large enough lies above the cut: the blob gets no hull, though its pixels remain
      // set in the mask.
      if (n == 0) {
        list.erase(list.begin() + c);
        break;
      }
      std::vector<Blob> parts;
      r = pieces.Get_PropertiesAndmRVI(labels, parts, hist);
      if (r != 0) return static_cast<int16_t>(r);
      if (parts.empty()) return 0;
      Blob& p = parts.front();
      uint32_t pLengthMm, pWidthMm;
      float pRatio;
      MeasureMm(p, medianOrientation_, pLengthMm, pWidthMm, pRatio);
      if (pRatio >= 1.5f) {
        if (!SplitNarrowTop(p, done))
          moveToDone();
        else
          ++c;
        break;
      }
      // One part, still too wide: try again with a higher cut.
      if (pWidthMm >= 30) continue;
      if (!list.empty() && cut - topLeft.y < static_cast<int>(list[c].m_RVI.size())) {
        DropRunsBefore(list[c], cut - topLeft.y);
        moveToDone();
        list.push_back(std::move(p));
      } else {
        ++c;
      }
      break;
    }
  }
  return 0;
}

void PerfectImg::PaintBlobHulls(Img8Bit& mask, std::vector<Blob>& blobs, int found) {
  for (size_t i = 0; i < blobs.size();) {
    Blob& b = blobs[i];
    b.EvaluateShape();
    // Three hulls, one per third of the runs, follow a bent outline closer than a single hull,
    // which would fill the hollow. 100 runs split into 33, 33 and 34; with fewer than three runs
    // the last piece takes them all.
    if (static_cast<int>(i) < found && b.shape == 3) {
      const size_t runs = b.m_RVI.size();
      const size_t g = runs / 3;
      for (int part = 0; part < 3; ++part) {
        Blob piece = b;
        const size_t from = part * g;
        const size_t to = part == 2 ? runs : from + g;
        piece.m_RVI.assign(b.m_RVI.begin() + from, b.m_RVI.begin() + to);
        if (!piece.m_RVI.empty()) PaintHull(mask, piece);
      }
      blobs.erase(blobs.begin() + i);
      // The erased blob was among the first found entries, so the limit moves down with the
      // indices.
      --found;
      continue;
    }
    PaintHull(mask, b);
    ++i;
  }
}

// Pads the mask by n before smoothing and cuts the padding off afterwards, so the window has
// pixels beyond the image edge. They are 255, so kept areas at the edge fade out as well.
int16_t PerfectImg::CreateBlurringMask(const Img8Bit& mask, int n, Img8Bit& blurred) {
  Img8Bit extended;
  int16_t r = Img8Bit_EdgeExtend(mask, extended, n, 255);
  if (r != 0) {
    trace_.Error("CreateBlurringMask::Img8Bit_EdgeExtend is failed");
    return r;
  }
  Img8Bit smoothed;
  r = Img8Bit_SmoothImg(extended, smoothed, n);
  if (r != 0) return r;
  r = Img8Bit_EdgeCut(smoothed, blurred, n);
  if (r != 0) {
    trace_.Error("CreateBlurringMask::Img8Bit_EdgeCut is failed");
    return r;
  }
  return 0;
}

int16_t PerfectImg::PostProcessing(const Img8Bit& source, Img8Bit& mask, Img8Bit& destination) {
  if (!source.IsAllocated() || !mask.IsAllocated()) {
    trace_.Error("PerfectImg::PostProcessing:InputImages are not allocated!\n");
    return -1;
  }
  // As a blend weight, 255 means white and 0 means keep, the opposite of the mask, where 255 marks
  // the area to keep.
  InverseImage(mask);
  Img8Bit blurred;
  int16_t r = CreateBlurringMask(mask, kBlurWindow, blurred);
  if (r != 0) return r;
  return perfect_detail::UpsampleBlendToValue(blurred, stepX_, stepY_, static_cast<int>(width_),
                                              static_cast<int>(height_), 255, destination);
}
